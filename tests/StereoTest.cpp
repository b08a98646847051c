// Stereo rendering: the separation, each side's level against the mono
// render, the format's placement and the panning effects.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/QualityRender.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tests/builders/SongGenerator.h"

namespace {

// The song's own lines: the statistics after them name the output's
// channels, "mono" or "stereo".
std::string BeforeStatistics(const std::string &console) { return console.substr(0, console.find("That took ")); }

using quality::Decoded;
using quality::Output;
using quality::Render;

Output Mode(uint8_t channels, Interpolation kind, bool precise, unsigned separation = 100) {
  Output o;
  o.channels = channels;
  o.settings.interpolation = kind;
  o.settings.precise = precise;
  o.settings.stereoSeparation = separation;
  return o;
}

bool Silent(const std::vector<int16_t> &words) {
  return std::all_of(words.begin(), words.end(), [](int16_t w) { return w == 0; });
}

TEST(Stereo, SeparationZeroGivesTheMonoRenderOnBothSides) {
  songgen::SongShape shape;
  shape.channels = 6;
  shape.orders = 2;
  shape.effects = songgen::AllEffectCodes();  // pan effects among them
  shape.awkwardSamples = true;
  shape.maxVolume = 80;  // past full level, so the clip acts
  auto song = [shape](ModulePlayer &p) { songgen::Compose(shape, p); };
  for (Interpolation kind : {Interpolation::kNearest, Interpolation::kLinear, Interpolation::kCubic}) {
    for (bool precise : {false, true}) {
      SCOPED_TRACE("interpolation " + std::to_string(int(kind)) + (precise ? ", precise" : ""));
      const quality::Rendered mono = Render(Mode(1, kind, precise), song);
      const quality::Rendered stereo = Render(Mode(2, kind, precise, 0), song);
      ASSERT_FALSE(Silent(mono.pcm));
      EXPECT_EQ(stereo.Side(0), mono.pcm);
      EXPECT_EQ(stereo.Side(1), mono.pcm);
      EXPECT_EQ(BeforeStatistics(stereo.console), BeforeStatistics(mono.console));
    }
  }
}

// A four-channel MOD whose listed channels play one looped sample at C-3,
// each with the effect given (0 0: none).
std::vector<uint8_t> ModOn(std::vector<unsigned> channels, unsigned effect = 0, unsigned param = 0) {
  modbuilder::ModBuilder mod;
  mod.Orders({0});
  mod.Sample(1).SignedData(quality::SineCycle(64, 120)).Loop(0, 32);
  for (unsigned c : channels) mod.Cell(0, 0, c, 428, 1, effect, param);
  return mod.Build();
}

TEST(Stereo, AModChannelIsHeardOnlyOnItsSide) {
  struct { unsigned channel; bool left, right; } cases[] = {
      {0, true, false}, {1, false, true}, {2, false, true}, {3, true, false}};
  for (const auto &c : cases) {
    const quality::Rendered r = Render(Mode(2, Interpolation::kNearest, false),
                                       Decoded(&ClassicLoaders::loaderMOD, ModOn({c.channel})));
    EXPECT_EQ(!Silent(r.Side(0)), c.left) << "channel " << c.channel;
    EXPECT_EQ(!Silent(r.Side(1)), c.right) << "channel " << c.channel;
  }
}

// Channels that play the same sound and balance left and right are as loud
// on each side as in mono, in every mode.
TEST(Stereo, BalancedChannelsKeepTheMonoLevelOnEachSide) {
  for (Interpolation kind : {Interpolation::kNearest, Interpolation::kCubic}) {
    for (bool precise : {false, true}) {
      const auto song = Decoded(&ClassicLoaders::loaderMOD, ModOn({0, 1, 2, 3}));
      const quality::Rendered mono = Render(Mode(1, kind, precise), song);
      const quality::Rendered stereo = Render(Mode(2, kind, precise), song);
      EXPECT_EQ(stereo.Side(0), mono.pcm) << int(kind) << precise;
      EXPECT_EQ(stereo.Side(1), mono.pcm) << int(kind) << precise;
    }
  }
}

std::vector<uint8_t> S3MLeftChannelWith(uint8_t command, uint8_t parameter) {
  S3MBuilder s3m;
  s3m.channels = S3MBuilder::MakeChannels(1);  // file channel 0, setting 0: left
  s3m.orders = {0};
  S3MBuilder::Instrument ins;
  for (int8_t v : quality::SineCycle(64, 120)) ins.data.push_back(uint8_t(v + 128));
  ins.loopBegin = 0;
  ins.loopEnd = 64;
  ins.flags = 1;
  s3m.instruments = {ins};
  S3MBuilder::Pattern pattern;
  pattern.rows = {{S3MBuilder::Event(0).Note(0x40, 1).Command(command, parameter)}};
  s3m.patterns = {pattern};
  return s3m.Build().bytes;
}

// Panning effects move a left channel; the console says what it said before
// (none of them prints anything).
TEST(Stereo, PanningEffectsMoveTheChannel) {
  struct { const char *what; std::function<void(ModulePlayer &)> song; bool left, right; } cases[] = {
      {"MOD 8FF", Decoded(&ClassicLoaders::loaderMOD, ModOn({0}, 0x8, 0xFF)), false, true},
      {"MOD 880", Decoded(&ClassicLoaders::loaderMOD, ModOn({0}, 0x8, 0x80)), true, true},
      {"MOD 800 on a right channel", Decoded(&ClassicLoaders::loaderMOD, ModOn({1}, 0x8, 0x00)), true, false},
      {"MOD E8F", Decoded(&ClassicLoaders::loaderMOD, ModOn({0}, 0xE, 0x8F)), false, true},
      {"S3M S8F", Decoded(&ClassicLoaders::loaderS3M, S3MLeftChannelWith(19, 0x8F)), false, true},
      {"S3M S80", Decoded(&ClassicLoaders::loaderS3M, S3MLeftChannelWith(19, 0x80)), true, false},
  };
  for (const auto &c : cases) {
    const quality::Rendered stereo = Render(Mode(2, Interpolation::kNearest, false), c.song);
    EXPECT_EQ(!Silent(stereo.Side(0)), c.left) << c.what;
    EXPECT_EQ(!Silent(stereo.Side(1)), c.right) << c.what;
    EXPECT_EQ(BeforeStatistics(stereo.console), BeforeStatistics(Render(Output{}, c.song).console)) << c.what;
  }
}

}  // namespace
