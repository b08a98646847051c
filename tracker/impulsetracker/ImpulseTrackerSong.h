// Impulse Tracker's own load step: the song as the tracker holds it once
// loaded (its loops checked against the data), ready for the replayer, and
// the sample data its voices read. A ping-pong loop is laid out forwards
// then backwards after the data that leads to it, so that the mixer only
// ever plays forwards.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "loaders/ITSource.h"
#include "loaders/SourceSong.h"
#include "tracker/impulsetracker/ImpulseTrackerState.h"
#include "tracker/mixer/Voice.h"

namespace it214 {

// A loop as played, in sample points, and where its data lie in the bank:
// the points up to the loop's end, then (ping-pong) the loop backwards.
struct PlayedLoop {
  LoopMode mode = LoopMode::kNone;
  uint32_t begin = 0, end = 0;
  int bank = -1;  // the bank entry holding the laid-out data
  uint32_t Length() const { return end - begin; }
};

struct PreparedSample {
  bool present = false;  // it has points to play
  uint32_t length = 0;   // the points held
  int bank = -1;         // the points as stored
  PlayedLoop loop, sustain;
};

struct PreparedSong {
  std::shared_ptr<const it::Song> song;
  std::vector<PreparedSample> samples;  // sample n is samples[n - 1]
  bool instrumentMode = false, linearSlides = false, oldEffects = false, compatibleGxx = false, stereo = false;
  bool playable = false;  // some order names a pattern
  int levelMillibels = 0;

  const it::Instrument *InstrumentAt(int n) const {
    return n >= 1 && size_t(n) <= song->instruments.size() ? &song->instruments[size_t(n - 1)] : nullptr;
  }
  const PreparedSample *SampleAt(int n) const {
    return n >= 1 && size_t(n) <= samples.size() && samples[size_t(n - 1)].present ? &samples[size_t(n - 1)]
                                                                                   : nullptr;
  }
  const it::Sample &StoredSample(int n) const { return song->samples[size_t(n - 1)]; }
};

// Prepares `source` (an IT) and the sample data the voices will read.
PreparedSong PrepareSong(SourceSong &source, SampleBank &bank);

}  // namespace it214
