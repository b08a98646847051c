// What each kind of run prints: the classic console with --classic (and
// without options), the listener's console by default, -v and -q, --info,
// the repeats; and the progress line on a terminal for file output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/CommandLineHarness.h"

namespace {

using commandline::ExampleSong;
using program::kBanner;
using program::kFarewell;
using program::WithoutClockLines;
using qavtest::ProgramRun;

const char kUsage[] = "Usage: redevurur [OPTION]... MODULE...  (redevurur --help lists the options)\n";

class ListenerConsoleTest : public commandline::CommandLineTest {
 protected:
  void SetUp() override {
    Write("SONG.MOD", ExampleSong("MOD"));
    Write("SONG.S3M", ExampleSong("S3M"));
    Write("song.xm", ExampleSong("XM"));
  }
};

// The classic rules' lines for the example MOD, between the banner and the
// statistics: orders 0 and 2 play the pattern whose effects they skip.
const std::string kUnsupported =
    "Unsupported Protracker effect #7, data 52\n"
    "Unsupported effect 14 command variation 9.\n"
    "Unsupported effect 14 command variation 12.\n"
    "Unsupported effect 14 command variation 1.\n"
    "Unsupported effect 14 command variation 2.\n"
    "Unsupported effect 14 command variation 6.\n"
    "Unsupported effect 14 command variation 6.\n";
const std::string kClassicModLines = "Loading file 'SONG.MOD'\n"
                                     "Parsing original data and converting to QAV...\n"
                                     "Processing order [0/4]\n" +
                                     kUnsupported + "Processing order [1/4]\nProcessing order [2/4]\n" + kUnsupported +
                                     "Processing order [3/4]\n<clock>\nGenerated 10 seconds of music\n<clock>\n";

// The listener's block for each example song, as the tracker rules read it.
const std::string kModBlock =
    "File: SONG.MOD\nFormat: MOD, signature M.K.\nTracker: ProTracker\nTitle: example\nChannels: 4\n"
    "Duration: 0:04.400\n";
const std::string kS3MBlock =
    "File: SONG.S3M\nFormat: S3M\nTracker: Scream Tracker 3.20\nTitle: example\nChannels: 4\nDuration: 0:06.484\n";
const std::string kXMBlock =
    "File: song.xm\nFormat: XM\nTracker: FastTracker v2.00\nTitle: example\nChannels: 4\nDuration: 0:17.280\n";
const std::string kRaw = "raw PCM (signed 16-bit little-endian), 44100 Hz, mono";
const std::string kModRules = "Rules: tracker (ProTracker 2.3)\n";
const std::string kRepeatOnly = "--repeat -1 goes with --play, or with --max-seconds to bound what is written";

TEST_F(ListenerConsoleTest, EachRunPrintsItsConsole) {
  const struct {
    const char *args;
    int status;
    std::string out, err;  // standard output without its clock lines, unless the audio is there
    bool audioOnStdout = false;
  } cases[] = {
      // The option-less program and --classic: the classic console.
      {"SONG.MOD", 0, kBanner + kClassicModLines + kFarewell, ""},
      {"--classic SONG.MOD", 0, kBanner + kClassicModLines + kFarewell, ""},
      {"--classic -o x.raw SONG.MOD", 0, kBanner + kClassicModLines + "Wrote 'x.raw': " + kRaw + "\n", ""},
      {"--classic -o - SONG.MOD", 0, "", WithoutClockLines(kBanner + kClassicModLines) +
                                             "Wrote standard output: " + kRaw + "\n", true},
      {"--classic --format raw -o out/ SONG.MOD", 0,
       kBanner + kClassicModLines + "Wrote 'out/SONG.raw': " + kRaw + "\n1 converted, 0 failed\n", ""},
      {"--classic -q -o x.raw SONG.MOD", 0, "", ""},
      {"--classic -q -o x.raw song.xm", 1, "", "Nothing rendered: 'song.xm' is an XM file, which is described but not played\n"},
      // The default with options: the tracker rules and the listener's console.
      {"-o x.raw SONG.MOD", 0, kModBlock + "Wrote 'x.raw': " + kRaw + ", 0:04.400\n" + kModRules, ""},
      {"--tracker -o x.raw SONG.MOD", 0, kModBlock + "Wrote 'x.raw': " + kRaw + ", 0:04.400\n" + kModRules, ""},
      {"--rate 44100 SONG.MOD", 0, kModBlock + "Wrote 'QAVOUT.RAW': " + kRaw + ", 0:04.400\n" + kModRules, ""},
      {"-o - SONG.S3M", 0, "",
       kS3MBlock + "Wrote standard output: " + kRaw + ", 0:06.484\nRules: tracker (Scream Tracker 3.21)\n", true},
      {"--format raw -o out/ SONG.MOD song.xm", 0,
       kModBlock + "Wrote 'out/SONG.raw': " + kRaw + ", 0:04.400\n" + kModRules + kXMBlock + "Wrote 'out/song.raw': " +
           kRaw + ", 0:17.280\nRules: tracker (FastTracker 2)\n2 converted, 0 failed\n",
       ""},
      {"-o x.raw song.xm", 0, kXMBlock + "Wrote 'x.raw': " + kRaw + ", 0:17.280\nRules: tracker (FastTracker 2)\n", ""},
      {"-v -o x.raw SONG.MOD", 0,
       "Parsing original data and converting to QAV...\n" + kModBlock + "Wrote 'x.raw': " + kRaw + ", 0:04.400\n" +
           kModRules,
       ""},
      {"-q -o x.raw SONG.MOD", 0, "", ""},
      {"-q -o x.raw MISSING.MOD", 1, "", "Error: cannot read module 'MISSING.MOD': No such file or directory\n"},
      // A second pass from where the song loops back to (order 1), and a limit said in the singular.
      {"--repeat 1 -o x.raw SONG.MOD", 0, kModBlock + "Wrote 'x.raw': " + kRaw + ", 0:06.760\n" + kModRules, ""},
      {"--max-seconds 1 -o x.raw SONG.MOD", 0,
       "File: SONG.MOD\nFormat: MOD, signature M.K.\nTracker: ProTracker\nTitle: example\nChannels: 4\n"
       "Duration: 0:00.980\nStopped at 1 second, as --max-seconds asked\nWrote 'x.raw': " + kRaw + ", 0:00.980\n" +
           kModRules,
       ""},
      {"--info song.xm", 0,
       "File: song.xm\nFormat: XM\nTracker: FastTracker v2.00\nTitle: example\nChannels: 4\nOrders: 3\nPatterns: 2\n"
       "Samples: 4\n  1 saw\n  2 empty\n  3 square\n  4 short\nInstruments: 3\n  1 three\n  2 none\n  3 one\n"
       "Rules: tracker (FastTracker 2)\nDuration: 0:17.280\n",
       ""},
      // Refused before anything is read or written.
      {"--repeat -1 -o x.raw SONG.MOD", 2, "", std::string("redevurur: ") + kRepeatOnly + "\n" + kUsage},
      {"--repeat -1 SONG.MOD", 2, "", std::string("redevurur: ") + kRepeatOnly + "\n" + kUsage},
      {"-o x.M4A SONG.MOD", 2, "",
       "redevurur: cannot write 'x.M4A': .M4A is an audio format this program does not write (it writes .wav, "
       ".flac, .ogg and .mp3, and raw PCM under .raw, .pcm or any other name)\n" + std::string(kUsage)},
  };
  for (const auto &c : cases) {
    const ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    if (!c.audioOnStdout) {
      EXPECT_EQ(WithoutClockLines(run.out), c.out) << c.args;
    }
    EXPECT_EQ(WithoutClockLines(run.err), c.err) << c.args;
  }
}

// A folder made for a run that writes nothing into it is gone again; one
// that was there before, or that got a file, stays.
TEST_F(ListenerConsoleTest, AFolderMadeForNothingIsRemoved) {
  ProgramRun run = Program("-o new/deeper/ MISSING.MOD OTHER.MOD");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "0 converted, 2 failed\n");
  EXPECT_FALSE(Exists("new"));

  ASSERT_EQ(mkdir(Path("kept").c_str(), 0755), 0);
  run = Program("-q -o kept/inner/ MISSING.MOD");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Exists("kept"));
  EXPECT_FALSE(Exists("kept/inner"));

  run = Program("-q --format raw -o made/ MISSING.MOD SONG.MOD");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Listing("made"), std::set<std::string>{"SONG.raw"});
}

// The segments of the progress line drawn on a terminal screen: the text
// between each carriage return and the erase that ends it.
std::vector<std::string> DrawnLines(const std::string &screen) {
  std::vector<std::string> lines;
  for (size_t at = screen.find('\r'); at != std::string::npos; at = screen.find('\r', at + 1)) {
    const size_t end = screen.find("\033[K", at);
    if (end == std::string::npos) break;
    if (end > at + 1) lines.push_back(screen.substr(at + 1, end - at - 1));
  }
  return lines;
}

// On a terminal the progress line shows for file output too, cut to the
// terminal's width, and is cleared before the closing lines.
TEST_F(ListenerConsoleTest, TheProgressLineShowsForFilesAndParallelJobsCutToTheWidth) {
  Write("LONG.MOD", commandline::LongSong());
  const struct {
    std::vector<std::string> args;
    unsigned short columns;
    const char *drawn;  // how every line drawn begins
  } cases[] = {
      {{"--max-seconds", "900", "-o", "x.raw", "LONG.MOD"}, 200, "Order "},
      {{"--max-seconds", "900", "-o", "x.raw", "LONG.MOD"}, 30, "Order "},
      // The song the console waits for, the first, while both are rendered.
      {{"--max-seconds", "900", "-j", "2", "--format", "raw", "-o", "out/", "LONG.MOD", "SONG.MOD"}, 30, "[1/2] Order "},
  };
  for (const auto &c : cases) {
    std::unique_ptr<commandline::TerminalRun> run = StartOnTerminal(c.args, c.columns);
    ASSERT_TRUE(run->Started());
    EXPECT_EQ(run->Finish(std::chrono::milliseconds(20000)), 0) << run->Screen();
    const std::vector<std::string> drawn = DrawnLines(run->Screen());
    ASSERT_FALSE(drawn.empty()) << c.columns << " columns: no progress line in\n" << run->Screen();
    for (const std::string &line : drawn) {
      EXPECT_EQ(line.rfind(c.drawn, 0), 0u) << line;
      EXPECT_LT(line.size(), size_t(c.columns)) << "wider than the terminal: " << line;
    }
    if (c.columns == 200) {
      EXPECT_NE(drawn.back().find(" / 14:59"), std::string::npos) << drawn.back();  // the limit cuts a tick short
    }
    const std::string out = Read("stdout.txt");
    EXPECT_NE(out.find("Wrote '"), std::string::npos) << out;
    EXPECT_EQ(out.find('\r'), std::string::npos) << "the progress line reached standard output";
  }
  // Off a terminal there is none.
  const ProgramRun run = Program("--max-seconds 60 -o x.raw LONG.MOD");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

}  // namespace
