// The driver routines that report on a loaded song: the song and sample views and the
// raw sample dump, run in a scratch directory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "driver/Driver.h"
#include "tests/Console.h"
#include "tests/ScratchDir.h"

namespace {

using qavtest::Captured;

// The length is taken before the data is moved, since the moved-from vector can no longer be
// relied on for its size.
_QAVSample Sample(const std::string &name, std::vector<int8_t> data) {
  _QAVSample s;
  s.name = name;
  s.length = uint32_t(data.size());
  s.data = std::move(data);
  return s;
}

// A loaded song of three samples: full range, empty, short.
void LoadThreeSamples(ModulePlayer &player) {
  player.Init(44100, 16, 1);
  player.song.name = "inspected";
  player.song.numSamples = 3;
  player.song.numChannels = 4;
  // The counts are set by hand, with no patterns behind them. Display_Info prints numOrders as the
  // pattern total and numPatterns as the unique ones: "5 patterns, 2 are unique".
  player.song.numOrders = 5;
  player.song.numPatterns = 2;
  player.transfer.samples = {Sample("full range", {-128, -1, 0, 1, 127}), Sample("silent", {}),
                             Sample("short", {42, -42})};
}

// Built value by value because a string made from a plain literal would end at its first zero
// byte. Values are cut to 8 bits, so 0x80 and -128 give the same byte.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += char(v);
  return s;
}

// A set, because readdir promises no order. A directory that cannot be opened gives an empty set,
// just as an empty one does.
std::set<std::string> Entries(const std::string &dir) {
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

TEST(SongReport, ViewsPrintTheSongAndOneLinePerSample) {
  ModulePlayer player;
  LoadThreeSamples(player);

  EXPECT_EQ(Captured([&] { Display_Info(player); }),
            "Displaying converted data...\n"
            "Song name: 'inspected'\n"
            "Number of samples: 3\n"
            "Number of channels: 4\n"
            "5 patterns, 2 are unique\n");
  EXPECT_EQ(Captured([&] { Display_Samples(player); }),
            "Sample name: 'full range'  Length: 5\n"
            "Sample name: 'silent'  Length: 0\n"
            "Sample name: 'short'  Length: 2\n"
            "[S]ave samples, any other key to continue\n");
}

TEST(SongReport, ViewsOfASongNothingWasLoadedIntoAreEmpty) {
  const std::string info =
      "Displaying converted data...\n"
      "Song name: ''\n"
      "Number of samples: 0\n"
      "Number of channels: 0\n"
      "0 patterns, 0 are unique\n";
  ModulePlayer fresh;  // not even initialised: the transfer record points nowhere
  EXPECT_EQ(Captured([&] { Display_Info(fresh); }), info);
  EXPECT_EQ(Captured([&] { Display_Samples(fresh); }), "[S]ave samples, any other key to continue\n");
  // Init loads nothing, so the view must print the same text after it.
  fresh.Init(44100, 16, 1);
  EXPECT_EQ(Captured([&] { Display_Info(fresh); }), info);
}

TEST(SongReport, RoutinesActOnTheGlobalPlayerByDefault) {
  LoadThreeSamples(MPlay);
  const std::string info = Captured([] { Display_Info(); });
  const std::string samples = Captured([] { Display_Samples(); });
  // MPlay outlives the test, so it is emptied once the output is captured; otherwise later tests
  // in the same process could meet this song.
  MPlay.DeInit();
  MPlay.song = _QAVSong{};

  EXPECT_NE(info.find("Song name: 'inspected'\n"), std::string::npos) << info;
  EXPECT_NE(samples.find("Sample name: 'short'  Length: 2\n"), std::string::npos) << samples;
}

TEST(SaveSamples, WritesEachSampleToItsNumberedFileAsHeld) {
  qavtest::ScratchDir dir;
  ModulePlayer player;
  LoadThreeSamples(player);
  std::string console;
  {
    // Save_Samples writes to bare file names, so it runs inside the scratch directory. The inner
    // scope restores the old working directory before the scratch directory is removed.
    qavtest::WorkingDirectory inside(dir.dir());
    console = Captured([&] { Save_Samples(player); });
  }

  EXPECT_EQ(console,
            "Saving samples... 3\n"
            "Saving sample 'SAMPLE0.RAW'\n"
            "Saving sample 'SAMPLE1.RAW'\n"
            "Saving sample 'SAMPLE2.RAW'\n");
  // This listing is what proves that the empty sample got a file, since Read returns an empty
  // string for a missing file too.
  EXPECT_EQ(Entries(dir.dir()), (std::set<std::string>{"SAMPLE0.RAW", "SAMPLE1.RAW", "SAMPLE2.RAW"}));
  // The signed values are written as their raw bytes, with no shift to unsigned: -128 is 0x80 and
  // -1 is 0xFF.
  EXPECT_EQ(dir.Read("SAMPLE0.RAW"), Bytes({0x80, 0xFF, 0x00, 0x01, 0x7F}));
  EXPECT_EQ(dir.Read("SAMPLE1.RAW"), "");
  EXPECT_EQ(dir.Read("SAMPLE2.RAW"), Bytes({42, -42}));
}

TEST(SaveSamples, EmptySongPrintsTheCountZeroAndCreatesNothing) {
  qavtest::ScratchDir dir;
  ModulePlayer player;
  player.Init(44100, 16, 1);
  std::string console;
  {
    qavtest::WorkingDirectory inside(dir.dir());
    console = Captured([&] { Save_Samples(player); });
  }

  EXPECT_EQ(console, "Saving samples... 0\n");
  EXPECT_TRUE(Entries(dir.dir()).empty());
}

TEST(SaveSamples, AFileThatCannotBeCreatedIsReportedAndTheNextSampleStillSaved) {
  qavtest::ScratchDir dir;
  // A directory of that name makes creating the file fail even for root, whom permission bits
  // would not stop. It is asserted because without the obstacle the test would show nothing.
  ASSERT_EQ(mkdir(dir.Path("SAMPLE1.RAW").c_str(), 0755), 0);
  ModulePlayer player;
  LoadThreeSamples(player);
  std::string console, errors;
  {
    qavtest::WorkingDirectory inside(dir.dir());
    testing::internal::CaptureStderr();
    console = Captured([&] { Save_Samples(player); });
    errors = testing::internal::GetCapturedStderr();
  }

  EXPECT_EQ(errors, "Error: cannot create 'SAMPLE1.RAW': Is a directory\n");
  // The console text matches that of a full success: SAMPLE1.RAW gets its line although it fails,
  // and the failure shows on stderr only.
  EXPECT_EQ(console,
            "Saving samples... 3\n"
            "Saving sample 'SAMPLE0.RAW'\n"
            "Saving sample 'SAMPLE1.RAW'\n"
            "Saving sample 'SAMPLE2.RAW'\n");
  EXPECT_EQ(dir.Read("SAMPLE0.RAW"), Bytes({0x80, 0xFF, 0x00, 0x01, 0x7F}));
  EXPECT_EQ(dir.Read("SAMPLE2.RAW"), Bytes({42, -42}));
}

}  // namespace
