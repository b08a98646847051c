// -o PATH: the format follows the extension, the samples are the program's,
// and an existing file survives a render that fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/ApiHarness.h"
#include "tests/CommandLineHarness.h"

#ifdef QAV_WITH_SNDFILE
#include <sndfile.h>
#endif

namespace {

using commandline::ExampleSong;
using qavtest::ProgramRun;

// Runs the program on example songs in a test folder and judges it by exit status, console text
// and the files it leaves. Good renders are held against a raw reference render, with encoded
// files read back through libsndfile first. Failures are provoked from outside: a broken module, a
// missing folder, a full device, or FileSizeLimit, which must be alive when the program starts
// because the child inherits the limit. The signal tests start the program without waiting, watch
// for a growing ".part" file, and only then send the signal, so the render is known to be under
// way.
class EncodedOutputTest : public commandline::CommandLineTest {};

// What a file holds once decoded. If the file cannot be opened, `opened` stays false and the rest
// stays zero or empty, so callers check `opened` first.
struct Decoded {
  bool opened = false;
  int format = 0, rate = 0, channels = 0;
  std::vector<int16_t> samples;
};

#ifdef QAV_WITH_SNDFILE
// Reads the whole file as 16-bit samples, whatever its encoding, so that one comparison serves all
// the formats.
Decoded Decode(const std::string &path) {
  Decoded decoded;
  SF_INFO info{};
  SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return decoded;
  decoded.opened = true;
  decoded.format = info.format;
  decoded.rate = info.samplerate;
  decoded.channels = info.channels;
  std::vector<int16_t> block(4096);
  // sf_read_short counts single samples, not frames, and returns 0 at the end, which ends the
  // loop. The last block is usually short, so only its first `got` samples are appended; the rest
  // of the buffer is left over from the read before.
  while (sf_count_t got = sf_read_short(file, block.data(), sf_count_t(block.size())))
    decoded.samples.insert(decoded.samples.end(), block.begin(), block.begin() + got);
  sf_close(file);
  return decoded;
}
#endif

TEST_F(EncodedOutputTest, EachExtensionWritesItsFormatWithTheProgramsSamples) {
  const commandline::Bytes song = ExampleSong("MOD");
  Write("SONG.MOD", song);
  const std::string raw = ClassicRender("SONG.MOD", song);
  const std::vector<int16_t> expected = apitest::Words(raw);
  const struct {
    const char *output;
    int format;        // libsndfile's major format; 0: raw
    bool lossless;
    size_t codecFrame;  // the most a lossy decoder may differ in length
  } cases[] = {
      {"out.raw", 0, true, 0},
      {"out.wav", 0x010000, true, 0},
      {"OUT.WAV", 0x010000, true, 0},
      {"out.flac", 0x170000, true, 0},
      {"out.ogg", 0x200000, false, 2048},
      {"out.Mp3", 0x230000, false, 1152},
  };
  for (const auto &c : cases) {
    ProgramRun run = Program(std::string("--classic -o ") + c.output + " SONG.MOD");
#ifndef QAV_WITH_SNDFILE
    if (c.format != 0) {
      EXPECT_EQ(run.status, 1) << c.output;
      EXPECT_NE(run.err.find("libsndfile1-dev"), std::string::npos) << run.err;
      EXPECT_FALSE(Exists(c.output)) << c.output;
      continue;
    }
#endif
    ASSERT_EQ(run.status, 0) << c.output << ": " << run.err;
    EXPECT_NE(run.out.find(std::string("Wrote '") + c.output + "': "), std::string::npos) << run.out;
    if (c.format == 0) {
      EXPECT_EQ(Read(c.output), raw);
      continue;
    }
#ifdef QAV_WITH_SNDFILE
    const Decoded decoded = Decode(Path(c.output));
    ASSERT_TRUE(decoded.opened) << c.output;
    EXPECT_EQ(decoded.format & SF_FORMAT_TYPEMASK, c.format) << c.output;
    EXPECT_EQ(decoded.rate, 44100);
    EXPECT_EQ(decoded.channels, 1);
    if (c.lossless) {
      EXPECT_EQ(decoded.samples, expected) << c.output;
    } else {
      const size_t length = decoded.samples.size();
      EXPECT_LE(length, expected.size() + c.codecFrame) << c.output;
      EXPECT_GE(length + c.codecFrame, expected.size()) << c.output;
    }
#endif
  }
}

// Writes beyond `bytes` fail with EFBIG instead of ending the process,
// for the programs run while the guard lives.
class FileSizeLimit {
 public:
  // Both the limit and an ignored signal pass through fork and exec, which is how they reach the
  // program under test. The signal is ignored before the limit drops, so at no moment can an
  // oversized write end this process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Undoes the constructor in reverse: the limit goes back up before SIGXFSZ gets its former
  // handler.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  // A copy would restore the old limit when it died, ending the restriction while the first guard
  // still lives.
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// With options every output is staged, QAVOUT.RAW included: the
// option-less program alone writes it in place (and removes it on failure).
TEST_F(EncodedOutputTest, AFailedRenderLeavesAnExistingFileAsItWas) {
  Write("SONG.MOD", ExampleSong("MOD"));  // renders to 0.9 MB
  Write("BROKEN.S3M", {'S', 'C'});
  const struct {
    const char *options, *output;
  } cases[] = {
      // The classic rules: a two-byte S3M is no song to them.
      {"--classic -o out.raw", "out.raw"},
#ifdef QAV_WITH_SNDFILE
      {"--classic -o out.wav", "out.wav"},
      {"--classic -o out.flac", "out.flac"},
#endif
      {"--classic --rate 22050", "QAVOUT.RAW"},
      {"--classic -q", "QAVOUT.RAW"},
  };
  for (const auto &c : cases) {
    const std::string output = c.output;
    Write(output, {'k', 'e', 'e', 'p'});
    const auto before = Listing();

    ProgramRun unloadable = Program(std::string(c.options) + " BROKEN.S3M");
    EXPECT_EQ(unloadable.status, 1) << c.options;
    EXPECT_NE(unloadable.err.find("Nothing rendered: "), std::string::npos) << unloadable.err;

    ProgramRun full;
    {
      FileSizeLimit limit(64 * 1024);
      full = Program(std::string(c.options) + " SONG.MOD");
    }
    EXPECT_EQ(full.status, 1) << c.options;
    EXPECT_EQ(full.err.rfind("Error: cannot write '" + output + "': File too large", 0), 0u) << full.err;
    EXPECT_EQ(full.out.find("Wrote"), std::string::npos) << c.options;
    EXPECT_EQ(full.out.find("Generated"), std::string::npos) << c.options;

    EXPECT_TRUE(Read(output) == "keep") << c.options << ": " << output << " was changed";
    EXPECT_EQ(Listing(), before) << c.options << ": the unfinished file stays behind";
  }
  ProgramRun uncreatable = Program("-o missing/out.raw SONG.MOD");
  EXPECT_EQ(uncreatable.status, 1);
  EXPECT_EQ(uncreatable.err.rfind("Error: cannot create 'missing/out.raw': No such file or directory\n", 0), 0u)
      << uncreatable.err;
}

#ifdef QAV_WITH_SNDFILE
// A full device and a file that may grow no further, for every encoder:
// the program says what failed in its own words, and fails.
TEST_F(EncodedOutputTest, EncoderFailuresAreToldInTheProgramsWords) {
  Write("SONG.MOD", ExampleSong("MOD"));
  // libsndfile's Ogg Vorbis encoder keeps its buffers when its first write
  // fails, closed or not; under the leak checker that is its loss, not ours.
  const std::string suppressions = "leak:libvorbis.so\nleak:libogg.so\n";
  Write("lsan.supp", commandline::Bytes(suppressions.begin(), suppressions.end()));
  commandline::ScopedEnvironment leaks({{"LSAN_OPTIONS", "suppressions=" + Path("lsan.supp") + ":print_suppressions=0"}});
  for (const char *extension : {"wav", "flac", "ogg", "mp3"}) {
    const std::string device = std::string("full.") + extension, file = std::string("big.") + extension;
    ASSERT_EQ(symlink("/dev/full", Path(device).c_str()), 0);
    // The classic render of the song is long enough to outgrow the limit in every format.
    const ProgramRun onDevice = Program("--classic -o " + device + " SONG.MOD");
    ProgramRun tooLarge;
    {
      FileSizeLimit limit(64 * 1024);
      tooLarge = Program("--classic -o " + file + " SONG.MOD");
    }
    const struct {
      const ProgramRun &run;
      std::string error;
    } cases[] = {
        {onDevice, "Error: cannot write '" + device + "': No space left on device"},
        {tooLarge, "Error: cannot write '" + file + "': File too large"},
    };
    for (const auto &c : cases) {
      EXPECT_EQ(c.run.status, 1) << c.error;
      EXPECT_EQ(c.run.err.rfind(c.error, 0), 0u) << c.run.err;
      EXPECT_EQ(std::count(c.run.err.begin(), c.run.err.end(), '\n'), 1) << c.run.err;
      EXPECT_EQ(c.run.err.find("System error"), std::string::npos) << c.run.err;
      EXPECT_EQ(c.run.out.find("Not a valid error number"), std::string::npos) << c.run.out;
      EXPECT_EQ(c.run.out.find("Wrote"), std::string::npos) << c.run.out;
    }
    EXPECT_FALSE(Exists(file)) << file;
  }
}
#endif

// Covers a named output, the default output and folder conversion, since an interrupt must clean
// up in each.
TEST_F(EncodedOutputTest, CtrlCStopsTheRenderThreadsAndRemovesTheUnfinishedFile) {
  Write("LONG.MOD", commandline::LongSong());
  Write("LATER.MOD", commandline::LongSong());
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> args;
    // `summary` is the expected end of stdout. It is empty for the single-file runs, which makes
    // the check on it pass whatever they print.
    const char *output, *summary;
  } cases[] = {
      {{"-o", "out.raw", "LONG.MOD"}, "out.raw", ""},
      {{"-q", "LONG.MOD"}, "QAVOUT.RAW", ""},
      {{"--format", "raw", "-o", "folder", "LONG.MOD"}, "folder/LONG.raw",
       "0 converted, 1 interrupted, 0 not started\n"},
      // One at a time: the first fails, the second is under way, the third waits.
      {{"--format", "raw", "-j", "1", "-o", "folder", "MISSING.MOD", "LONG.MOD", "LATER.MOD"}, "folder/LONG.raw",
       "0 converted, 1 failed, 1 interrupted, 1 not started\n"},
  };
  for (const auto &c : cases) {
    Write(c.output, {'k', 'e', 'e', 'p'});
    // Both folders are recorded because the unfinished file lies beside its output, which may be
    // in either.
    const auto before = Listing(), beforeInFolder = Listing("folder");
    const pid_t pid = Start(c.args);
    ASSERT_GT(pid, 0);
    // Under way once the unfinished file beside the output has grown.
    const auto started = [&] {
      for (const char *folder : {".", "folder"})
        for (const std::string &name : Listing(folder))
          if (name.find(".part") != std::string::npos && SizeOf(folder + ("/" + name)) > 100000) return true;
      return false;
    };
    ASSERT_TRUE(WaitUntil(started)) << c.output;
    // A program stopped by a signal reports 128 plus its number, as shells do: SIGINT is 2, so
    // 130.
    EXPECT_EQ(Interrupt(pid, std::chrono::milliseconds(2000)), 128 + SIGINT) << c.output;
    EXPECT_NE(Read("stderr.txt").find(std::string("Interrupted: '") + c.output + "' was not written\n"),
              std::string::npos)
        << Read("stderr.txt");
    const std::string out = Read("stdout.txt");
    // Compares only the tail of stdout. With 100 characters of output and a 42-character summary,
    // the comparison starts at 58. The min keeps the start from wrapping below zero when the
    // output is shorter than the summary.
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::strlen(c.summary))), c.summary) << out;
    EXPECT_TRUE(Read(c.output) == "keep") << c.output << " was changed";
    EXPECT_EQ(Listing(), before) << c.output;
    EXPECT_EQ(Listing("folder"), beforeInFolder) << c.output;
  }
}

}  // namespace

// nohup and background jobs start the program with signals ignored; it
// leaves them so, and still stops cleanly for those it was not told to ignore.
TEST_F(EncodedOutputTest, SignalsIgnoredAtStartStayIgnored) {
  Write("LONG.MOD", commandline::LongSong());
  const struct {
    // The three pairs make each signal once the ignored one and once the one that stops the
    // program.
    int ignored, stops;
  } cases[] = {{SIGHUP, SIGINT}, {SIGINT, SIGTERM}, {SIGTERM, SIGHUP}};
  for (const auto &c : cases) {
    const pid_t pid = Start({"-o", "out.raw", "LONG.MOD"}, {c.ignored});
    ASSERT_GT(pid, 0);
    const auto started = [&] {
      for (const std::string &name : Listing())
        if (name.find(".part") != std::string::npos && SizeOf(name) > 100000) return true;
      return false;
    };
    ASSERT_TRUE(WaitUntil(started)) << strsignal(c.ignored);
    kill(pid, c.ignored);
    // Gives the signal time to take effect; without the pause the next check could pass merely by
    // being too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running, and its pid if it has
    // ended.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << strsignal(c.ignored) << " stopped it";
    EXPECT_EQ(Interrupt(pid, std::chrono::milliseconds(2000), c.stops), 128 + c.stops) << strsignal(c.ignored);
    // No file existed here beforehand, so a clean stop leaves nothing at all under the output
    // name.
    EXPECT_FALSE(Exists("out.raw")) << strsignal(c.ignored);
  }
}

// -o through a symbolic link writes the file the link points to, and a
// file that is replaced keeps its permission bits.
TEST_F(EncodedOutputTest, LinksStayAndFilesKeepTheirMode) {
  const commandline::Bytes song = ExampleSong("MOD");
  Write("SONG.MOD", song);
  const std::string expected = ClassicRender("SONG.MOD", song);
  ASSERT_EQ(mkdir(Path("real").c_str(), 0755), 0);
  const struct {
    const char *what, *output, *written;  // `written`: the file that ends up holding the song
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    mode_t existingMode;  // 0: no file there before
  } cases[] = {
      {"a link to a file", "link.raw", "real/a.raw", {{"link.raw", "real/a.raw"}}, 0644},
      {"a link to a link", "twice.raw", "real/b.raw", {{"once.raw", "real/b.raw"}, {"twice.raw", "once.raw"}}, 0600},
      {"a link from a folder", "real/up.raw", "c.raw", {{"real/up.raw", "../c.raw"}}, 0},
      {"a dangling link", "dangling.raw", "real/new.raw", {{"dangling.raw", "real/new.raw"}}, 0},
      {"a file of mode 0640", "plain.raw", "plain.raw", {}, 0640},
      {"a file of mode 0755", "script.raw", "script.raw", {}, 0755},
  };
  for (const auto &c : cases) {
    if (c.existingMode) {
      Write(c.written, {'o', 'l', 'd'});
      ASSERT_EQ(chmod(Path(c.written).c_str(), c.existingMode), 0);
    }
    for (const auto &link : c.links) ASSERT_EQ(symlink(link.second.c_str(), Path(link.first).c_str()), 0) << c.what;
    const ProgramRun run = Program(std::string("--classic -q -o ") + c.output + " SONG.MOD");
    EXPECT_EQ(run.status, 0) << c.what << ": " << run.err;
    EXPECT_TRUE(Read(c.written) == expected) << c.what;
    for (const auto &link : c.links) {
      struct stat st;
      EXPECT_TRUE(lstat(Path(link.first).c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << c.what << ": " << link.first;
    }
    struct stat st;
    ASSERT_EQ(stat(Path(c.written).c_str(), &st), 0) << c.what;
    if (c.existingMode) {
      EXPECT_EQ(st.st_mode & 07777, c.existingMode) << c.what;
    }
    for (const char *folder : {".", "real"})
      for (const std::string &name : Listing(folder)) EXPECT_EQ(name.find(".part"), std::string::npos) << c.what;
  }
}
