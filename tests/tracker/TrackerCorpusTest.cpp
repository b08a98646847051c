// Every real file beside the project, of whatever format and the hostile
// ones among them, read as a MOD and played under the tracker rules for a
// bounded number of ticks: nothing may crash, read out of bounds or hang.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "tests/CorpusIndex.h"
#include "tests/tracker/TrackerHarness.h"

namespace {

constexpr int kMixedTicks = 300;
constexpr int kMovedTicks = 20000;

TEST(TrackerCorpus, EveryFileAsAModPlaysBoundedWithoutFault) {
  const std::vector<qavtest::CorpusEntry> files = qavtest::CorpusFilesOfFormat("");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QAV_CORPUS_DIR << ": not played";
  for (const qavtest::CorpusEntry &e : files) {
    std::ifstream in(e.Path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(bytes);
    ASSERT_TRUE(rules) << e.name;
    struct Setting {
      unsigned channels;
      Interpolation interpolation;
    };
    for (const Setting s : {Setting{1, Interpolation::kNearest}, Setting{2, Interpolation::kLinear},
                            Setting{2, Interpolation::kCubic}}) {
      StreamSettings stream;
      stream.channels = s.channels;
      LiveSettings live;
      live.interpolation = s.interpolation;
      rules->Start(stream, live);
      int ticks = 0;
      std::unique_ptr<RulesState> saved;
      while (ticks < kMovedTicks && rules->Step(ticks < kMixedTicks) != 0) {
        if (++ticks == kMixedTicks / 2) saved = rules->Save();
        const TickPosition p = rules->Position();
        ASSERT_GE(p.order, 0) << e.name;
        ASSERT_LT(p.order, 128) << e.name;
        ASSERT_GE(p.row, 0) << e.name;
        ASSERT_LT(p.row, 64) << e.name;
      }
      if (saved) {
        rules->Restore(*saved);
        rules->Step(true);
      }
      rules->StartNextPass();
      rules->Step(true);
    }
  }
}

// Every XM beside the project, the hostile ones among them, read as stored
// and played by FastTracker 2's rules for a bounded number of ticks, mixed
// in mono and in cubic stereo, with a state saved and put back on the way.
TEST(TrackerCorpus, EveryXMPlaysBoundedWithoutFault) {
  const std::vector<qavtest::CorpusEntry> files = qavtest::CorpusFilesOfFormat("XM");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QAV_CORPUS_DIR << ": not played";
  for (const qavtest::CorpusEntry &e : files) {
    std::ifstream in(e.Path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ByteReader reader(bytes);
    SourceSong source;
    ReadXMSource(reader, source);
    if (source.format != SourceFormat::kXM) continue;  // no channels to play
    Console quiet;
    quiet.SendTo(nullptr, nullptr);
    std::unique_ptr<Rules> rules = MakeTrackerRules(std::move(source), quiet);
    ASSERT_TRUE(rules) << e.name;
    for (const unsigned channels : {1u, 2u}) {
      StreamSettings stream;
      stream.channels = channels;
      LiveSettings live;
      live.interpolation = channels == 2 ? Interpolation::kCubic : Interpolation::kNearest;
      rules->Start(stream, live);
      int ticks = 0;
      std::unique_ptr<RulesState> saved;
      while (ticks < kMovedTicks && rules->Step(ticks < kMixedTicks) != 0) {
        if (++ticks == kMixedTicks / 2) saved = rules->Save();
        const TickPosition p = rules->Position();
        ASSERT_GE(p.order, 0) << e.name;
        ASSERT_LT(p.order, 256) << e.name;
        ASSERT_GE(p.row, 0) << e.name;
        ASSERT_LT(p.row, 256) << e.name;
        for (int c = 0; c < rules->Channels(); c++) {
          const VoiceReport v = rules->Voice(c);
          ASSERT_GE(v.volume, 0) << e.name;
          ASSERT_LE(v.volume, 64) << e.name;
        }
      }
      if (saved) {
        rules->Restore(*saved);
        rules->Step(true);
      }
      rules->StartNextPass();
      rules->Step(true);
    }
  }
}

}  // namespace
