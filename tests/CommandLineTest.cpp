// The options: what each wrong command line is told, standard output as the
// audio stream, quiet runs, the render limit, and loading by content.
#include <gtest/gtest.h>

#include <string>

#include "qav/qav.h"
#include "tests/CommandLineHarness.h"

namespace {

using commandline::ExampleSong;
using program::kBanner;
using program::WithoutClockLines;
using qavtest::ProgramRun;

class CommandLineTest : public commandline::CommandLineTest {};

const char kUsage[] = "Usage: redevurur [OPTION]... MODULE...  (redevurur --help lists the options)\n";

TEST_F(CommandLineTest, OptionErrorsNameTheProblemAndWriteNothing) {
  const struct {
    const char *args, *error;
  } cases[] = {
      {"--bogus SONG.MOD", "unknown option '--bogus'"},
      {"-x SONG.MOD", "unknown option '-x'"},
      {"-qx SONG.MOD", "unknown option '-x'"},
      {"SONG.MOD -o", "option '-o' needs a value"},
      {"SONG.MOD --output", "option '--output' needs a value"},
      {"-o --play SONG.MOD", "option '-o' needs a value"},
      {"--output= SONG.MOD", "option '--output' needs a path, not an empty one"},
      {"--play=yes SONG.MOD", "option '--play' takes no value"},
      {"--jobs 0 -o out/ SONG.MOD", "--jobs wants a whole number from 1 to 4096, not '0'"},
      {"-j -3 -o out/ SONG.MOD", "option '-j' needs a value"},
      {"-j2x -o out/ SONG.MOD", "--jobs wants a whole number from 1 to 4096, not '2x'"},
      {"--format wma -o out/ SONG.MOD", "unknown --format 'wma' (raw, wav, flac, ogg or mp3)"},
      {"--format WAV -o out/ SONG.MOD", "unknown --format 'WAV' (raw, wav, flac, ogg or mp3)"},
      {"--max-seconds 0 SONG.MOD", "--max-seconds wants seconds above 0 and up to 65535, not '0'"},
      {"--max-seconds 70000 SONG.MOD", "--max-seconds wants seconds above 0 and up to 65535, not '70000'"},
      {"--max-seconds nan SONG.MOD", "--max-seconds wants seconds above 0 and up to 65535, not 'nan'"},
      {"-q", "no module given"},
      {"-q SONG.MOD OTHER.MOD", "2 modules given: several modules need -o DIR/"},
      {"-o one.wav SONG.MOD OTHER.MOD", "2 modules given: several modules need -o DIR/"},
      {"--play SONG.MOD OTHER.MOD", "2 modules given: several modules need -o DIR/"},
      {"--play -o out.wav SONG.MOD", "--play and --output cannot be used together"},
      {"--format flac -o one.wav SONG.MOD", "--format goes with -o DIR/; a single output's extension chooses its format"},
      {"-q -", "'-' is not a module: modules are read from files, not from standard input"},
  };
  Write("SONG.MOD", ExampleSong("MOD"));
  Write("OTHER.MOD", ExampleSong("MOD"));
  const auto before = Listing();
  for (const auto &c : cases) {
    const ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, std::string("redevurur: ") + c.error + "\n" + kUsage) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(Listing(), before) << c.args;
  }
}

TEST_F(CommandLineTest, HelpAndVersionPrintAndWriteNothing) {
  ProgramRun help = Program("--help SONG.MOD OTHER.MOD");  // wins over what else is given
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: redevurur [OPTION]... MODULE...\n", 0), 0u) << help.out;
  for (const char *option : {"--output", "--format", "--jobs", "--play", "--detect", "--max-seconds", "--quiet"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");

  ProgramRun version = Program("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind(std::string("redevurur ") + qav_version_string() + " ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(Listing().empty());
}

TEST_F(CommandLineTest, DashOutputPutsTheAudioOnStdoutAndTheLinesOnStderr) {
  const commandline::Bytes song = ExampleSong("MOD");
  Write("SONG.MOD", song);
  ProgramRun run = Program("-o - SONG.MOD");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, ClassicRender("SONG.MOD", song));
  const std::string lines = WithoutClockLines(run.err);
  EXPECT_EQ(lines.rfind(std::string(kBanner) + "Loading file 'SONG.MOD'\nParsing original data", 0), 0u) << lines;
  EXPECT_NE(lines.find("Processing order [0/4]\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<clock>\nWrote standard output: raw PCM (signed 16-bit little-endian), 44100 Hz, mono\n"),
            std::string::npos)
      << lines;
  EXPECT_FALSE(Exists("QAVOUT.RAW"));
}

TEST_F(CommandLineTest, QuietRunsPrintOnlyErrors) {
  const commandline::Bytes song = ExampleSong("S3M");
  Write("SONG.S3M", song);
  ProgramRun written = Program("-q -o song.pcm SONG.S3M");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(Read("song.pcm"), ClassicRender("SONG.S3M", song));  // an unknown extension is raw

  ProgramRun classic = Program("--quiet SONG.S3M");  // still QAVOUT.RAW without -o
  EXPECT_EQ(classic.status, 0);
  EXPECT_EQ(classic.out, "");
  EXPECT_EQ(Read("QAVOUT.RAW"), Read("song.pcm"));

  ProgramRun failed = Program("-q MISSING.S3M");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Error: cannot read module 'MISSING.S3M': No such file or directory\n");
}

TEST_F(CommandLineTest, MaxSecondsCutsTheSongAtTheTickBeforeTheLimit) {
  Write("LONG.MOD", commandline::LongSong());
  ProgramRun run = Program("--max-seconds 1.3 -o long.raw LONG.MOD");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Read("long.raw").size(), 15u * 3675 * 2);  // 15 ticks of 1/12 s fit in 1.3 s, 16 do not
  EXPECT_NE(run.out.find("Stopped at 1.3 seconds, as --max-seconds asked\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Generated 1 seconds of music\n"), std::string::npos) << run.out;
}

TEST_F(CommandLineTest, DetectLoadsLowerCaseAndExtensionlessNames) {
  for (const char *format : {"MOD", "S3M", "669", "MTM", "PLM"}) {
    const commandline::Bytes song = ExampleSong(format);
    const std::string expected = ClassicRender(std::string("SONG.") + format, song);
    std::string lower = format;
    for (char &c : lower) c = char(std::tolower(c));
    for (const std::string &name : {"song." + lower, lower + ".song", std::string("song")}) {
      Write(name, song);
      // Digits have no case: "song.669" is chosen by its name already.
      const bool nameSelects = name.compare(name.size() - 3, 3, format) == 0;
      ProgramRun byName = Program("'" + name + "'");
      EXPECT_EQ(byName.status, nameSelects ? 0 : 1) << name;
      if (!nameSelects) {
        EXPECT_NE(byName.err.find("\n(--detect chooses the loader by the file's content instead)\n"),
                  std::string::npos)
            << name << ": " << byName.err;
      }
      ProgramRun detected = Program("--detect -o out.raw '" + name + "'");
      EXPECT_EQ(detected.status, 0) << name << ": " << detected.err;
      EXPECT_EQ(Read("out.raw"), expected) << name;
    }
  }
  Write("song.xm", ExampleSong("XM"));
  ProgramRun xm = Program("--detect song.xm");
  EXPECT_EQ(xm.status, 1);
  EXPECT_EQ(xm.err, "Nothing rendered: 'song.xm' is an XM file, which is described but not played\n");
  Write("noise", std::vector<uint8_t>(2000, 0x55));
  ProgramRun noise = Program("--detect noise");
  EXPECT_EQ(noise.status, 1);
  EXPECT_EQ(noise.err, "Nothing rendered: the content of 'noise' is not a module format this program recognises\n");
}

}  // namespace
