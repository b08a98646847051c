// FastTracker 2's pitch arithmetic and waveforms.
//
// Notes and finetunes index one table of 1936 periods, 16 steps a
// semitone: index = (note - 1) x 16 + finetune / 8 + 16, the 16 making room
// for the negative finetunes of C-0. The linear table falls by 4 a step
// (64 a semitone, 768 an octave, C-4 at 4608 plays 8363 Hz); the Amiga
// table is four times ProTracker's periods (C-4 at 1712 plays 8363 Hz).
#pragma once

#include <cmath>
#include <cstdint>

namespace ft2 {

constexpr int kPeriodSteps = 1936;
constexpr int kMaxPeriod = 32000 - 1;  // what slides stop at
constexpr double kC4Rate = 8363.0;

inline int LinearPeriod(int index) { return 7744 - 4 * index; }

// 27392 at C-0 (16 x 1712), halving each octave, rounded.
inline int AmigaPeriod(int index) { return int(std::lround(27392.0 * std::exp2(-(index - 16) / 192.0))); }

// The frequency a period plays at.
inline double PeriodToHz(int period, bool linear) {
  if (period <= 0) return 0;
  return linear ? kC4Rate * std::exp2((4608.0 - period) / 768.0) : kC4Rate * 1712.0 / period;
}

// The vibrato and tremolo sine, a quarter wave's 32 steps.
constexpr uint8_t kVibratoSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                      224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                      212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// The auto-vibrato's sine over 256 steps, amplitude 64, starting downwards.
inline int AutoVibratoSine(uint8_t pos) { return int(std::lround(-64.0 * std::sin(pos * (2.0 * M_PI / 256.0)))); }

}  // namespace ft2
