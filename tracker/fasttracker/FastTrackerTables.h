// FastTracker 2's pitch arithmetic and waveforms.
//
// Notes and finetunes index one table of 1936 periods, 16 steps a
// semitone: index = (note - 1) x 16 + finetune / 8 + 16, the 16 making room
// for the negative finetunes of C-0. The linear table falls by 4 a step
// (64 a semitone, 768 an octave, C-4 at 4608 plays 8363 Hz); the Amiga
// table is built from ProTracker-like periods (C-4 at 1712 plays 8363 Hz).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace ft2 {

constexpr int kPeriodSteps = 1936;
constexpr int kMaxPeriod = 32000 - 1;  // what slides stop at
constexpr double kC4Rate = 8363.0;

inline int LinearPeriod(int index) { return 7744 - 4 * index; }

// The Amiga table is the tracker's own, not a formula: one octave of
// periods in eighths of a semitone (ProTracker's finetuned periods of
// C-1..A#1, the first eight those of C-1's negative finetunes, a few of
// them rounded otherwise than ProTracker's), scaled to each of ten octaves
// by halving rounded up, at every other index; the index between two is
// their average, rounded down. Reading past its source for the last
// entries, the tracker leaves its top 17 indices with stray numbers (0
// among them: silence), which are kept, as the tracker plays them.
constexpr uint16_t kAmigaFinePeriods[96] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791,
    785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684,
    678, 675, 670, 665, 660, 655, 651, 646, 640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592,
    588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457};
constexpr int kAmigaStrayFrom = 1919;
constexpr uint16_t kAmigaStray[kPeriodSteps - kAmigaStrayFrom] = {22, 16, 8,  0,  16, 32, 24, 16, 8,
                                                                  0,  16, 32, 24, 16, 8,  0,  0};

constexpr std::array<uint16_t, kPeriodSteps> MakeAmigaPeriods() {
  std::array<uint16_t, kPeriodSteps> t{};
  for (int octave = 0; octave < 10; octave++)
    for (int step = 0; step < 96; step++)
      t[size_t(2 * (96 * octave + step))] =
          uint16_t((kAmigaFinePeriods[step] * 64 + (1 << octave) - 1) >> (octave + 1));
  for (int i = 1; i < kAmigaStrayFrom; i += 2) t[size_t(i)] = uint16_t((t[size_t(i - 1)] + t[size_t(i + 1)]) / 2);
  for (int i = kAmigaStrayFrom; i < kPeriodSteps; i++) t[size_t(i)] = kAmigaStray[i - kAmigaStrayFrom];
  return t;
}
inline constexpr std::array<uint16_t, kPeriodSteps> kAmigaPeriods = MakeAmigaPeriods();

inline int AmigaPeriod(int index) { return kAmigaPeriods[size_t(index)]; }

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
