// MultiTracker's own load step: the song as its loader leaves it, ready for
// the replayer, and the sample data its voices read.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "loaders/SourceSong.h"
#include "tracker/mixer/Voice.h"
#include "tracker/multitracker/MultiTrackerState.h"

namespace mtm {

// The fields of a stored cell: pitch, sample number and effect.
inline int Pitch(const std::array<uint8_t, 3> &cell) { return cell[0] >> 2; }
inline int SampleNumber(const std::array<uint8_t, 3> &cell) { return ((cell[0] & 0x03) << 4) | (cell[1] >> 4); }
inline int Effect(const std::array<uint8_t, 3> &cell) { return cell[1] & 0x0F; }

struct PreparedSample {
  uint32_t length = 0;                  // points the bank holds
  uint32_t loopStart = 0, loopEnd = 0;  // points; loopEnd 0: no loop
  int volume = 0;                       // 0..64
  int finetune = 0;                     // low nibble
};

struct PreparedSong {
  unsigned channels = 4;
  int songLength = 1;
  int rows = kRows;
  std::vector<uint8_t> orders;  // 128 entries
  std::vector<PreparedSample> samples;
  std::vector<uint8_t> pans;  // per channel, 0..255
  // True when some row sets both a speed and a tempo: the song was written
  // for players that keep the two apart, as ProTracker does.
  bool separateSpeedAndTempo = false;
  std::vector<std::vector<std::array<uint8_t, 3>>> patterns;

  const std::array<uint8_t, 3> &CellAt(int order, int row, unsigned channel) const;
};

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank);

}  // namespace mtm
