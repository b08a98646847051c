// The tracker voices' cubic: the Catmull-Rom spline through four points,
// as integer weights tabulated by the fraction's top bits, so that every
// path (the vector loops, the grouped scalar loop, the frame-at-a-time edge)
// makes one level from the same multiply-adds.
//
// A level is counted in 1/128 of an 8-bit step (two units of a 16-bit
// point): the spline overshoots its points by up to a quarter, and at that
// scale the level still fits 16 bits, which the vector loops' weighing by
// multiply-adds needs.
#pragma once

#include <array>
#include <cstdint>

namespace cubic {

constexpr int kFractionBits = 10;             // phases tabulated
constexpr int kPhases = 1 << kFractionBits;
constexpr int kWeightBits = 14;               // the four weights sum to 2^14
constexpr int kLevelShift = 7;                // a weighted level's shift: levels in 1/128

// The four weights of one phase, for the points before, at, after and two
// after the position.
struct Taps {
  int16_t w[4];
};

namespace detail {
constexpr int Rounded(double x) { return x >= 0 ? int(x + 0.5) : -int(-x + 0.5); }

constexpr std::array<Taps, kPhases> MakeTable() {
  std::array<Taps, kPhases> table{};
  constexpr double unit = 1 << kWeightBits;
  for (int i = 0; i < kPhases; i++) {
    const double t = double(i) / kPhases, t2 = t * t, t3 = t2 * t;
    int w0 = Rounded(unit * (-t3 + 2 * t2 - t) / 2);
    int w2 = Rounded(unit * (-3 * t3 + 4 * t2 + t) / 2);
    int w3 = Rounded(unit * (t3 - t2) / 2);
    // The weight at the position takes what rounding left over, so that a
    // constant comes out exactly.
    int w1 = (1 << kWeightBits) - w0 - w2 - w3;
    table[size_t(i)] = Taps{{int16_t(w0), int16_t(w1), int16_t(w2), int16_t(w3)}};
  }
  return table;
}
}  // namespace detail

inline constexpr std::array<Taps, kPhases> kTable = detail::MakeTable();

// The phase of a 32-bit fraction.
constexpr uint32_t Phase(uint32_t frac) { return frac >> (32 - kFractionBits); }

// The level, in 1/128 of an 8-bit step, of four 8-bit points (y0 before the
// position, y1 at it) at the fraction `frac`.
inline int32_t Level8(int y0, int y1, int y2, int y3, uint32_t frac) {
  const Taps &t = kTable[Phase(frac)];
  const int32_t sum = y0 * t.w[0] + y1 * t.w[1] + y2 * t.w[2] + y3 * t.w[3];
  return (sum + (1 << (kWeightBits - kLevelShift - 1))) >> (kWeightBits - kLevelShift);
}

// The same of four 16-bit points (in 1/256 of an 8-bit step).
inline int32_t Level16(int y0, int y1, int y2, int y3, uint32_t frac) {
  const Taps &t = kTable[Phase(frac)];
  const int32_t sum = y0 * t.w[0] + y1 * t.w[1] + y2 * t.w[2] + y3 * t.w[3];
  return (sum + (1 << kWeightBits)) >> (kWeightBits + 1);
}

// What a level adds to an accumulator at weight `w`.
inline int32_t Weighted(int32_t level, int32_t w) { return int32_t((int64_t(level) * w) >> kLevelShift); }

}  // namespace cubic
