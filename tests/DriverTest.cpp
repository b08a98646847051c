// The program as a user runs it: console lines, exit status and the bytes of
// QAVOUT.RAW, in a fresh directory per test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/ProgramHarness.h"
#include "tests/builders/ModBuilder.h"

namespace {

using modbuilder::ModBuilder;
using program::kBanner;
using program::kFarewell;
using program::ProgramRun;
using program::ReadFile;
using program::WithoutClockLines;

class DriverTest : public program::ProgramTest {};

// Four channels all playing one looped sample of value 127 at full volume.
std::vector<uint8_t> LoudSong() {
  ModBuilder mod;
  mod.Title("loud").Orders({0});
  mod.Sample(1).Data(std::vector<uint8_t>(1000, 127)).Loop(0, 500);
  for (unsigned c = 0; c < 4; c++) mod.Cell(0, 0, c, 428, 1);
  return mod.Build();
}

TEST_F(DriverTest, WithoutArgumentsPrintsUsageAndFails) {
  ProgramRun run = Program("");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(kBanner) + "Error: No file specificed.\nUsage: REDEVURUR filename.ext\n");
  EXPECT_FALSE(Exists("QAVOUT.RAW"));
}

TEST_F(DriverTest, RendersASongWithExactLinesAndSamples) {
  Write("LOUD.MOD", LoudSong());
  ProgramRun run = Program("LOUD.MOD EXTRA.MOD");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WithoutClockLines(run.out), std::string(kBanner) +
                                            "Loading file 'LOUD.MOD'\n"
                                            "Parsing original data and converting to QAV...\n"
                                            "Processing order [0/1]\n"
                                            "<clock>\n"
                                            "Generated 7 seconds of music\n"
                                            "<clock>\n" +
                                            kFarewell);
  EXPECT_NE(run.out.find("That took 0.000000 seconds\n"), std::string::npos);
  EXPECT_EQ(run.err, "");

  // 64 rows of 6 ticks of 882 samples. Each channel adds (127 x 64) >> 6;
  // the average of four is 127, scaled by 256; smoothing keeps a constant.
  std::string pcm = ReadFile(Path("QAVOUT.RAW"));
  ASSERT_EQ(pcm.size(), 64u * 6 * 882 * 2);
  auto word = [&](size_t i) { return int16_t(uint8_t(pcm[2 * i]) | uint8_t(pcm[2 * i + 1]) << 8); };
  for (size_t i : {size_t(0), size_t(1), size_t(881), size_t(882), size_t(100000), pcm.size() / 2 - 1})
    EXPECT_EQ(word(i), 32512) << "sample " << i;
}

TEST_F(DriverTest, EffectsShapeTheRender) {
  // Row 0 sets speed 3; row 1 breaks on the last order and so ends the song.
  ModBuilder mod;
  mod.Orders({0});
  mod.Sample(1).Data(std::vector<uint8_t>(64, 64));
  mod.Cell(0, 0, 0, 428, 1, 0xF, 3);
  mod.Cell(0, 0, 1, 0, 0, 0x7, 1);  // tremolo: reported, not played
  mod.Cell(0, 1, 0, 0, 0, 0xD, 0);
  Write("FX.MOD", mod.Build());
  ProgramRun run = Program("FX.MOD");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Processing order [0/1]\nUnsupported Protracker effect #7, data 1\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile(Path("QAVOUT.RAW")).size(), 2u * 3 * 882 * 2);
}

TEST_F(DriverTest, FailuresLeaveAnExistingOutputUntouched) {
  struct Case {
    const char *what, *args, *error;
  } cases[] = {
      {"a missing file", "MISSING.MOD", "Error: cannot read module 'MISSING.MOD': No such file or directory\n"},
      {"a lower-case extension", "LOUD.mod",
       "Nothing rendered: 'LOUD.mod' does not end in a supported extension (669, .XM, PLM, MOD, MTM, S3M; matched in upper case)\n"},
      {"a name shorter than an extension", "XM", "Nothing rendered: 'XM' does not end"},
      {"a directory", ".", "Nothing rendered: '.' does not end"},
      {"a directory named like a module", "DIR.MOD", "Error: cannot read module 'DIR.MOD': Is a directory\n"},
  };
  Write("LOUD.mod", LoudSong());
  ASSERT_EQ(mkdir(Path("DIR.MOD").c_str(), 0755), 0);
  for (const Case &c : cases) {
    Write("QAVOUT.RAW", {'k', 'e', 'e', 'p'});
    ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.what << ": " << run.err;
    EXPECT_NE(run.out.find("Parsing original data and converting to QAV...\n"), std::string::npos) << c.what;
    EXPECT_EQ(run.out.find("Generated"), std::string::npos) << c.what;
    EXPECT_EQ(ReadFile(Path("QAVOUT.RAW")), "keep") << c.what;
  }
}

TEST_F(DriverTest, UncreatableOutputFails) {
  Write("LOUD.MOD", LoudSong());
  ASSERT_EQ(mkdir(Path("QAVOUT.RAW").c_str(), 0755), 0);
  ProgramRun run = Program("LOUD.MOD");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("Error: cannot create 'QAVOUT.RAW': ", 0), 0u) << run.err;
  EXPECT_EQ(run.out.find("Generated"), std::string::npos);
}

// A full disk, where a write fails in the middle of the song (past the
// first 64 KiB the output buffer holds) or only when the output is flushed
// at the end: no statistics, the output removed, status 1.
TEST_F(DriverTest, AFullDiskIsAFailureWithoutStatistics) {
  ModBuilder shortSong;  // one row of 6 ticks, under 64 KiB of output
  shortSong.Orders({0});
  shortSong.Sample(1).Data(std::vector<uint8_t>(64, 64));
  shortSong.Cell(0, 0, 0, 428, 1, 0xD, 0);
  Write("LOUD.MOD", LoudSong());
  Write("SHORT.MOD", shortSong.Build());
  for (const char *song : {"LOUD.MOD", "SHORT.MOD"}) {
    ASSERT_EQ(symlink("/dev/full", Path("QAVOUT.RAW").c_str()), 0);
    ProgramRun run = Program(song);
    EXPECT_EQ(run.status, 1) << song;
    EXPECT_EQ(run.err, "Error: cannot write 'QAVOUT.RAW': No space left on device\n") << song;
    EXPECT_NE(run.out.find("Processing order [0/1]\n"), std::string::npos) << song;
    EXPECT_EQ(run.out.find("Generated"), std::string::npos) << song;
    EXPECT_FALSE(Exists("QAVOUT.RAW")) << song;
  }
}

TEST_F(DriverTest, RendersTheBundledDemo) {
  ProgramRun run = Program("'" QAV_DEMO_MODULE "'");
  EXPECT_EQ(run.status, 0) << run.err;
  size_t bytes = ReadFile(Path("QAVOUT.RAW")).size();
  EXPECT_GE(bytes, 20u * 44100 * 2);
  EXPECT_LE(bytes, 40u * 44100 * 2);
}

}  // namespace
