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
#include <vector>

#include "tests/ApiHarness.h"
#include "tests/CommandLineHarness.h"

#ifdef QAV_WITH_SNDFILE
#include <sndfile.h>
#endif

namespace {

using commandline::ExampleSong;
using qavtest::ProgramRun;

class EncodedOutputTest : public commandline::CommandLineTest {};

struct Decoded {
  bool opened = false;
  int format = 0, rate = 0, channels = 0;
  std::vector<int16_t> samples;
};

#ifdef QAV_WITH_SNDFILE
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
    ProgramRun run = Program(std::string("-o ") + c.output + " SONG.MOD");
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
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(EncodedOutputTest, AFailedRenderLeavesAnExistingFileAsItWas) {
  Write("SONG.MOD", ExampleSong("MOD"));  // renders to 0.9 MB
  Write("BROKEN.S3M", {'S', 'C'});
#ifdef QAV_WITH_SNDFILE
  const char *outputs[] = {"out.raw", "out.wav", "out.flac"};
#else
  const char *outputs[] = {"out.raw"};
#endif
  for (const char *output : outputs) {
    Write(output, {'k', 'e', 'e', 'p'});
    const auto before = Listing();

    ProgramRun unloadable = Program(std::string("-o ") + output + " BROKEN.S3M");
    EXPECT_EQ(unloadable.status, 1) << output;
    EXPECT_NE(unloadable.err.find("Nothing rendered: "), std::string::npos) << unloadable.err;

    ProgramRun full;
    {
      FileSizeLimit limit(64 * 1024);
      full = Program(std::string("-o ") + output + " SONG.MOD");
    }
    EXPECT_EQ(full.status, 1) << output;
    EXPECT_EQ(full.err.rfind(std::string("Error: cannot write '") + output + "': ", 0), 0u) << full.err;
    EXPECT_EQ(full.out.find("Wrote"), std::string::npos) << output;

    EXPECT_TRUE(Read(output) == "keep") << output << " was changed";
    EXPECT_EQ(Listing(), before) << output << ": the unfinished file stays behind";
  }
  ProgramRun uncreatable = Program("-o missing/out.raw SONG.MOD");
  EXPECT_EQ(uncreatable.status, 1);
  EXPECT_EQ(uncreatable.err.rfind("Error: cannot create 'missing/out.raw': No such file or directory\n", 0), 0u)
      << uncreatable.err;
}

TEST_F(EncodedOutputTest, CtrlCStopsTheRenderThreadsAndRemovesTheUnfinishedFile) {
  Write("LONG.MOD", commandline::LongSong());
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> args;
    const char *output, *summary;
  } cases[] = {
      {{"-o", "out.raw", "LONG.MOD"}, "out.raw", ""},
      {{"--format", "raw", "-o", "folder", "LONG.MOD"}, "folder/LONG.raw", "0 converted, 1 failed\n"},
  };
  for (const auto &c : cases) {
    Write(c.output, {'k', 'e', 'e', 'p'});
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
    EXPECT_EQ(Interrupt(pid, std::chrono::milliseconds(2000)), 128 + SIGINT) << c.output;
    EXPECT_NE(Read("stderr.txt").find(std::string("Interrupted: '") + c.output + "' was not written\n"),
              std::string::npos)
        << Read("stderr.txt");
    const std::string out = Read("stdout.txt");
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), std::strlen(c.summary))), c.summary) << out;
    EXPECT_TRUE(Read(c.output) == "keep") << c.output << " was changed";
    EXPECT_EQ(Listing(), before) << c.output;
    EXPECT_EQ(Listing("folder"), beforeInFolder) << c.output;
  }
}

}  // namespace
