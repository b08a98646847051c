// The tracker voices' integer cubic beside the spline it tabulates: at the
// tabulated phases it is the Catmull-Rom curve to within its rounding, a
// constant comes out exactly at every fraction, and the extremes stay
// within the 16 bits the vector loops weigh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/CubicSpline.h"
#include "tracker/mixer/CubicTable.h"
#include "tracker/mixer/SincTable.h"

namespace {

struct Points {
  int y[4];
};

const Points kPoints[] = {
    {{0, 0, 0, 0}},         {{-128, 127, 127, -128}}, {{127, -128, -128, 127}}, {{10, 20, 30, 40}},
    {{-5, 100, -100, 5}},   {{0, 127, 0, 0}},         {{-128, -128, -128, -128}},
};

TEST(TrackerCubic, FollowsTheSplineAtEveryTabulatedPhase) {
  for (const Points &p : kPoints)
    for (uint32_t phase = 0; phase < uint32_t(cubic::kPhases); phase += 7) {
      const uint32_t frac = phase << (32 - cubic::kFractionBits);
      const double t = double(phase) / cubic::kPhases;
      const double spline = CatmullRom(p.y[0], p.y[1], p.y[2], p.y[3], t);
      // In 1/128 of a step, within the weights' rounding (half of 2^-14 each
      // on points up to 128) and the level's own.
      EXPECT_NEAR(cubic::Level8(p.y[0], p.y[1], p.y[2], p.y[3], frac), spline * 128, 2.5) << "phase " << phase;
      EXPECT_NEAR(cubic::Level16(p.y[0] * 256, p.y[1] * 256, p.y[2] * 256, p.y[3] * 256, frac), spline * 128, 2.5)
          << "phase " << phase;
    }
}

TEST(TrackerCubic, AConstantIsExactAndTheExtremesFitSixteenBits) {
  for (uint32_t frac = 0; frac < 0xFFFF0000u; frac += 0x01234567u) {
    for (const int c : {-128, -1, 0, 77, 127}) EXPECT_EQ(cubic::Level8(c, c, c, c, frac), c * 128);
    // 16-bit points are halved, rounded up at a half.
    for (const int c : {-32768, -3, 0, 32767}) EXPECT_EQ(cubic::Level16(c, c, c, c, frac), (c + 1) >> 1);
    const int high = cubic::Level16(-32768, 32767, 32767, -32768, frac);
    const int low = cubic::Level16(32767, -32768, -32768, 32767, frac);
    EXPECT_LE(high, 32767);
    EXPECT_GE(low, -32768);
  }
}

}  // namespace

namespace {

// The 8-tap sinc's table: unity gain at every phase (a constant comes out
// exactly), its weights mirrored about the half phase, the largest at the
// point nearest the position, and the extremes within 16 bits.
TEST(TrackerSinc, UnityGainMirroredWeightsAndLevelsWithinSixteenBits) {
  for (int phase = 0; phase < sinc::kPhases; phase++) {
    const sinc::Taps &t = sinc::kTable[size_t(phase)];
    int sum = 0, largest = 0, magnitude = 0;
    for (int k = 0; k < sinc::kTaps; k++) {
      sum += t.w[k];
      magnitude += std::abs(t.w[k]);
      if (t.w[k] > t.w[largest]) largest = k;
    }
    ASSERT_EQ(sum, 1 << sinc::kWeightBits) << "phase " << phase;
    EXPECT_EQ(largest, phase <= sinc::kPhases / 2 ? sinc::kBefore : sinc::kBefore + 1) << "phase " << phase;
    // Full-scale 16-bit points against every weight's sign stay in range.
    EXPECT_LE(int64_t(magnitude) * 32768 >> (sinc::kWeightBits + 1), 32767) << "phase " << phase;
    if (phase > 0) {
      const sinc::Taps &mirror = sinc::kTable[size_t(sinc::kPhases - phase)];
      for (int k = 0; k < sinc::kTaps; k++) EXPECT_NEAR(t.w[k], mirror.w[sinc::kTaps - 1 - k], 2) << phase << ", " << k;
    }
  }
  const int8_t flat8[sinc::kTaps] = {-77, -77, -77, -77, -77, -77, -77, -77};
  const int16_t flat16[sinc::kTaps] = {1001, 1001, 1001, 1001, 1001, 1001, 1001, 1001};
  for (uint32_t frac = 0; frac < 0xFFFF0000u; frac += 0x01234567u) {
    EXPECT_EQ(sinc::Level8(flat8, frac), -77 * 128);
    EXPECT_EQ(sinc::Level16(flat16, frac), 501);
  }
}

}  // namespace
