// Impulse Tracker's resonant low-pass filter, a stage of each voice that
// uses it: its coefficients from the channel's cutoff and resonance (and the
// filter envelope) as the tracker computes them, in single precision and
// its order of operations, and the two-pole recursion over a voice's words
// as IT's MMX driver runs it: coefficients in 1/16384, each output clipped to
// 16 bits before it is fed back.
#pragma once

#include <cstdint>

namespace it214 {

struct FilterCoefficients {
  float a = 1, b = 0, c = 0;
  int32_t a14 = 16384, b14 = 0, c14 = 0;  // round(x 16384)
};

// `cutoff` and `resonance` 0..127, `envelope` the filter envelope's factor
// 0..255 (255 without one).
FilterCoefficients ResonantFilter(int cutoff, int envelope, int resonance, uint32_t rate);

// A voice's filter state: its coefficients and the last two outputs of each
// side.
struct FilterState {
  bool on = false;  // a new note starts unfiltered until a cutoff or resonance asks
  FilterCoefficients k;
  int frequency = -1, resonance = -1;  // what `k` was worked out for
  int32_t y1[2] = {0, 0}, y2[2] = {0, 0};
};

// Filters `frames` frames of `channels` interleaved words in place.
void Filter(FilterState &f, int16_t *words, uint32_t frames, unsigned channels);

}  // namespace it214
