// The tracker voices' integer cubic beside the spline it tabulates: at the
// tabulated phases it is the Catmull-Rom curve to within its rounding, a
// constant comes out exactly at every fraction, and the extremes stay
// within the 16 bits the vector loops weigh.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/CubicSpline.h"
#include "tracker/mixer/CubicTable.h"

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
