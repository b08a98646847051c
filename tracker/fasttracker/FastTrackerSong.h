// FastTracker 2's own load step: the XM song (or the XM song its MOD loader
// makes of a multichannel MOD) with each sample laid out in the bank the
// voices read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "loaders/SourceSong.h"
#include "loaders/XMSource.h"
#include "tracker/mixer/Voice.h"

namespace ft2 {

// Where a sample's points lie in the bank, laid out for the voices: a
// ping-pong loop is stored forwards then backwards, so that the voice only
// ever plays forward blocks; a forward loop of a point or two is repeated
// until it is longer than the voice's "no loop" size.
struct SampleLayout {
  int bank = -1;
  uint32_t playEnd = 0;  // the points the first block runs to: the loop's end, or the sample's
  uint32_t loopStart = 0, loopLength = 0;  // the block the voice goes on in; 0: none
};

struct PreparedSong {
  std::shared_ptr<const xm::Song> song;
  // Per instrument (index 0 the empty placeholder), per sample.
  std::vector<std::vector<SampleLayout>> layouts;

  const xm::Instrument *Instrument(int n) const;
  const xm::Sample *Sample(int instrument, int sample) const;
};

// Prepares `source` (an XM, or a MOD FastTracker 2 plays) and the sample
// data the voices will read.
PreparedSong PrepareSong(SourceSong &source, SampleBank &bank);


}  // namespace ft2
