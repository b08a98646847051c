// Pitch tables and the period-to-frequency conversion.
#include <gtest/gtest.h>

#include "engine/PitchTables.h"

// Pins the engine's lookup tables and the integer arithmetic that turns periods into rates, so a
// changed entry or rounding shows up here.
TEST(PitchTables, PeriodTableFollowsHalvingRuleWithThreeRaisedEntries) {
  for (int i = 12; i < kPeriodTableSize; i++) {
    int expected = PeriodTable[i - 12] / 2;
    // The halving reads the stored entry an octave up, so a raised entry carries down: entry 88 is
    // 170, and entry 100 is 170 / 2 = 85.
    if (i == 88 || i == 91 || i == 92) expected += 1;
    EXPECT_EQ(PeriodTable[i], expected) << "entry " << i;
  }
  struct { int index; uint16_t period; } cases[] = {
      {0, 27392}, {11, 14496}, {36, 3424}, {48, 1712}, {60, 856}, {88, 170},
      {91, 143},  {92, 135},   {100, 85},  {129, 15},  {130, 15}, {131, 14},
  };
  for (auto c : cases) EXPECT_EQ(PeriodTable[c.index], c.period) << "entry " << c.index;
}

TEST(PitchTables, SineTableIsAHalfWaveRoundedDown) {
  EXPECT_EQ(SineTable[0], 0);
  // 255 * sin(pi / 32) is about 24.99, so rounding to nearest would give 25 and fail here.
  EXPECT_EQ(SineTable[1], 24);
  EXPECT_EQ(SineTable[16], 255);
  EXPECT_EQ(SineTable[31], 24);
  for (int i = 1; i < 16; i++) EXPECT_EQ(SineTable[i], SineTable[32 - i]) << "entry " << i;
}

TEST(PitchTables, FinetoHz) {
  struct { unsigned finetune; uint32_t hz; } cases[] = {
      {0, 8363}, {1, 8413}, {7, 8757}, {8, 7895}, {15, 8280}, {16, 8363}, {255, 8363},
  };
  // Values past 15 fall back to 8363; keeping only the low four bits would turn 255 into 15 and
  // give 8280.
  for (auto c : cases) EXPECT_EQ(FinetoHz(uint8_t(c.finetune)), c.hz) << "finetune " << c.finetune;
}

TEST(PitchTables, PeriodToFrequencyTruncatesTwiceInOrder) {
  struct { uint16_t period; uint32_t c4Speed; uint32_t hz; } cases[] = {
      {1712, 8363, 8362},    // 14317056 / 1712
      {1712, 8000, 8002},    // scaled period 1789 first, then the quotient
      {3424, 8363, 4181},
      {27392, 8363, 522},
      {14, 8363, 1022646},   // far above 65535 Hz
      {1712, 0, 0},          // no rate: silence rather than a fault
      {0, 8363, 0},          // scaled period 0
      {1, 9000, 0},          // 8363 / 9000 truncates to 0
      {65535, 1, 0},         // huge scaled period
  };
  // The two divisions must stay separate. For 1712 at 8000, 1712 * 8363 / 8000 truncates to 1789
  // and 14317056 / 1789 gives 8002, while one combined division would give 7999.
  for (auto c : cases)
    EXPECT_EQ(PeriodToFrequency(c.period, c.c4Speed), c.hz)
        << "period " << c.period << " c4Speed " << c.c4Speed;
}

TEST(PitchTables, PeriodAtClampsPastTheEnd) {
  EXPECT_EQ(PeriodAt(0), 27392);
  EXPECT_EQ(PeriodAt(131), 14);
  EXPECT_EQ(PeriodAt(132), 14);
  EXPECT_EQ(PeriodAt(70000), 14);
}
