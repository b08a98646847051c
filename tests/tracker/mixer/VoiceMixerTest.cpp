// The tracker voice mixer: blocks that follow each other with the overshoot
// kept, stops, levels that do not fall with the voice count, stereo and gain.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tracker/mixer/GeneralPath.h"
#include "tracker/mixer/VoiceMixer.h"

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

// Moving a voice without sound ends exactly where mixing it does: through
// a loop it passes many times a tick, into a next block the data cuts, and
// to a stop.
TEST(TrackerVoiceMixer, AdvanceMovesAsMixDoes) {
  std::vector<int8_t> data(1000);
  for (size_t i = 0; i < data.size(); i++) data[i] = int8_t(i % 200 - 100);
  const SampleBank bank = Bank({data, data});
  struct Case {
    VoiceBlock block, then;
    uint64_t step;
  };
  const Case cases[] = {
      {{0, 10, 990}, {1, 100, 302}, kOne / 7},
      {{0, 10, 990}, {1, 100, 302}, kOne * 3 + 12345},
      {{0, 10, 990}, {1, 100, 302}, kOne * 40 + 1},
      {{0, 0, 5}, {0, 0, 5}, kOne * 7 + 999},     // a short loop, passed several times a frame
      {{0, 0, 600}, {1, 997, 3}, kOne * 2 + 5},   // a loop the data cuts to three points
      {{0, 0, 600}, {1, 990, 40}, kOne + 77},     // ... and to ten
      {{0, 0, 300}, {1, 0, 2}, kOne * 5},         // one word: a stop
      {{0, 0, 300}, {1, 2000, 40}, kOne * 5},     // a next block past the data: a stop
  };
  for (const Case &c : cases) {
    const uint64_t step = c.step;
    MixVoice mixed = Voice(c.block, c.then, step), moved = mixed;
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

// A fine volume (0..65535 for 0..64) weighs the voice in its own steps;
// without one the volume's 1/64 steps do. A fine volume that rounds to
// volume 0 still sounds.
TEST(TrackerVoiceMixer, FineVolumesWeighInTheirOwnSteps) {
  const SampleBank bank = Bank({std::vector<int8_t>(64, 127)});
  struct Case {
    int volume, fineVolume;
    double word;
  };
  const Case cases[] = {
      {64, -1, VoiceMixer::kFullScaleWord},
      {32, -1, VoiceMixer::kFullScaleWord / 2.0},
      {64, 65535, VoiceMixer::kFullScaleWord},
      {32, 32768, VoiceMixer::kFullScaleWord * 32768 / 65535.0},
      {31, 32000, VoiceMixer::kFullScaleWord * 32000 / 65535.0},  // between the steps of 31 and 32
      {0, 400, VoiceMixer::kFullScaleWord * 400 / 65535.0},
      {1, 0, 0},
  };
  for (const Case &c : cases) {
    MixVoice v = Voice({0, 0, 64}, {0, 0, 64}, kOne, c.volume);
    v.fineVolume = c.fineVolume;
    VoiceMixer mixer;
    mixer.Configure(1, LiveSettings{});
    int16_t out[4];
    mixer.Mix(&v, 1, bank, 4, out);
    EXPECT_NEAR(out[0], c.word, 1.0) << c.volume << " / " << c.fineVolume;
  }
}

// 16-bit linear levels: between the two points, floored, the fraction's top
// 15 bits weighing the step; the widest step at the largest fraction stays
// inside 32 bits (UBSan would tell) and short of the second point.
TEST(TrackerVoiceMixer, SixteenBitLinearLevelsStayBetweenTheirPoints) {
  struct Case {
    int32_t y1, y2;
    uint32_t frac;
    int32_t level;
  };
  const Case cases[] = {
      {0, 32767, 0, 0},
      {0, 32767, 0x80000000u, 16383},
      {100, -100, 0x80000000u, 0},
      {-100, 100, 0x40000000u, -50},
      {-32768, 32767, 0xFFFFFFFFu, 32765},
      {32767, -32768, 0xFFFFFFFFu, -32767},
      {5, 6, 0xFFFFFFFFu, 5},
  };
  for (const Case &c : cases)
    EXPECT_EQ(voice::Linear16Level(c.y1, c.y2, c.frac), c.level) << c.y1 << " to " << c.y2 << " at " << c.frac;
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
  for (const Interpolation kind : {Interpolation::kLinear, Interpolation::kCubic, kSincInterpolation}) {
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

namespace {

// The mixer's fast loops (voices in groups, several frames at once) take the
// frames whose points lie inside a block; a tick of one frame goes through
// the frame-at-a-time code. A tick mixed at once must give the words of the
// same tick mixed a frame at a time, whatever the voices' blocks, steps,
// widths and pans, in every mode.
struct FastPathCase {
  const char *what;
  std::vector<MixVoice> voices;
  bool wide;  // 16-bit points in the bank
};

SampleBank FastPathBank(bool wide) {
  // Sample 0: 1000 points of a wave with large steps between neighbours (and
  // both extremes); 1: four points; 2: a single point; 3: 8 points of the
  // extremes. Wide, each is also held at 16 bits, the low bits 0, 1, 2 in
  // turn, so that neighbours differ by odd amounts and linear levels fall on
  // exact halves (rounded away from zero).
  std::vector<std::vector<int8_t>> data(4);
  for (int i = 0; i < 1000; i++) data[0].push_back(int8_t((i * 37) % 256 - 128));
  data[1] = {100, -100, 50, -50};
  data[2] = {-77};
  data[3] = {127, -128, 127, -128, -128, 127, 0, 1};
  SampleBank bank = Bank(data);
  if (wide) {
    for (const auto &points : data) {
      std::vector<int16_t> full;
      for (size_t i = 0; i < points.size(); i++) full.push_back(int16_t(points[i] * 256 + int(i % 3)));
      bank.wide.push_back(full);
    }
  }
  return bank;
}

MixVoice Panned(MixVoice v, uint8_t pan, bool squareRoot = false) {
  v.pan = pan;
  v.squareRootPan = squareRoot;
  return v;
}

std::vector<FastPathCase> FastPathCases() {
  std::vector<FastPathCase> cases;
  for (bool wide : {false, true}) {
    const auto add = [&](const char *what, std::vector<MixVoice> voices) { cases.push_back({what, voices, wide}); };
    add("a long block, then a loop inside it, at a fractional step",
        {Voice({0, 0, 1000}, {0, 300, 200}, kOne * 37 / 100)});
    add("a run that ends exactly at the block's end", {Voice({0, 0, 64}, {0, 0, 64}, kOne)});
    add("a step above one point, across a block of four", {Voice({1, 0, 4}, {1, 0, 4}, kOne * 53 / 10)});
    add("a step of half a point: every other level on an exact half", {Voice({3, 0, 8}, {3, 0, 8}, kOne / 2)});
    add("step 0 inside the block and at its last point",
        {Voice({0, 10, 100}, {0, 10, 100}, 0), Voice({2, 0, 1}, {2, 0, 1}, 0)});
    add("a voice that stops part way, in a group of four with others",
        {Voice({0, 0, 1000}, {0, 0, 2}, kOne * 3), Voice({0, 5, 900}, {0, 5, 900}, kOne / 3),
         Voice({1, 0, 4}, {1, 0, 4}, kOne * 7 / 9), Voice({0, 0, 1000}, {1, 0, 4}, kOne * 2, 30)});
    add("six voices: a group of four and two more, at other volumes",
        {Voice({0, 0, 1000}, {0, 0, 1000}, kOne / 5, 64), Voice({0, 1, 999}, {0, 1, 999}, kOne / 7, 1),
         Voice({3, 0, 8}, {3, 0, 8}, kOne * 11 / 10, 40), Voice({0, 0, 500}, {3, 0, 8}, kOne * 13 / 17, 63),
         Voice({1, 0, 4}, {0, 0, 1000}, kOne, 0), Voice({0, 2, 7}, {0, 2, 7}, kOne * 9 / 8, 20)});
    add("hard pans and the square-root pan law",
        {Panned(Voice({0, 0, 1000}, {0, 0, 1000}, kOne / 3), 0), Panned(Voice({3, 0, 8}, {3, 0, 8}, kOne / 2), 255),
         Panned(Voice({0, 0, 1000}, {0, 0, 1000}, kOne / 4), 40, true)});
  }
  // A 16-bit voice whose loop is a sample of 8-bit points, and the other way.
  cases.push_back({"a 16-bit sample's voice going on in an 8-bit one", {Voice({0, 0, 300}, {4, 0, 4}, kOne / 3)}, true});
  return cases;
}

// Words for `frames` frames of the voices, in one tick or a frame per tick,
// with the vector loops or without.
std::vector<int16_t> MixedTicks(std::vector<MixVoice> voices, const SampleBank &bank, const LiveSettings &live,
                                unsigned channels, uint32_t frames, bool frameAtATime, bool vectorLoops = true) {
  VoiceMixer mixer;
  mixer.Configure(channels, live);
  mixer.SetVectorLoops(vectorLoops);
  std::vector<int16_t> out(size_t(frames) * channels);
  if (!frameAtATime) {
    mixer.Mix(voices.data(), voices.size(), bank, frames, out.data());
    return out;
  }
  for (uint32_t f = 0; f < frames; f++) mixer.Mix(voices.data(), voices.size(), bank, 1, out.data() + f * channels);
  return out;
}

TEST(TrackerVoiceMixer, ATickMixedAtOnceMatchesItMixedAFrameAtATime) {
  for (const FastPathCase &c : FastPathCases()) {
    SampleBank bank = FastPathBank(c.wide);
    if (c.wide && bank.data.size() == 4) {  // sample 4: 8-bit points only
      bank.data.push_back({9, -9, 90, -90});
      bank.wide.push_back({});
    }
    for (const Interpolation mode :
         {Interpolation::kNearest, Interpolation::kLinear, Interpolation::kCubic, kSincInterpolation})
      for (const int gain : {0, 1200})  // +12 dB: weights past 16 bits
        for (const unsigned channels : {1u, 2u}) {
          LiveSettings live;
          live.interpolation = mode;
          live.gainMillibels = gain;
          live.stereoSeparation = 100;
          const uint32_t frames = 701;  // not a multiple of 4 or 8
          EXPECT_EQ(MixedTicks(c.voices, bank, live, channels, frames, false),
                    MixedTicks(c.voices, bank, live, channels, frames, true))
              << c.what << (c.wide ? ", 16-bit" : ", 8-bit") << ", mode " << int(mode) << ", gain " << gain << ", "
              << channels << " channels";
        }
  }
}

// A 16-bit voice at its block's last point interpolates towards the first
// point of the block it goes on in: its own loop's start, or another
// sample's. At half a point a step the sixth frame lies half way from the
// last point to what follows.
TEST(TrackerVoiceMixer, SixteenBitLinearFramesAtABlocksEndReachIntoTheNextBlock) {
  SampleBank bank = Bank({{-100, -100, 100}, {100, 0, 0}});
  bank.wide = {{-100 * 256, -100 * 256, 100 * 256}, {100 * 256, 0, 0}};
  struct Case {
    const char *what;
    VoiceBlock then;
    int afterLast;  // the sixth frame, in units of the last point's word
  } cases[] = {
      {"a loop of the block: half way back to its first point", {0, 0, 3}, 0},
      {"going on in another sample, whose first point is the last one's", {1, 0, 3}, 1},
  };
  LiveSettings live;
  live.interpolation = Interpolation::kLinear;
  for (const Case &c : cases)
    for (const bool vectorLoops : {true, false})
      for (const unsigned channels : {1u, 2u}) {
        const std::vector<int16_t> out =
            MixedTicks({Voice({0, 0, 3}, c.then, kOne / 2)}, bank, live, channels, 6, false, vectorLoops);
        const int16_t last = out[4 * channels];
        ASSERT_GT(last, 1000) << c.what;
        const std::vector<int> expected = {-last, -last, -last, 0, last, c.afterLast * last};
        for (unsigned f = 0; f < 6; f++)
          for (unsigned side = 0; side < channels; side++)
            EXPECT_EQ(out[f * channels + side], expected[f])
                << c.what << ", frame " << f << ", " << channels << " channels, vector loops " << vectorLoops;
      }
}

// The scalar loops, which a processor without AVX2 (or a QAV_SCALAR_MIX
// build) mixes every voice with, give the vector loops' words: over long
// blocks at small steps, where eight positions' points come from one load,
// near block ends, where they do not, and at steps too large for a load;
// the ramps' weighing and the words' clip, sixteen at a time, give the
// one-by-one loops' words.
TEST(TrackerVoiceMixer, TheScalarLoopsGiveTheVectorLoopsWords) {
  std::vector<int8_t> noise(3000);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = int8_t((i * 2654435761u) >> 24);
  for (const bool wide : {false, true}) {
    SampleBank bank = Bank({noise});
    if (wide) {
      bank.wide.emplace_back();
      for (size_t i = 0; i < noise.size(); i++) bank.wide[0].push_back(int16_t(noise[i] * 256 + int(i * 7919 % 256)));
    }
    std::vector<MixVoice> voices;
    const uint64_t steps[] = {kOne / 9, kOne * 3 / 7, kOne * 6 / 7, kOne, kOne * 12 / 7, kOne * 2, kOne * 5 / 2, kOne * 4};
    for (size_t k = 0; k < std::size(steps); k++)
      voices.push_back(Panned(Voice({0, uint32_t(37 * k), 2900}, {0, uint32_t(100 + 150 * k), 203}, steps[k], 40), uint8_t(30 * k)));
    // Ramping voices (FastTracker 2's), one with what it played fading beside it.
    for (size_t k = 0; k < voices.size(); k += 2) {
      voices[k].fineVolume = int(20000 + 5000 * k);
      voices[k].ramp = VoiceRamp{60000, 200, 3000, 3000};
    }
    voices[2].tail = FadingTail{true, {0, 0, 2900}, {0, 100, 203}, kOne * 700, kOne / 3, 40000, 60, 2000, 2000};
    for (const Interpolation mode :
         {Interpolation::kNearest, Interpolation::kLinear, Interpolation::kCubic, kSincInterpolation})
      for (const unsigned channels : {1u, 2u})
        for (const int gain : {0, 1200}) {  // +12 dB: the words clip
          LiveSettings live;
          live.interpolation = mode;
          live.gainMillibels = gain;
          EXPECT_EQ(MixedTicks(voices, bank, live, channels, 4410, false, true),
                    MixedTicks(voices, bank, live, channels, 4410, false, false))
              << (wide ? "16-bit" : "8-bit") << ", mode " << int(mode) << ", " << channels << " channels, gain "
              << gain;
        }
  }
}

}  // namespace
