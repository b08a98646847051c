// --subsong on the command line: one subsong for any output, every one of
// them into a folder, and the numbers it refuses.
#include <gtest/gtest.h>

#include <string>

#include "tests/ScratchDir.h"
#include "tests/builders/SubsongSongs.h"

namespace {

using qavtest::ProgramRun;
using qavtest::ScratchDir;

// A WAV's frames of mono 16-bit PCM: its size less the 44-byte header.
size_t WavFrames(const std::string &wav) { return wav.size() < 44 ? 0 : (wav.size() - 44) / 2; }

// The two songs last 128 and 96 rows of six ticks, each of ProTracker's
// CIA ticks at 125 BPM 882.02 frames long.
constexpr size_t kFirstFrames = 677397, kSecondFrames = 508048;

TEST(SubsongOption, ChoosesTheSubsongForAFile) {
  ScratchDir dir;
  dir.Write("SONG.MOD", subsongsongs::TwoSongMod());
  const ProgramRun second = dir.Program("--subsong 2 -q -o second.wav SONG.MOD");
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(WavFrames(dir.Read("second.wav")), kSecondFrames);
  const ProgramRun first = dir.Program("--subsong 1 -q -o first.wav SONG.MOD");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(WavFrames(dir.Read("first.wav")), kFirstFrames);
}

TEST(SubsongOption, AllWritesEachSubsongIntoTheFolder) {
  ScratchDir dir;
  dir.Write("SONG.MOD", subsongsongs::TwoSongMod());
  const ProgramRun run = dir.Program("--subsong all -q -o out/ SONG.MOD");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(WavFrames(dir.Read("out/SONG.wav")), kFirstFrames);
  EXPECT_EQ(WavFrames(dir.Read("out/SONG.2.wav")), kSecondFrames);
  EXPECT_FALSE(dir.Exists("out/SONG.3.wav"));
  // Without it, the folder gets the first subsong alone, as before.
  const ProgramRun plain = dir.Program("-q -o plain/ SONG.MOD");
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(dir.Exists("plain/SONG.wav"));
  EXPECT_FALSE(dir.Exists("plain/SONG.2.wav"));
}

TEST(SubsongOption, RefusesWhatNamesNoSubsong) {
  ScratchDir dir;
  dir.Write("SONG.MOD", subsongsongs::TwoSongMod());
  const struct {
    const char *args;
    int status;
    const char *says;
  } cases[] = {
      {"--subsong 3 -o x.wav SONG.MOD", 1, "Nothing rendered: 'SONG.MOD' holds 2 subsongs, no subsong 3"},
      {"--subsong 2 --classic -o x.wav SONG.MOD", 1, "'SONG.MOD' holds one song, no subsong 2"},
      {"--subsong 0 -o x.wav SONG.MOD", 2, "--subsong wants N, a subsong counted from 1, or all, not '0'"},
      {"--subsong two -o x.wav SONG.MOD", 2, "not 'two'"},
      {"--subsong all -o x.wav SONG.MOD", 2, "--subsong all goes with -o DIR/"},
  };
  for (const auto &c : cases) {
    const ProgramRun run = dir.Program(c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
    EXPECT_FALSE(dir.Exists("x.wav")) << c.args;
  }
}

}  // namespace
