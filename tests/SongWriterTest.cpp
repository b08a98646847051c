// The one writer behind every output, called directly: what it has left on
// disk at the moment it reports a failure.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "driver/output/SongWriter.h"
#include "tests/ScratchDir.h"
#include "tests/builders/ExampleSongs.h"

namespace {

// Keeps every error with the names the folder held when it was reported.
class ListingMessages : public Messages {
 public:
  explicit ListingMessages(std::string folder) : folder_(std::move(folder)) {}
  void Output(const std::string &) override {}
  void Error(const std::string &text) override { errors.push_back({text, Names()}); }

  struct Report {
    std::string text;
    std::vector<std::string> names;
  };
  std::vector<Report> errors;

 private:
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR *d = opendir(folder_.c_str())) {
      while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.' || std::string(e->d_name).find(".part") != std::string::npos)
          names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::string folder_;
};

// Files of this process may grow to `bytes`; writes beyond fail with EFBIG.
class ProcessFileSizeLimit {
 public:
  explicit ProcessFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ProcessFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previousHandler_);
  }
  ProcessFileSizeLimit(const ProcessFileSizeLimit &) = delete;
  ProcessFileSizeLimit &operator=(const ProcessFileSizeLimit &) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// The unfinished file is gone before the failure is reported, staged or
// in place: a full disk that also holds the console log keeps the message.
TEST(FileOutput, AFailureIsReportedOnceTheUnfinishedFileIsGone) {
  const std::vector<uint8_t> song = examplesongs::ExampleSongsByFormat().front().songs().front();
  const struct {
    const char *name;
    OutputFormat format;
    Placement placement;
  } cases[] = {
      {"staged.raw", OutputFormat::kRaw, Placement::kStaged},
#ifdef QAV_WITH_SNDFILE
      {"staged.wav", OutputFormat::kWav, Placement::kStaged},
#endif
      {"inplace.raw", OutputFormat::kRaw, Placement::kInPlace},
  };
  for (const auto &c : cases) {
    qavtest::ScratchDir dir;
    qav::Module module = qav::Module::FromMemory(song.data(), song.size(), "SONG.MOD");
    ASSERT_TRUE(module) << c.name;
    SongOutput output;
    output.path = dir.Path(c.name);
    output.format = c.format;
    output.placement = c.placement;
    ListingMessages messages(dir.dir());
    WriteOutcome outcome;
    {
      ProcessFileSizeLimit limit(16 * 1024);
      outcome = WriteSong(module, "SONG.MOD", output, messages);
    }
    EXPECT_EQ(outcome, WriteOutcome::kFailed) << c.name;
    ASSERT_EQ(messages.errors.size(), 1u) << c.name;
    EXPECT_EQ(messages.errors[0].text.rfind("Error: cannot write '" + output.path + "': File too large", 0), 0u)
        << messages.errors[0].text;
    EXPECT_TRUE(messages.errors[0].names.empty()) << c.name << ": " << messages.errors[0].names.front();
  }
}

}  // namespace
