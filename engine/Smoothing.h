// The three-point smoothing of one tick of 16-bit output, in place: for
// i = 1 .. n-2 in order, word i becomes (word i-1 + word i+1) / 2, truncated
// toward zero, with word i-1 already smoothed and word i+1 not yet; the
// first and last words keep their values.
#pragma once

#include <cstdint>

void SmoothTick(int16_t *words, uint32_t n);
