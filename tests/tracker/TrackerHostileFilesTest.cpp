// Every real file beside the project read as a 669 and as an MTM, whatever
// it holds, and played under the tracker rules for a bounded number of ticks:
// damaged and hostile files must neither fault nor hang, and the real 669
// and MTM songs must come to their end.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/CorpusIndex.h"
#include "tests/tracker/TrackerHarness.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<Rules> RulesAs(const std::string &format, const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  if (format == "669")
    Read669Source(reader, song);
  else
    ReadMTMSource(reader, song);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(std::move(song), quiet);
}

// Mixed in stereo through the cubic spline first (the mixer's widest
// reads), then only stepped.
size_t PlayBounded(Rules &rules, size_t mixed, size_t stepped) {
  StreamSettings stream;
  stream.channels = 2;
  LiveSettings live;
  live.interpolation = Interpolation::kCubic;
  rules.Start(stream, live);
  size_t ticks = 0;
  while (ticks < mixed + stepped && rules.Step(ticks < mixed) != 0) ticks++;
  return ticks;
}

TEST(TrackerHostileFiles, EveryFileReadAs669OrMTMPlaysWithoutFault) {
  if (!std::ifstream(qavtest::CorpusIndexPath()))
    GTEST_SKIP() << "no corpus at " << QAV_CORPUS_DIR << ": the real-file tests are not run";
  for (const qavtest::CorpusEntry &f : qavtest::CorpusFilesOfFormat("")) {
    const std::vector<uint8_t> bytes = ReadFile(f.Path());
    const bool ofInterest = f.format == "669" || f.format == "MTM" || f.category == "fuzz-regression";
    for (const std::string format : {"669", "MTM"}) {
      SCOPED_TRACE(f.name + " read as " + format);
      std::unique_ptr<Rules> rules = RulesAs(format, bytes);
      if (!rules) continue;  // no channels: nothing to play
      const size_t ticks = PlayBounded(*rules, ofInterest ? 400 : 0, 5000);
      EXPECT_LE(ticks, 5400u);
      const TickPosition p = rules->Position();
      EXPECT_GE(p.order, 0);
      EXPECT_GE(p.row, 0);
      for (int c = 0; c < rules->Channels(); c++) {
        const VoiceReport v = rules->Voice(c);
        EXPECT_TRUE(v.volume >= 0 && v.volume <= 64);
      }
    }
  }
}

TEST(TrackerHostileFiles, Real669AndMTMSongsComeToTheirEnd) {
  if (!std::ifstream(qavtest::CorpusIndexPath()))
    GTEST_SKIP() << "no corpus at " << QAV_CORPUS_DIR << ": the real-file tests are not run";
  for (const std::string format : {"669", "MTM"})
    for (const qavtest::CorpusEntry &f : qavtest::CorpusFilesOfFormat(format)) {
      SCOPED_TRACE(f.name);
      std::unique_ptr<Rules> rules = RulesAs(format, ReadFile(f.Path()));
      if (!rules) continue;
      rules->Start(StreamSettings{}, LiveSettings{});
      size_t ticks = 0;
      while (ticks < 1000000 && rules->Step(false) != 0) ticks++;
      EXPECT_LT(ticks, 1000000u);
      EXPECT_FALSE(rules->LimitReached());
    }
}

}  // namespace
