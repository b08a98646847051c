// The options: what each wrong command line is told, standard output as the
// audio stream, quiet runs, the render limit, and loading by content.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/CommandLineHarness.h"

namespace {

using commandline::ExampleSong;
using program::kBanner;
using program::WithoutClockLines;
using qavtest::ProgramRun;

// Runs the built program with different command lines in a scratch directory and checks its exit
// status, its two console streams and the files it leaves. A test usually writes a song, calls
// Program with the arguments, then reads the output file back. Reference audio comes from
// ClassicRender, which renders the same bytes without options in a directory of its own, so it
// cannot disturb the test's QAVOUT.RAW. Where a run may hang or its reader goes away, Start and
// Wait replace Program, and the console text is then read from stdout.txt and stderr.txt. Status 2
// answers a wrong command line, and status 1 a module that cannot be rendered.
class CommandLineTest : public commandline::CommandLineTest {};

// Compared character for character as the last line of standard error after an option error, so
// the double space and the newline count.
const char kUsage[] = "Usage: redevurur [OPTION]... MODULE...  (redevurur --help lists the options)\n";

// Each row is a run of its own that must stop at its option error. The rows also fix how values
// are taken: after -o and -j a following word such as "--play" or "-3" is not a value, while
// --gain and --repeat do take "-48.01" and "-2" and then judge the number. --interpolation and
// --gain even take "SONG.MOD" as their value.
TEST_F(CommandLineTest, OptionErrorsNameTheProblemAndWriteNothing) {
  // `error` is only the middle of the expected text: the check puts "redevurur: " before it, and a
  // newline and kUsage after it.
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
      {"-q SONG.MOD OTHER.MOD", "2 modules given: several modules need -o DIR/ (or --play, a playlist, or --info)"},
      {"-o one.wav SONG.MOD OTHER.MOD",
       "2 modules given: several modules need -o DIR/ (or --play, a playlist, or --info)"},
      {"--play -o out.wav SONG.MOD", "--play and --output cannot be used together"},
      {"--format flac -o one.wav SONG.MOD", "--format goes with -o DIR/; a single output's extension chooses its format"},
      {"-q -", "'-' is not a module: modules are read from files, not from standard input"},
      {"--rate 7999 SONG.MOD", "--rate wants a whole number of Hz from 8000 to 192000, not '7999'"},
      {"--rate 192001 SONG.MOD", "--rate wants a whole number of Hz from 8000 to 192000, not '192001'"},
      {"--rate 44.1k SONG.MOD", "--rate wants a whole number of Hz from 8000 to 192000, not '44.1k'"},
      {"--stereo=101 SONG.MOD", "--stereo wants a separation in percent from 0 to 100, not '101'"},
      {"--stereo=-5 SONG.MOD", "--stereo wants a separation in percent from 0 to 100, not '-5'"},
      {"--stereo= SONG.MOD", "option '--stereo=' needs a value after the '='"},
      {"--stereo 50 SONG.MOD", "option '--stereo' takes its value as '--stereo=50'"},
      {"-q --stereo 0 -o out/ SONG.MOD", "option '--stereo' takes its value as '--stereo=0'"},
      {"--interpolation spline SONG.MOD", "unknown --interpolation 'spline' (nearest, linear, cubic or sinc)"},
      {"--interpolation SONG.MOD", "unknown --interpolation 'SONG.MOD' (nearest, linear, cubic or sinc)"},
      {"--classic --interpolation sinc SONG.MOD", "--interpolation sinc goes with the tracker rules, not --classic"},
      {"--precise=1 SONG.MOD", "option '--precise' takes no value"},
      {"--tracker=1 SONG.MOD", "option '--tracker' takes no value"},
      {"--gain 12.5 SONG.MOD", "--gain wants decibels from -48 to 12, not '12.5'"},
      {"--gain -48.01 SONG.MOD", "--gain wants decibels from -48 to 12, not '-48.01'"},
      {"--gain loud SONG.MOD", "--gain wants decibels from -48 to 12, not 'loud'"},
      {"--gain SONG.MOD", "--gain wants decibels from -48 to 12, not 'SONG.MOD'"},
      {"--repeat -2 --play SONG.MOD",
       "--repeat wants the passes after the first, a whole number from 0 (-1: for ever), not '-2'"},
      {"--repeat 1x --play SONG.MOD",
       "--repeat wants the passes after the first, a whole number from 0 (-1: for ever), not '1x'"},
      {"--repeat -1 SONG.MOD", "--repeat -1 goes with --play, or with --max-seconds to bound what is written"},
      {"--repeat -1 -o out.wav SONG.MOD",
       "--repeat -1 goes with --play, or with --max-seconds to bound what is written"},
      {"--classic --repeat -1 -o out/ SONG.MOD OTHER.MOD",
       "--repeat -1 goes with --play, or with --max-seconds to bound what is written"},
      {"-q -v SONG.MOD", "--quiet and --verbose cannot be used together"},
      {"--classic=1 SONG.MOD", "option '--classic' takes no value"},
      {"--start -3 SONG.MOD", "option '--start' needs a value"},
      {"--start 1:5 SONG.MOD", "--start wants a time in seconds or as M:SS[.mmm], not '1:5'"},
      {"--start 1:60 SONG.MOD", "--start wants a time in seconds or as M:SS[.mmm], not '1:60'"},
      {"--start 1m SONG.MOD", "--start wants a time in seconds or as M:SS[.mmm], not '1m'"},
      {"--start :30 SONG.MOD", "--start wants a time in seconds or as M:SS[.mmm], not ':30'"},
      {"--start-order 1: SONG.MOD", "--start-order wants ORDER or ORDER:ROW, whole numbers counted from 0, not '1:'"},
      {"--start-order x SONG.MOD", "--start-order wants ORDER or ORDER:ROW, whole numbers counted from 0, not 'x'"},
      {"--start-order 1:2:3 SONG.MOD",
       "--start-order wants ORDER or ORDER:ROW, whole numbers counted from 0, not '1:2:3'"},
      {"--start 3 --start-order 1 SONG.MOD", "--start and --start-order cannot be used together"},
      {"--info --play SONG.MOD", "--info only prints what each module is: it goes with neither --play nor --output"},
      {"--info -o out.raw SONG.MOD",
       "--info only prints what each module is: it goes with neither --play nor --output"},
  };
  // Both modules exist and hold a real song, so a complaint can only come from the options and not
  // from a missing file.
  Write("SONG.MOD", ExampleSong("MOD"));
  Write("OTHER.MOD", ExampleSong("MOD"));
  // Taken after the two writes and compared after every row, so a stray output file is reported
  // first at the row that made it.
  const auto before = Listing();
  for (const auto &c : cases) {
    const ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    // Equality on the whole stream: a banner, a second complaint or a progress line would fail the
    // row as well.
    EXPECT_EQ(run.err, std::string("redevurur: ") + c.error + "\n" + kUsage) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(Listing(), before) << c.args;
  }
}

TEST_F(CommandLineTest, HelpAndVersionPrintAndWriteNothing) {
  ProgramRun help = Program("--help SONG.MOD OTHER.MOD");  // wins over what else is given
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can only match at the very start, so a result of 0 means "begins with".
  // The same idiom is used for the version and for the console lines further down.
  EXPECT_EQ(help.out.rfind("Usage: redevurur [OPTION]... MODULE...\n", 0), 0u) << help.out;
  for (const char *option : {"--output", "--format", "--jobs", "--play", "--detect", "--max-seconds", "--quiet",
                             "--rate", "--stereo", "--interpolation", "--precise", "--tracker", "--info", "--repeat",
                             "--start", "--start-order", "--gain", "--classic", "--verbose"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  EXPECT_EQ(help.err, "");

  ProgramRun version = Program("--version");
  EXPECT_EQ(version.status, 0);
  // The expected number comes from the library the test is linked with, so a new version needs no
  // edit here. The space after it keeps a longer version string from matching.
  EXPECT_EQ(version.out.rfind(std::string("redevurur ") + qav_version_string() + " ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
  // SONG.MOD and OTHER.MOD were never written in this test, so the empty listing also shows that
  // --help succeeds without the modules it is given.
  EXPECT_TRUE(Listing().empty());
}

TEST_F(CommandLineTest, DashOutputPutsTheAudioOnStdoutAndTheLinesOnStderr) {
  const commandline::Bytes song = ExampleSong("MOD");
  Write("SONG.MOD", song);
  ProgramRun run = Program("--classic -o - SONG.MOD");
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole stream has to equal the reference render, so a single console line slipping onto
  // standard output would break it.
  EXPECT_EQ(run.out, ClassicRender("SONG.MOD", song));
  // Lines that vary with the clock reach the checks as "<clock>", which lets the expected text
  // below be fixed.
  const std::string lines = WithoutClockLines(run.err);
  EXPECT_EQ(lines.rfind(std::string(kBanner) + "Loading file 'SONG.MOD'\nParsing original data", 0), 0u) << lines;
  EXPECT_NE(lines.find("Processing order [0/4]\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("<clock>\nWrote standard output: raw PCM (signed 16-bit little-endian), 44100 Hz, mono\n"),
            std::string::npos)
      << lines;
  // Naming an output replaces the default file; it does not add a second one.
  EXPECT_FALSE(Exists("QAVOUT.RAW"));
}

TEST_F(CommandLineTest, QuietRunsPrintOnlyErrors) {
  const commandline::Bytes song = ExampleSong("S3M");
  Write("SONG.S3M", song);
  ProgramRun written = Program("--classic -q -o song.pcm SONG.S3M");
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  EXPECT_EQ(written.err, "");
  EXPECT_EQ(Read("song.pcm"), ClassicRender("SONG.S3M", song));  // an unknown extension is raw

  ProgramRun classic = Program("--classic --quiet SONG.S3M");  // still QAVOUT.RAW without -o
  EXPECT_EQ(classic.status, 0);
  EXPECT_EQ(classic.out, "");
  // song.pcm was shown above to equal the classic render, so it serves as the reference here. This
  // check therefore depends on the first run of the test.
  EXPECT_EQ(Read("QAVOUT.RAW"), Read("song.pcm"));

  // The command line itself is correct, so the status is 1 and no usage line follows. Quiet leaves
  // the error on standard error but no banner before it.
  ProgramRun failed = Program("-q MISSING.S3M");
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Error: cannot read module 'MISSING.S3M': No such file or directory\n");
}

// The limit is not met to the sample: the song ends after the last whole tick that fits. The
// closing lines differ for that reason, one quoting the 1.3 that was asked for and the other the
// rendered 1.25 seconds as 1.
TEST_F(CommandLineTest, MaxSecondsCutsTheSongAtTheTickBeforeTheLimit) {
  Write("LONG.MOD", commandline::LongSong());
  ProgramRun run = Program("--classic --max-seconds 1.3 -o long.raw LONG.MOD");
  EXPECT_EQ(run.status, 0) << run.err;
  // Reaching the limit is a normal end: status 0, with the notice on standard output and nothing
  // on standard error.
  EXPECT_EQ(run.err, "");
  // A tick is 3675 samples at 44100 Hz. 15 ticks make 55125 samples, below the 57330 of 1.3
  // seconds, and a 16th would make 58800. At two bytes per mono sample the file has 110250 bytes.
  EXPECT_EQ(Read("long.raw").size(), 15u * 3675 * 2);  // 15 ticks of 1/12 s fit in 1.3 s, 16 do not
  EXPECT_NE(run.out.find("Stopped at 1.3 seconds, as --max-seconds asked\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Generated 1 seconds of music\n"), std::string::npos) << run.out;
}

// "--stereo" alone takes the rules' own separation: under the tracker rules
// a MOD's libopenmpt-like 50%, and --stereo=100 the Amiga's hard pans.
TEST_F(CommandLineTest, StereoAloneTakesTheRulesOwnSeparation) {
  Write("SONG.MOD", ExampleSong("MOD"));
  // The three runs differ only in the separation and the output name, so a difference between the
  // files can only come from the separation.
  for (const char *args : {"--tracker --stereo -o alone.raw SONG.MOD", "--tracker --stereo=50 -o half.raw SONG.MOD",
                           "--tracker --stereo=100 -o hard.raw SONG.MOD"}) {
    const ProgramRun run = Program(args);
    ASSERT_EQ(run.status, 0) << args << ": " << run.err;
  }
  // Two empty results would also compare equal, so the audio has to be there before the comparison
  // means anything.
  ASSERT_FALSE(Read("alone.raw").empty());
  EXPECT_EQ(Read("alone.raw"), Read("half.raw"));
  // Without this, the equality above would also hold if the value of --stereo were ignored.
  EXPECT_NE(Read("alone.raw"), Read("hard.raw"));
}

// The listening settings reach the output: stereo at separation 0 is the
// classic render on both sides, a WAV gets two channels, and the rate sets
// the length and the file's header.
TEST_F(CommandLineTest, ListeningSettingsShapeTheOutput) {
  const commandline::Bytes song = ExampleSong("MOD");
  Write("SONG.MOD", song);
  const std::string mono = ClassicRender("SONG.MOD", song);

  ProgramRun middle = Program("--classic --stereo=0 -o middle.raw SONG.MOD");
  ASSERT_EQ(middle.status, 0) << middle.err;
  const std::string both = Read("middle.raw");
  // An assertion, because the loop below cuts the data into frames of four bytes and relies on the
  // length: mono is a whole number of two-byte samples, so twice that divides by four.
  ASSERT_EQ(both.size(), 2 * mono.size());
  std::string left, right;
  // A stereo frame is the left 16-bit sample followed by the right one: bytes 0 and 1 go to
  // `left`, 2 and 3 to `right`, and the next frame starts at 4.
  for (size_t i = 0; i < both.size(); i += 4) {
    left += both.substr(i, 2);
    right += both.substr(i + 2, 2);
  }
  EXPECT_EQ(left, mono);
  EXPECT_EQ(right, mono);

#ifdef QAV_WITH_SNDFILE  // without libsndfile, the output-format tests check the refusal
  ProgramRun wav = Program("--classic --stereo --rate 22050 --interpolation cubic --precise -o song.wav SONG.MOD");
  ASSERT_EQ(wav.status, 0) << wav.err;
  EXPECT_NE(wav.out.find("Wrote 'song.wav': WAV (16-bit PCM), 22050 Hz, stereo\n"), std::string::npos) << wav.out;
  // A plain PCM WAV header takes 44 bytes: 12 for RIFF, 24 for the format chunk and 8 to open the
  // data chunk. The size check below counts everything after it as audio.
  const std::string header = Read("song.wav").substr(0, 44);
  // Has to hold before `le` indexes into the header, which it does without a bounds check.
  ASSERT_EQ(header.size(), 44u);
  // Reads a little-endian number from its highest byte down. The rate 22050 is 0x5622, stored as
  // 22 56 00 00, so v goes 0, 0, 0x56, 0x5622.
  const auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--) v = v << 8 | uint8_t(header[at + size_t(k)]);
    return v;
  };
  EXPECT_EQ(le(22, 2), 2u);      // channels
  EXPECT_EQ(le(24, 4), 22050u);  // sample rate
  // Half the rate and twice the channels: the same number of bytes.
  EXPECT_EQ(Read("song.wav").size() - 44, mono.size());
#endif

  // --stereo takes a value only after "=", so the word that follows it here is the module.
  ProgramRun stereo = Program("--classic --stereo SONG.MOD");  // QAVOUT.RAW, with a closing notice to match
  ASSERT_EQ(stereo.status, 0) << stereo.err;
  EXPECT_EQ(Read("QAVOUT.RAW").size(), 2 * mono.size());
  EXPECT_NE(stereo.out.find("editor with the settings of 44100Hz, 16 bits, stereo, signed audio.\n"),
            std::string::npos)
      << stereo.out;

  ProgramRun raw = Program("--classic --rate 22050 SONG.MOD");  // still QAVOUT.RAW without -o
  ASSERT_EQ(raw.status, 0) << raw.err;
  // The stereo run has just left twice the mono size in this same file, so a file that was not
  // replaced would be four times too long.
  EXPECT_EQ(Read("QAVOUT.RAW").size(), mono.size() / 2);
  EXPECT_NE(raw.out.find("editor with the settings of 22050Hz, 16 bits, mono, signed audio.\n"), std::string::npos)
      << raw.out;
}

// XM is left out of the loop because it is recognised but not played; it gets its own check at the
// end.
TEST_F(CommandLineTest, DetectLoadsLowerCaseAndExtensionlessNames) {
  for (const char *format : {"MOD", "S3M", "669", "MTM", "PLM"}) {
    const commandline::Bytes song = ExampleSong(format);
    // The reference is made under the upper-case name, which the option-less program recognises by
    // its extension.
    const std::string expected = ClassicRender(std::string("SONG.") + format, song);
    std::string lower = format;
    for (char &c : lower) c = char(std::tolower(c));
    // For MOD these are "song.mod", "mod.song" and "song". The shortest has four characters, so
    // comparing the last three stays in range.
    for (const std::string &name : {"song." + lower, lower + ".song", std::string("song")}) {
      Write(name, song);
      // Digits have no case: "song.669" is chosen by its name already.
      const bool nameSelects = name.compare(name.size() - 3, 3, format) == 0;
      ProgramRun byName = Program("'" + name + "'");
      EXPECT_EQ(byName.status, nameSelects ? 0 : 1) << name;
      if (!nameSelects) {
        // The refusal has to point to --detect, the option that makes the same file load in the
        // next run.
        EXPECT_NE(byName.err.find("\n(--detect chooses the loader by the file's content instead)\n"),
                  std::string::npos)
            << name << ": " << byName.err;
      }
      ProgramRun detected = Program("--classic --detect -o out.raw '" + name + "'");
      EXPECT_EQ(detected.status, 0) << name << ": " << detected.err;
      // out.raw is reused for every name, and each run has to give the same audio whatever the
      // file is called.
      EXPECT_EQ(Read("out.raw"), expected) << name;
    }
  }
  Write("song.xm", ExampleSong("XM"));
  ProgramRun xm = Program("--classic --detect song.xm");
  EXPECT_EQ(xm.status, 1);
  EXPECT_EQ(xm.err, "Nothing rendered: 'song.xm' is an XM file, which is described but not played\n");
  // 2000 bytes of one value, so the refusal is about unrecognised content and not about an empty
  // file.
  Write("noise", std::vector<uint8_t>(2000, 0x55));
  ProgramRun noise = Program("--detect noise");
  EXPECT_EQ(noise.status, 1);
  EXPECT_EQ(noise.err, "Nothing rendered: the content of 'noise' is not a module format this program recognises\n");
}

// With options, what is not a module file is refused before anything
// reads it: a device never ends, a FIFO may never be written, and an
// empty file holds no song. The option-less program reads what it is given.
TEST_F(CommandLineTest, InputsThatAreNoModuleFilesAreRefusedBeforeReading) {
  // The link gives the device a name with a module extension, so the name alone would select a
  // loader. The error has to tell what the link leads to.
  ASSERT_EQ(symlink("/dev/zero", Path("ZERO.MOD").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("FIFO.S3M").c_str(), 0644), 0);  // nobody writes it: reading it would wait for ever
  Write("EMPTY.MOD", {});
  ASSERT_EQ(mkdir(Path("out").c_str(), 0755), 0);
  const std::string device = "Error: cannot read module 'ZERO.MOD': it is a character device, not a file\n";
  const std::string fifo = "Error: cannot read module 'FIFO.S3M': it is a FIFO (named pipe), not a file\n";
  const std::string empty = "Nothing rendered: 'EMPTY.MOD' is empty\n";
  // `error` and `out` are the complete expected contents of the two streams. In the row with three
  // modules the errors follow the order of the arguments, and the closing count is printed in
  // spite of -q.
  const struct {
    std::vector<std::string> args;
    std::string error, out;
  } cases[] = {
      {{"-o", "out.raw", "ZERO.MOD"}, device, ""},
      {{"--classic", "-o", "out.raw", "ZERO.MOD"}, device, std::string(kBanner) + "Loading file 'ZERO.MOD'\n"},
      {{"-q", "ZERO.MOD"}, device, ""},
      {{"--detect", "-q", "FIFO.S3M"}, fifo, ""},
      {{"-q", "-o", "-", "FIFO.S3M"}, fifo, ""},
      {{"-q", "--format", "raw", "-o", "out", "ZERO.MOD", "FIFO.S3M", "EMPTY.MOD"}, device + fifo + empty,
       "0 converted, 3 failed\n"},
      {{"-o", "out.raw", "EMPTY.MOD"}, empty, ""},
      {{"--classic", "--rate", "22050", "EMPTY.MOD"}, empty, std::string(kBanner) + "Loading file 'EMPTY.MOD'\n"},
  };
  const auto before = Listing();
  for (const auto &c : cases) {
    std::string line;
    for (const std::string &arg : c.args) line += arg + " ";
    // Started without waiting, because a run that did open the FIFO or the device might not end by
    // itself; Wait kills it at the limit.
    const pid_t pid = Start(c.args);
    ASSERT_GT(pid, 0);
    const int status = Wait(pid, std::chrono::milliseconds(2000));  // not the seconds 1 GiB of zeros takes
    // After a timeout Wait returns -1, which WIFEXITED does not count as an exit, so a killed run
    // fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << line << "status " << status;
    // Start truncates both capture files, so they hold this case's text only.
    EXPECT_EQ(Read("stderr.txt"), c.error) << line;
    EXPECT_EQ(Read("stdout.txt"), c.out) << line;
    EXPECT_EQ(Listing(), before) << line;
    // Listing does not descend into folders, so a file written into out/ would escape the
    // comparison above.
    EXPECT_TRUE(Listing("out").empty()) << line;
  }

  // The plain mode renders an empty MOD: no music, and no refusal.
  ProgramRun classic = Program("EMPTY.MOD");
  EXPECT_EQ(classic.status, 0) << classic.err;
  EXPECT_NE(classic.out.find("Generated 0 seconds of music\n"), std::string::npos) << classic.out;
  // Asked first, so that the empty read below speaks for a file that was made and holds no bytes.
  EXPECT_TRUE(Exists("QAVOUT.RAW"));
  EXPECT_EQ(Read("QAVOUT.RAW"), "");
}

// "-o - | head -c 1000": once the reader has gone, the program stops
// without another word, as a tool that SIGPIPE ends does, with status 141
// when it was started with SIGPIPE ignored.
TEST_F(CommandLineTest, AReaderThatGoesAwayEndsTheProgramQuietly) {
  // The song has to be far longer than the reader's 1000 bytes and what a pipe can buffer, so that
  // the program is still writing when the reader leaves.
  Write("LONG.MOD", commandline::LongSong());
  for (const bool ignored : {false, true}) {
    int pipeEnds[2];
    // Were a read end left open in the program, its writes would never fail after the test closes
    // its own. The write end survives the exec because Start duplicates it onto descriptor 1, and
    // dup2 does not copy the close-on-exec flag.
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);  // the program holds no read end of its own
    // An ignored signal stays ignored across exec. In the second round a write to the closed pipe
    // therefore fails with an error instead of ending the program.
    const pid_t pid = Start({"-o", "-", "LONG.MOD"}, ignored ? std::vector<int>{SIGPIPE} : std::vector<int>{},
                            pipeEnds[1]);
    ASSERT_GT(pid, 0);
    // With the test's own write end closed, a program that ends early gives end of file below
    // instead of a read that blocks for ever.
    close(pipeEnds[1]);
    char head[1000];
    size_t got = 0;
    // One read of a pipe may return less than was asked for, so the bytes are collected until 1000
    // are there or the stream ends.
    while (got < sizeof head) {
      const ssize_t n = read(pipeEnds[0], head + got, sizeof head - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    EXPECT_EQ(got, sizeof head);
    // This closes the last read end, and the program's next write meets a pipe without a reader.
    close(pipeEnds[0]);
    const int status = Wait(pid, std::chrono::milliseconds(5000));
    // Either form counts as a SIGPIPE end: death by the signal itself, or an exit with 128 + 13 =
    // 141, which is how a shell reports it.
    const bool asSigpipe = (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
                           (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE);
    EXPECT_TRUE(asSigpipe) << "SIGPIPE ignored: " << ignored << ", status " << status;
    if (ignored) {
      // With the signal ignored it cannot be what ended the program, so only the exit status is
      // accepted.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGPIPE) << status;
    }
    const std::string err = Read("stderr.txt");
    // Standard error need not be empty, since the console lines go there with "-o -". It may only
    // hold no complaint and no claim of a finished render.
    for (const char *unsaid : {"Error", "Broken pipe", "Generated", "Wrote"})
      EXPECT_EQ(err.find(unsaid), std::string::npos) << unsaid << " in: " << err;
  }
}

}  // namespace
