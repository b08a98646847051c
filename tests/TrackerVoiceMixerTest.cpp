// The tracker voice mixer: blocks that follow each other with the overshoot
// kept, stops, levels that do not fall with the voice count, stereo and gain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tracker/VoiceMixer.h"

namespace {

constexpr uint64_t kOne = uint64_t(1) << 32;

SampleBank Bank(std::vector<std::vector<int8_t>> data) {
  SampleBank bank;
  bank.data = std::move(data);
  return bank;
}

MixVoice Voice(VoiceBlock block, VoiceBlock then, uint64_t step, int volume = 64) {
  MixVoice v;
  v.Trigger(block, then);
  v.step = step;
  v.volume = volume;
  return v;
}

// The points a lone voice plays, as output words divided back into points.
std::vector<int> PointsPlayed(MixVoice v, const SampleBank &bank, uint32_t frames) {
  VoiceMixer mixer;
  mixer.Configure(1, LiveSettings{});
  std::vector<int16_t> out(frames);
  mixer.Mix(&v, 1, bank, frames, out.data());
  std::vector<int> points;
  for (int16_t w : out) points.push_back(int(std::lround(w * 127.0 / VoiceMixer::kFullScaleWord)));
  return points;
}

TEST(TrackerVoiceMixer, BlocksFollowEachOtherWithTheOvershootKept) {
  const SampleBank bank = Bank({{10, 20, 30, 40, 50, 60}, {-10, -20, -30, -40}});
  struct Case {
    const char *what;
    VoiceBlock block, then;
    uint64_t step;
    std::vector<int> points;
  };
  const Case cases[] = {
      // Positions 0, 1.5, 3, 4.5 -> 0.5, 2, 3.5 -> 1 ...: a dropped overshoot
      // would restart at 0 each time.
      {"a loop of four points at 1.5 a frame", {0, 0, 4}, {0, 0, 4}, kOne * 3 / 2, {10, 20, 40, 10, 30, 40, 20, 30}},
      {"the whole sample, then its first four points (a loop from 0)", {0, 0, 6}, {0, 0, 4}, kOne,
       {10, 20, 30, 40, 50, 60, 10, 20, 30, 40, 10}},
      {"a loop further in: the block starts at byte 2", {0, 0, 6}, {0, 2, 4}, kOne * 2, {10, 30, 50, 30, 50, 30}},
      {"the next sample's loop at the end: the swap", {0, 0, 4}, {1, 0, 4}, kOne, {10, 20, 30, 40, -10, -20, -30, -40, -10}},
      {"a next block of one word stops the voice", {0, 0, 6}, {0, 0, 2}, kOne, {10, 20, 30, 40, 50, 60, 0, 0}},
      {"a block past the data is cut at its end", {1, 2, 10}, {1, 0, 2}, kOne, {-30, -40, 0, 0}},
      {"no sample: silence", {-1, 0, 4}, {0, 0, 4}, kOne, {0, 0}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(PointsPlayed(Voice(c.block, c.then, c.step), bank, uint32_t(c.points.size())), c.points) << c.what;
  }
}

// Moving a voice without sound ends exactly where mixing it does.
TEST(TrackerVoiceMixer, AdvanceMovesAsMixDoes) {
  std::vector<int8_t> data(1000);
  for (size_t i = 0; i < data.size(); i++) data[i] = int8_t(i % 200 - 100);
  const SampleBank bank = Bank({data, data});
  for (const uint64_t step : {kOne / 7, kOne * 3 + 12345, kOne * 40 + 1}) {
    MixVoice mixed = Voice({0, 10, 990}, {1, 100, 302}, step), moved = mixed;
    VoiceMixer mixer;
    mixer.Configure(2, LiveSettings{});
    std::vector<int16_t> out(2 * 883);
    for (int tick = 0; tick < 50; tick++) {
      mixer.Mix(&mixed, 1, bank, 883, out.data());
      VoiceMixer::Advance(moved, bank, 883);
      ASSERT_EQ(mixed.position, moved.position) << "step " << step << ", tick " << tick;
      ASSERT_EQ(mixed.current.start, moved.current.start);
      ASSERT_EQ(mixed.on, moved.on);
    }
  }
}

TEST(TrackerVoiceMixer, EveryVoiceAddsAtTheSameLevelAndTheSumClips) {
  const SampleBank bank = Bank({std::vector<int8_t>(64, 127), std::vector<int8_t>(64, -40)});
  std::vector<MixVoice> voices;
  for (int i = 0; i < 8; i++) voices.push_back(Voice({i % 2, 0, 64}, {i % 2, 0, 64}, kOne, i < 2 ? 64 : 0));
  VoiceMixer mixer;
  mixer.Configure(1, LiveSettings{});
  int16_t out[4];
  mixer.Mix(voices.data(), 1, bank, 4, out);
  EXPECT_EQ(out[0], VoiceMixer::kFullScaleWord);  // one voice alone
  mixer.Mix(voices.data(), voices.size(), bank, 4, out);
  // Two voices sound, six are silent: the silent ones take nothing away.
  EXPECT_NEAR(out[0], VoiceMixer::kFullScaleWord * (127 - 40) / 127, 1);
  voices[1].current.sample = voices[1].next.sample = 0;
  for (MixVoice &v : voices) v.volume = 64;
  mixer.Mix(voices.data(), voices.size(), bank, 4, out);
  EXPECT_EQ(out[0], 32767);
}

TEST(TrackerVoiceMixer, StereoPlacesVoicesByPanAndSeparation) {
  const SampleBank bank = Bank({std::vector<int8_t>(64, 100)});
  struct Case {
    uint8_t pan;
    unsigned separation;
    double left, right;  // in mono levels
  };
  const Case cases[] = {{0, 100, 2, 0}, {255, 100, 0, 2}, {128, 100, 1, 1}, {0, 0, 1, 1}, {0, 50, 1.5, 0.5}};
  VoiceMixer mono;
  mono.Configure(1, LiveSettings{});
  MixVoice one = Voice({0, 0, 64}, {0, 0, 64}, kOne);
  int16_t level[1];
  mono.Mix(&one, 1, bank, 1, level);
  for (const Case &c : cases) {
    MixVoice v = Voice({0, 0, 64}, {0, 0, 64}, kOne);
    v.pan = c.pan;
    LiveSettings live;
    live.stereoSeparation = c.separation;
    VoiceMixer mixer;
    mixer.Configure(2, live);
    int16_t out[2];
    mixer.Mix(&v, 1, bank, 1, out);
    EXPECT_NEAR(out[0], level[0] * c.left, 1.5) << int(c.pan) << " at " << c.separation << "%";
    EXPECT_NEAR(out[1], level[0] * c.right, 1.5) << int(c.pan) << " at " << c.separation << "%";
  }
}

TEST(TrackerVoiceMixer, GainAndInterpolation) {
  const SampleBank bank = Bank({{0, 100, 0, 100}});
  MixVoice v = Voice({0, 0, 4}, {0, 0, 4}, kOne / 2);
  int16_t plain[4], louder[4], linear[4];
  VoiceMixer mixer;
  mixer.Configure(1, LiveSettings{});
  MixVoice a = v;
  mixer.Mix(&a, 1, bank, 4, plain);
  LiveSettings live;
  live.gainMillibels = -600;  // about half
  mixer.Configure(1, live);
  MixVoice b = v;
  mixer.Mix(&b, 1, bank, 4, louder);
  EXPECT_NEAR(louder[2], plain[2] * std::pow(10.0, -0.3), 2);
  live = LiveSettings{};
  live.interpolation = Interpolation::kLinear;
  mixer.Configure(1, live);
  MixVoice c = v;
  mixer.Mix(&c, 1, bank, 4, linear);
  EXPECT_EQ(plain[1], 0);                    // nearest: position 0.5 takes point 0
  EXPECT_NEAR(linear[1], plain[2] / 2, 1);  // linear: half way to 100
}

}  // namespace

namespace {

// The loudest weights there are: a full-scale voice at the highest gain, in
// stereo with interpolation, hard to one side. Under the sanitizers any
// product that overflowed its type would stop this test; the words must
// come out clipped.
TEST(TrackerVoiceMixer, TheLoudestWeightsClipWithoutOverflow) {
  std::vector<int8_t> wave(400);
  for (size_t i = 0; i < wave.size(); i++) wave[i] = int8_t(i % 2 ? 127 : -128);
  const SampleBank bank = Bank({wave});
  for (const Interpolation kind : {Interpolation::kLinear, Interpolation::kCubic}) {
    LiveSettings live;
    live.interpolation = kind;
    live.gainMillibels = 1200;
    VoiceMixer mixer;
    mixer.Configure(2, live);
    MixVoice v = Voice({0, 0, 400}, {0, 0, 400}, kOne / 3);
    v.pan = 0;
    std::vector<int16_t> out(2 * 300);
    mixer.Mix(&v, 1, bank, 300, out.data());
    int peak = 0;
    for (int16_t w : out) peak = std::max(peak, std::abs(int(w)));
    EXPECT_GE(peak, 32767);
  }
}

}  // namespace
