// -o DIR/: a folder of modules converted in threads, each file and each
// module's console lines as one run at a time makes them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "driver/Batch.h"
#include "tests/CommandLineHarness.h"

namespace {

using commandline::ExampleSong;
using program::kBanner;
using program::WithoutClockLines;
using qavtest::ProgramRun;

// Runs the program on example songs and checks that one run over many inputs gives what separate
// runs give. The first test converts each module alone, keeps its bytes and console text, deletes
// the output folder, and then compares a four-job run with what it kept. The second covers inputs
// whose outputs would share a name, and quiet mode. The last calls BatchOutputPath directly, which
// the first test also uses to name its single outputs.
class FolderConversionTest : public commandline::CommandLineTest {};

// WAV, the default, where this build can write it.
#ifdef QAV_WITH_SNDFILE
constexpr OutputFormat kFormat = OutputFormat::kWav;
#else
constexpr OutputFormat kFormat = OutputFormat::kRaw;
#endif
// The spaces at both ends let it be joined between other arguments.
const std::string kFormatOption = std::string(" --format ") + FormatExtension(kFormat) + " ";

// What the program prints for one module after its banner.
std::string WithoutBanner(const std::string &out) {
  // Text that does not start with the banner comes back whole; text shorter than the banner just
  // compares unequal, since position 0 is valid even in an empty string.
  const std::string banner = kBanner;
  return out.compare(0, banner.size(), banner) == 0 ? out.substr(banner.size()) : out;
}

// A size past the end gives all the bytes.
commandline::Bytes Prefix(const commandline::Bytes &bytes, size_t size) {
  return commandline::Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}

TEST_F(FolderConversionTest, JobsConvertAFolderAsOneAtATimeWould) {
  ASSERT_EQ(mkdir(Path("in").c_str(), 0755), 0);
  const struct {
    const char *name;
    commandline::Bytes bytes;
    bool converts;
  } inputs[] = {
      {"in/CLASH.MOD", ExampleSong("MOD"), false},
      {"in/A.669", ExampleSong("669"), true},
      {"in/CUT.S3M", Prefix(ExampleSong("S3M"), 40), false},  // its tempo is cut off
      {"in/B.MTM", ExampleSong("MTM"), true},
      {"in/CLASH.S3M", ExampleSong("S3M"), false},
      {"in/DESCRIBED.XM", ExampleSong("XM"), false},
      {"in/C.PLM", ExampleSong("PLM"), true},
      {"in/D.S3M", ExampleSong("S3M"), true},
      {"in/E.MOD", ExampleSong("MOD"), true},
  };
  // One at a time first, into the folder the batch will use.
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  // The batch prints its banner once, so it is put here and cut from each single run's text. The
  // modules' lines follow in input order, whichever thread finishes first.
  std::string args, expected = kBanner;
  std::vector<std::pair<std::string, std::string>> written;  // output, bytes
  for (const auto &input : inputs) {
    Write(input.name, input.bytes);
    args += std::string(" ") + input.name;
    const std::string name = input.name;
    // The clashing files are still written and passed to the batch, but have no single run: they
    // add no lines to the expected text, only two to the failure count.
    if (name.find("CLASH") != std::string::npos) continue;
    const std::string output = BatchOutputPath(name, "out/", kFormat);
    ProgramRun single = Program("--classic -o " + output + " " + name);
    EXPECT_EQ(single.status, input.converts ? 0 : 1) << name << ": " << single.err;
    expected += WithoutBanner(single.out);
    // The bytes are kept in memory because the folder is removed before the batch runs.
    if (input.converts) written.emplace_back(output, Read(output));
  }
  // Nine inputs: five convert; the two CLASH files, CUT.S3M and DESCRIBED.XM fail.
  expected += "5 converted, 4 failed\n";
  // With the folder gone, the batch has to create it, and no file left by a single run can pass
  // for one of its own.
  ASSERT_EQ(std::system(("rm -r '" + Path("out") + "'").c_str()), 0);

  ProgramRun batch = Program("--classic -j 4 -o out/" + kFormatOption + args);
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(WithoutClockLines(batch.out), WithoutClockLines(expected));
  // rfind from position 0 matches only at the very start, so the clash has to be reported ahead of
  // the errors of single modules.
  EXPECT_EQ(batch.err.rfind("Error: 'in/CLASH.MOD' and 'in/CLASH.S3M' would both be written to 'out/CLASH." +
                                std::string(FormatExtension(kFormat)) + "'; neither is converted\n",
                            0),
            0u)
      << batch.err;
  EXPECT_NE(batch.err.find("Nothing rendered: the initial tempo of 'in/CUT.S3M' is 0"), std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("Nothing rendered: 'in/DESCRIBED.XM' is an XM file"), std::string::npos) << batch.err;
  std::set<std::string> converted;
  for (const char *name : {"A", "B", "C", "D", "E"}) converted.insert(name + std::string(".") + FormatExtension(kFormat));
  // The exact set also shows that the failed modules leave no file behind.
  EXPECT_EQ(Listing("out"), converted);
  // Comparing inside EXPECT_TRUE keeps the binary contents out of a failure message.
  for (const auto &file : written) EXPECT_TRUE(Read(file.first) == file.second) << file.first;
}

TEST_F(FolderConversionTest, ClashesAreRefusedInPairsAndQuietKeepsTheSummary) {
  ASSERT_EQ(mkdir(Path("in").c_str(), 0755), 0);
  // Skipping the five characters of "in/X." leaves the format name, such as "669".
  for (const char *name : {"in/X.669", "in/X.PLM", "in/X.MTM"}) Write(name, ExampleSong(name + 5));
  ProgramRun quiet = Program("-q -j 2 --format raw -o out/ in/X.669 in/X.PLM in/X.MTM");
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "0 converted, 3 failed\n");
  // Each later file is paired with the first that claimed the name, so three inputs give two lines
  // and X.MTM is not set against X.PLM.
  EXPECT_EQ(quiet.err,
            "Error: 'in/X.669' and 'in/X.PLM' would both be written to 'out/X.raw'; neither is converted\n"
            "Error: 'in/X.669' and 'in/X.MTM' would both be written to 'out/X.raw'; neither is converted\n");
  // With no input left to convert, the output folder is not even created.
  EXPECT_FALSE(Exists("out"));

  ASSERT_EQ(mkdir(Path("raw").c_str(), 0755), 0);
  ProgramRun raw = Program("-q --format raw -o raw in/X.669 in/X.PLM");  // an existing folder, without '/'
  EXPECT_EQ(raw.status, 1);
  // One of the same inputs alone succeeds with the same folder argument, so it was the pair that
  // failed above, not the missing '/'.
  ProgramRun rawApart = Program("--classic -q --format raw -o raw in/X.669");
  EXPECT_EQ(rawApart.status, 0) << rawApart.err;
  EXPECT_EQ(rawApart.out, "1 converted, 0 failed\n");
  EXPECT_TRUE(Read("raw/X.raw") == ClassicRender("X.669", ExampleSong("669")));
}

TEST(FolderConversionNames, OutputNamesDropTheFormatWord) {
  const struct {
    const char *input, *folder, *output;
  } cases[] = {
      {"songs/a.mod", "out/", "out/a.wav"},
      {"a.b.S3M", "out", "out/a.b.wav"},
      {"mod.song", "/tmp/x/", "/tmp/x/song.wav"},  // Amiga style: the format word comes first
      {"in/mod.a", "o/", "o/a.wav"},
      {"in/mod.b", "o/", "o/b.wav"},
      {"S3M.Intro.v2", "o/", "o/Intro.v2.wav"},
      {"xm.x", "o/", "o/x.wav"},
      {"mod.tune.MOD", "o/", "o/mod.tune.wav"},  // a format word at both ends: the last is the extension
      {"mod.", "o/", "o/mod.wav"},
      {"modern.song", "o/", "o/modern.wav"},
      {"noextension", "o/", "o/noextension.wav"},
      {"dir.d/file", "o/", "o/file.wav"},
      {".hidden", "o/", "o/.hidden.wav"},
  };
  // A leading format word counts only as a whole word before a dot: "mod.song" gives "song", but
  // "modern.song" just loses its extension. Once it is dropped, the rest is kept whole, so
  // "S3M.Intro.v2" gives "Intro.v2". Where nothing would remain, as in "mod.", the word stays.
  // Dots in the folder part and a dot that opens the name start no extension.
  for (const auto &c : cases) EXPECT_EQ(BatchOutputPath(c.input, c.folder, OutputFormat::kWav), c.output) << c.input;
  EXPECT_EQ(BatchOutputPath("x/SONG.MOD", "o/", OutputFormat::kFlac), "o/SONG.flac");
}

}  // namespace
