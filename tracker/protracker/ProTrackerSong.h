// ProTracker 2.3's own load step: the song as its loader leaves it, ready
// for the replayer, and the sample data its voices read.
#pragma once

#include <cstdint>
#include <vector>

#include "loaders/SourceSong.h"
#include "tracker/mixer/Voice.h"

namespace pt23 {

// The song after ProTracker's loader has read it: 31 sample records (a
// 15-sample file's others are empty), its fixes to loops and volumes
// applied, and the commands of other trackers' files converted as it
// converts them.
struct PreparedSample {
  uint16_t lengthWords = 0;
  uint8_t finetune = 0;
  uint8_t volume = 0;
  uint16_t repeatWords = 0;
  uint16_t replenWords = 1;
};

struct PreparedSong {
  unsigned channels = 4;
  int songLength = 1;
  int initialBpm = 125;
  int initialTimer = 0;  // a CIA period set as such (Soundtracker's), 0: the BPM's
  // VBlank timing: every Fxx above 00 sets the speed, the tempo stays 125
  // (tracker/protracker/ProTrackerTiming.h decides). Only a 4-channel M.K. file is a
  // candidate.
  bool vblank = false;
  bool vblankCandidate = false;
  // SoundTracker 2.6's Fxy: speed x (y when x is 0), and with both digits
  // set the speed swings, x on this row, y on the next, x again...
  bool swingSpeeds = false;
  std::vector<uint8_t> orders;  // 128 entries
  std::vector<PreparedSample> samples;
  std::vector<std::vector<SourceCell>> patterns;

  const SourceCell &CellAt(int pattern, int row, unsigned channel) const;
};

// Prepares `source` (a MOD) and the sample data the voices will read.
PreparedSong PrepareSong(SourceSong &source, SampleBank &bank);


}  // namespace pt23
