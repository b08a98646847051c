// Every real file beside the project, of whatever format and the hostile
// ones among them, read as a MOD and played under the tracker rules for a
// bounded number of ticks: nothing may crash, read out of bounds or hang.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "tests/CorpusIndex.h"
#include "tests/TrackerHarness.h"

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

}  // namespace
