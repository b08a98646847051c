// Composer 669's own load step: the song as the file stores it, its patterns
// filled out to the tracker's size, ready for the replayer, and the sample
// data its voices read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loaders/SourceSong.h"
#include "tracker/composer669/Composer669State.h"
#include "tracker/mixer/Voice.h"

namespace c669 {

constexpr size_t kOrders = 128;
constexpr uint8_t kEmptyNote = 0xFF, kVolumeOnly = 0xFE;

struct PreparedSample {
  uint32_t length = 0;  // the points the bank holds
  uint32_t loopStart = 0, loopEnd = 0;  // loopEnd 0: no loop
};

struct PreparedSong {
  int songLength = 0;         // orders up to the first that names no pattern
  int restart = 0;            // the loop order, where a repeat goes on
  std::vector<uint8_t> orders;
  std::vector<uint8_t> tempo, breaks;  // per pattern
  std::vector<PreparedSample> samples;
  std::vector<std::vector<std::array<uint8_t, 3>>> patterns;
  bool unis = false;  // "JN": UNIS 669, whose commands 6 and 7 act
};

// Prepares `source` (a 669) and the sample data the voices will read.
PreparedSong PrepareSong(SourceSong &source, SampleBank &bank);

}  // namespace c669
