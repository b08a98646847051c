// What --info adds where a file has it: the subsongs with their lengths,
// the song message, the loader's warnings, the tracker as the file names
// it; and nothing of it for a file that has none.
#include <gtest/gtest.h>

#include <string>

#include "tests/ScratchDir.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/MTMBuilder.h"
#include "tests/builders/SubsongSongs.h"

namespace {

using qavtest::ProgramRun;
using qavtest::ScratchDir;

std::vector<uint8_t> CommentedMTM() {
  MTMBuilder b;
  b.tracks.resize(1);
  b.patterns = {{1}};
  std::string comment = "line one";
  comment.resize(40, '\0');
  comment += "line\x01two";
  b.comment.assign(comment.begin(), comment.end());
  return b.Build().bytes;
}

TEST(InfoDetails, LinesAppearWhereTheFileHasSomethingToShow) {
  ScratchDir dir;
  dir.Write("TWO.MOD", subsongsongs::TwoSongMod());
  dir.Write("NOTE.MTM", CommentedMTM());
  std::vector<uint8_t> cut = examplesongs::ModSong("M.K.", 4, false);
  cut.resize(cut.size() - 10);
  dir.Write("CUT.MOD", cut);
  dir.Write("SONG.S3M", examplesongs::S3MSong(true));
  dir.Write("PLAIN.MOD", examplesongs::ModSong("M.K.", 4, false));
  const struct {
    const char *args;
    std::string shown;
  } cases[] = {
      {"--info TWO.MOD", "Rules: tracker (ProTracker 2.3)\nDuration: 0:15.360\nSubsongs: 2\n  1 0:15.360 from order 0\n"
                         "  2 0:11.520 from order 2\n"},
      // The message's control characters shown as dots, as names are.
      {"--info NOTE.MTM", "Message:\n  line one\n  line.two\nRules: tracker (MultiTracker)\n"},
      {"--info CUT.MOD", "Warnings:\n  the file ends before its data does: sample 3 is cut short, 10 bytes missing\n"},
      {"--info SONG.S3M", "Tracker: Scream Tracker 3.20\n"},
      {"--info --classic SONG.S3M", "Tracker: Scream Tracker 3\n"},
      // --subsong chooses the one whose length the duration line gives.
      {"--info --subsong 2 TWO.MOD", "Rules: tracker (ProTracker 2.3)\nDuration: 0:11.520\nSubsongs: 2\n"},
  };
  for (const auto &c : cases) {
    const ProgramRun run = dir.Program(c.args);
    EXPECT_EQ(run.status, 0) << c.args << "\n" << run.err;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << c.args << "\n" << run.out;
  }
  // Under the classic rules none of the lines appear, whatever the file
  // holds: that description is the classic reading alone.
  for (const char *args : {"--info --classic PLAIN.MOD", "--info --classic TWO.MOD",
                           "--info --classic NOTE.MTM", "--info --classic CUT.MOD"}) {
    const ProgramRun run = dir.Program(args);
    EXPECT_EQ(run.status, 0) << args << "\n" << run.err;
    for (const char *heading : {"Subsongs:", "Message:", "Warnings:", "Instruments:"})
      EXPECT_EQ(run.out.find(heading), std::string::npos) << args << ": " << heading << "\n" << run.out;
  }
}

}  // namespace
