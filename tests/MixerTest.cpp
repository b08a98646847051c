// One tick of mixing: stepping, loops, sample ends, averaging, clipping,
// smoothing and the PCM written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/RenderHarness.h"
#include "tests/TickMixer.h"

namespace {

// Tests set the player up with Prepare (channel count, samples, output samples per tick and, where
// it matters, the bit depth), start a channel with Sound (channel, sample number counted from 1,
// volume, frequency), then mix with Tick16 or MixChannels. The mix rate is 50 times the tick
// length, so a frequency of n * 50 moves on one byte per output sample.
class MixerTest : public TickMixer {};

// Byte i holds the value i; the longest ramp used here has 120 bytes, so no value wraps in the
// signed byte.
std::vector<int8_t> Ramp(int n) {
  std::vector<int8_t> v(n);
  for (int i = 0; i < n; i++) v[i] = int8_t(i);
  return v;
}

// The fraction is cut off, not rounded: 1022646 / 44100 is 23 with 8346 left, and 8346 x 65536 /
// 44100 is 12402.8, stored as 12402.
TEST_F(MixerTest, StepIsTheFrequencyOverTheMixRateIn16Dot16) {
  struct { uint32_t frequency; uint32_t stepInt; uint16_t stepFrac; } cases[] = {
      {8363, 0, 12428}, {22050, 0, 32768}, {44100, 1, 0}, {1022646, 23, 12402}, {0, 0, 0},
  };
  for (auto c : cases) {
    // At the highest frequency a tick passes over about 20450 bytes, so the 100000 bytes keep the
    // sample's end out of this test.
    Prepare(1, {render::Sample(std::vector<int8_t>(100000, 1))}, 882);
    Sound(0, 1, 64, c.frequency);
    p.MixChannels();
    EXPECT_EQ(p.channels[0].stepInt, c.stepInt) << c.frequency;
    EXPECT_EQ(p.channels[0].stepFrac, c.stepFrac) << c.frequency;
  }
}

// 0x8000 + 0x8000 overflows 16 bits: the carry moves the position by 1 although stepInt is 0, and
// the fraction left is 0.
TEST_F(MixerTest, FractionCarryAdvancesOneExtraByte) {
  Prepare(1, {render::Sample(Ramp(100))}, 1);
  Sound(0, 1, 64, 25);  // half the mix rate: stepFrac 0x8000
  p.channels[0].positionFrac = 0x8000;
  p.MixChannels();
  EXPECT_EQ(p.channels[0].position, 1u);
  EXPECT_EQ(p.channels[0].positionFrac, 0);
}

TEST_F(MixerTest, UnloopedSampleSoundsEachByteOnceThenStaysSilent) {
  const uint32_t n = 10;
  Prepare(1, {render::Sample({10, 20, 30, 40})}, n);
  Sound(0, 1, 64, n * 50);  // step 1.0 at this mix rate
  std::vector<int16_t> first = Tick16();
  // Raw words 2560, 5120, 7680, 10240, 0...; smoothing then averages neighbours.
  std::vector<int16_t> expected = {2560, 5120, 7680, 3840, 1920, 960, 480, 240, 120, 0};
  EXPECT_EQ(first, expected);
  // The position rests at the sample's length, which is what keeps the next tick silent while the
  // sample number stays set.
  EXPECT_EQ(p.channels[0].position, 4u);
  EXPECT_EQ(p.channels[0].sample, 1) << "the channel keeps its sample at the end";
  EXPECT_EQ(Tick16(), std::vector<int16_t>(n, 0));
}

// The reads are bytes 199, 100, 101 and 102, which leaves the position at 103. The 9 at byte 99
// and the 100 at byte 200 would show up in the words if the jump were off by one either way.
TEST_F(MixerTest, LoopJumpsBackBeforeTheLoopEndIsRead) {
  std::vector<int8_t> data(300, 0);
  data[99] = 9;
  data[100] = 1;
  data[199] = 2;
  data[200] = 100;  // never heard: the loop ends before it
  Prepare(1, {render::Sample(data, 64, 100, 200)}, 4);
  Sound(0, 1, 64, 4 * 50);
  p.channels[0].position = 199;
  p.MixChannels();
  EXPECT_EQ(p.channels[0].position, 103u);
  // Before smoothing: 2, 1, 0, 0 (x256); the inner words take neighbour means.
  EXPECT_EQ(WordsAt(0, 4), (std::vector<int16_t>{512, 256, 128, 0}));  // 256 = (512 + 0) / 2
}

// Position 25 is already past the loop end 20, so it jumps to 40 and moves on to 41. That is past
// 20 again, so byte 40 is read for each of the three samples.
TEST_F(MixerTest, LoopStartPastLoopEndReplaysTheLoopStartByte) {
  std::vector<int8_t> data(50, 0);
  data[40] = 3;
  Prepare(1, {render::Sample(data, 64, 40, 20)}, 3);
  Sound(0, 1, 64, 3 * 50);
  p.channels[0].position = 25;
  std::vector<int16_t> words = Tick16();
  EXPECT_EQ(words.front(), 3 * 256);
  EXPECT_EQ(words.back(), 3 * 256);
  EXPECT_EQ(p.channels[0].position, 41u);
}

// The sample's end wins over the loop: the position never reaches 10, so it stops at 4 and does
// not return to loop start 0. The last word is checked because smoothing leaves it alone.
TEST_F(MixerTest, LoopEndBeyondTheSampleEndStopsAtTheEnd) {
  Prepare(1, {render::Sample({5, 5, 5, 5}, 64, 0, 10)}, 8);
  Sound(0, 1, 64, 8 * 50);
  std::vector<int16_t> words = Tick16();
  EXPECT_EQ(words[7], 0);
  EXPECT_EQ(p.channels[0].position, 4u);
}

TEST_F(MixerTest, SpansMatchPerSampleSteppingAtOddSteps) {
  // A long looped tick at an awkward step crosses the loop many times; the
  // position after it must be what stepping one sample at a time gives.
  std::vector<int8_t> data = Ramp(120);
  const uint32_t loopStart = 17, loopEnd = 101, n = 882;
  Prepare(1, {render::Sample(data, 64, loopStart, loopEnd)}, n);
  Sound(0, 1, 64, 1022646);
  p.MixChannels();
  uint32_t stepInt = 1022646 / (n * 50), stepFrac = uint32_t((uint64_t(1022646 % (n * 50)) << 16) / (n * 50));
  uint32_t pos = 0, frac = 0;
  // The loop test comes before the read and the step after it, so the final position may lie past
  // loopEnd. A jump lands exactly on loopStart and drops the overshoot but keeps the fraction:
  // position 115 becomes 17, not 31.
  for (uint32_t i = 0; i < n; i++) {
    if (pos >= loopEnd) pos = loopStart;
    uint32_t sum = frac + stepFrac;
    pos += (sum >> 16) + stepInt;
    frac = sum & 0xFFFF;
  }
  EXPECT_EQ(p.channels[0].position, pos);
  EXPECT_EQ(p.channels[0].positionFrac, frac);
}

TEST_F(MixerTest, SamplesOfTwoBytesOrLessAreSilencedForGood) {
  Prepare(1, {render::Sample({100, 100})}, 4);
  Sound(0, 1, 64, 200);
  EXPECT_EQ(Tick16(), std::vector<int16_t>(4, 0));
  // The number is cleared to 0 here, unlike a longer sample that has run out, whose channel keeps
  // its number.
  EXPECT_EQ(p.channels[0].sample, 0);
}

// A level is (value x volume) >> 6, then x 256: 127 at volume 64 gives 127 x 256 = 32512. Constant
// data make smoothing invisible, since the mean of equal words is the same word.
TEST_F(MixerTest, LevelsScaleClipAndRoundDown) {
  struct Case { int8_t value; uint8_t volume; int16_t out; } cases[] = {
      {127, 64, 32512},
      {-128, 64, -32768},
      {127, 128, 32767},   // 254 x 256 clipped
      {-128, 128, -32768},
      {-1, 1, -256},       // (-1 x 1) >> 6 is -1, not 0
      {1, 1, 0},
      {0, 64, 0},
  };
  for (Case c : cases) {
    Prepare(1, {render::Sample(std::vector<int8_t>(10, c.value))}, 3);
    Sound(0, 1, c.volume, 150);
    std::vector<int16_t> words = Tick16();
    EXPECT_EQ(words, std::vector<int16_t>(3, c.out)) << int(c.value) << " at volume " << int(c.volume);
  }
}

TEST_F(MixerTest, AverageTruncatesTowardZeroBeforeScaling) {
  Prepare(2, {render::Sample(std::vector<int8_t>(10, -1)), render::Sample(std::vector<int8_t>(10, 0))}, 3);
  Sound(0, 1, 1, 150);  // contributes -1
  Sound(1, 2, 64, 150);
  EXPECT_EQ(Tick16(), std::vector<int16_t>(3, 0)) << "-1 / 2 is 0, not -1";

  // The sum is divided by the channel count, not by the number of sounding channels: the third
  // channel is silent here but still counts.
  Prepare(3, {render::Sample(std::vector<int8_t>(10, 100))}, 3);
  Sound(0, 1, 64, 150);
  Sound(1, 1, 64, 150);
  EXPECT_EQ(Tick16(), std::vector<int16_t>(3, 66 * 256)) << "200 / 3 truncates to 66";
}

TEST_F(MixerTest, SmoothingUsesTheSmoothedLeftAndRawRightNeighbour) {
  // Raw words -256, 0, 0, ...: each inner word halves its left neighbour,
  // truncating toward zero (-1 / 2 is 0); the last word keeps its value.
  std::vector<int8_t> data(20, 0);
  data[0] = -1;
  Prepare(1, {render::Sample(data)}, 11);
  Sound(0, 1, 64, 11 * 50);
  std::vector<int16_t> expected = {-256, -128, -64, -32, -16, -8, -4, -2, -1, 0, 0};
  EXPECT_EQ(Tick16(), expected);

  // 0, 256, 0, 256, 0 becomes 0, 0, 128, 64, 0.
  Prepare(1, {render::Sample({0, 1, 0, 1, 0, 0})}, 5);
  Sound(0, 1, 64, 5 * 50);
  // The 128 and 64 show the left neighbour is the smoothed one: (0 + 256) / 2 = 128, then (128 +
  // 0) / 2 = 64. With raw left neighbours they would be 256 and 0.
  EXPECT_EQ(Tick16(), (std::vector<int16_t>{0, 0, 128, 64, 0}));
}

TEST_F(MixerTest, EightBitOutputClipsWithoutSmoothing) {
  Prepare(1, {render::Sample(std::vector<int8_t>(10, 100)), render::Sample(std::vector<int8_t>(10, -128))}, 2, 8);
  Sound(0, 1, 128, 100);  // 200
  p.MixChannels();
  Sound(0, 2, 100, 100);  // -200
  // The first tick moved the position to 2; the second sample is to be read from its start.
  p.channels[0].position = 0;
  p.MixChannels();
  std::fflush(out_);
  std::fseek(out_, 0, SEEK_SET);
  int8_t bytes[5] = {};
  // Five bytes are asked for and four must come: two ticks of two samples, one byte per sample.
  ASSERT_EQ(std::fread(bytes, 1, 5, out_), 4u);
  EXPECT_EQ(bytes[0], 127);
  EXPECT_EQ(bytes[1], 127);
  EXPECT_EQ(bytes[2], -128);
  EXPECT_EQ(bytes[3], -128);
}

TEST_F(MixerTest, SilenceStillWritesWholeTicks) {
  // No channel is given a sample, yet the tick must have its full length, or the output would lose
  // time.
  Prepare(4, {render::Sample(Ramp(50))}, 882);
  EXPECT_EQ(Tick16(), std::vector<int16_t>(882, 0));
  Prepare(0, {}, 882);  // no channels to average: silence, not a fault
  EXPECT_EQ(Tick16(), std::vector<int16_t>(882, 0));
}

TEST_F(MixerTest, ChannelNamingAMissingSampleIsSilent) {
  Prepare(1, {render::Sample(Ramp(50))}, 4);
  Sound(0, 7, 64, 200);
  EXPECT_EQ(Tick16(), std::vector<int16_t>(4, 0));
}

// The last argument runs from 0 at the second point to 1 at the third; the outer points only shape
// the curve. Between two equal points of 4 with 0 on both sides it bulges to 4.5, so results can
// exceed the points themselves.
TEST(CubicSpline, PassesThroughTheMiddlePoints) {
  EXPECT_DOUBLE_EQ(CubicSpline(0, 1, 2, 3, 0), 1);
  EXPECT_DOUBLE_EQ(CubicSpline(0, 1, 2, 3, 1), 2);
  EXPECT_DOUBLE_EQ(CubicSpline(0, 1, 2, 3, 0.5), 1.5);
  EXPECT_DOUBLE_EQ(CubicSpline(0, 4, 4, 0, 0.5), 4.5);
}

}  // namespace
