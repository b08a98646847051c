// The tracker voices' sinc: an 8-tap windowed sinc, the low-pass that
// libopenmpt builds by default (its cutoff at 0.97 of the sample's Nyquist
// frequency, a Kaiser window), as integer weights tabulated by the
// fraction's top bits. The taps are the points three before the position to
// four after it. Levels are counted as the cubic's are (CubicTable.h): in
// 1/128 of an 8-bit step, within 16 bits, so that every path weighs them
// alike.
#pragma once

#include <array>
#include <cstdint>

#include "tracker/mixer/CubicTable.h"

namespace sinc {

constexpr int kTaps = 8;
constexpr int kBefore = 3;  // taps before the point at the position
constexpr int kAfter = kTaps - kBefore - 1;
constexpr int kFractionBits = 10;
constexpr int kPhases = 1 << kFractionBits;
constexpr int kWeightBits = 14;  // the weights of a phase sum to 2^14
constexpr double kCutoff = 0.97;
constexpr double kKaiserBeta = 7.5;

struct alignas(16) Taps {
  int16_t w[kTaps];
};

namespace detail {
constexpr double kPi = 3.14159265358979323846;

// sin(pi x), by its series on x brought within [-1, 1].
constexpr double SinPi(double x) {
  while (x > 1) x -= 2;
  while (x < -1) x += 2;
  const double y = kPi * x, y2 = y * y;
  double term = y, sum = y;
  for (int k = 1; k < 16; k++) {
    term *= -y2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// The modified Bessel function of the first kind, order 0, by its series.
constexpr double BesselI0(double x) {
  double term = 1, sum = 1;
  for (int k = 1; k < 40; k++) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

constexpr double Sqrt(double x) {
  if (x <= 0) return 0;
  double r = x > 1 ? x : 1;
  for (int i = 0; i < 60; i++) r = 0.5 * (r + x / r);
  return r;
}

// The windowed sinc at `x` points from the output position.
constexpr double Kernel(double x) {
  const double u = x / (kTaps / 2);
  if (u <= -1 || u >= 1) return 0;
  const double window = BesselI0(kKaiserBeta * Sqrt(1 - u * u)) / BesselI0(kKaiserBeta);
  const double lowpass = x == 0 ? kCutoff : SinPi(kCutoff * x) / (kPi * x);
  return lowpass * window;
}

constexpr int Rounded(double x) { return x >= 0 ? int(x + 0.5) : -int(-x + 0.5); }

constexpr std::array<Taps, kPhases> MakeTable() {
  std::array<Taps, kPhases> table{};
  for (int i = 0; i < kPhases; i++) {
    const double t = double(i) / kPhases;
    double h[kTaps] = {}, sum = 0;
    for (int k = 0; k < kTaps; k++) {
      h[k] = Kernel(double(k - kBefore) - t);
      sum += h[k];
    }
    // Unity gain at every phase; the largest weight takes what rounding
    // left over, so that a constant comes out exactly.
    int total = 0, largest = 0;
    for (int k = 0; k < kTaps; k++) {
      table[size_t(i)].w[k] = int16_t(Rounded(h[k] / sum * (1 << kWeightBits)));
      total += table[size_t(i)].w[k];
      if (h[k] > h[largest]) largest = k;
    }
    table[size_t(i)].w[largest] = int16_t(table[size_t(i)].w[largest] + (1 << kWeightBits) - total);
  }
  return table;
}
}  // namespace detail

inline constexpr std::array<Taps, kPhases> kTable = detail::MakeTable();

constexpr uint32_t Phase(uint32_t frac) { return frac >> (32 - kFractionBits); }

// The weighted sum of eight points (from three before the position) at
// the fraction `frac`.
template <typename Point>
inline int32_t Sum(const Point *y, uint32_t frac) {
  const Taps &t = kTable[Phase(frac)];
  int32_t sum = 0;
  for (int k = 0; k < kTaps; k++) sum += int32_t(y[k]) * t.w[k];
  return sum;
}

// Levels in 1/128 of an 8-bit step, of 8-bit points and of 16-bit ones.
constexpr int kShift8 = kWeightBits - cubic::kLevelShift, kShift16 = kWeightBits + 1;
inline int32_t Level8(const int8_t *y, uint32_t frac) { return (Sum(y, frac) + (1 << (kShift8 - 1))) >> kShift8; }
inline int32_t Level16(const int16_t *y, uint32_t frac) {
  return (Sum(y, frac) + (1 << (kShift16 - 1))) >> kShift16;
}

}  // namespace sinc
