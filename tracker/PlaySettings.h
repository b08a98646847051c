// The settings a stream plays by, which the play-state shell hands to its
// rule set: kept below the shell so that the tracker families and their
// voice mixer read them without its interface.
#pragma once

#include <cstdint>

#include "engine/RenderSettings.h"

// Settings fixed for a whole stream: they change how long ticks are or how
// voices move.
struct StreamSettings {
  uint32_t rate = 44100;
  unsigned channels = 1;  // 1 mono, 2 stereo (interleaved left, right)
  bool precise = false;
  // Each pass stops before the first tick that would take it past this many
  // frames.
  uint64_t limitFrames = 0;
};

// The tracker rules' fourth interpolation, beside the three the classic
// engine has: an 8-tap windowed sinc (tracker/mixer/SincTable.h).
constexpr Interpolation kSincInterpolation = Interpolation(3);

// Settings that may change between any two ticks.
// The stereo separation the MOD families play at when the listener names
// none: libopenmpt's placing of a MOD's channels (0x40 and 0xC0 of 0x100),
// half of the Amiga's hard left and right.
constexpr unsigned kModSeparation = 50;

struct LiveSettings {
  Interpolation interpolation = Interpolation::kNearest;
  unsigned stereoSeparation = 100;  // percent
  int gainMillibels = 0;            // applied before the clip
  // The tracker families' only (the classic engine has neither): the
  // song's speed in 1/1000 of its own, every tick's length divided by it,
  // and its pitch in cents, every voice's step multiplied by 2^(cents/1200).
  int tempoPerMille = 1000;
  int pitchCents = 0;
};
