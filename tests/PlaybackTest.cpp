// --play through SDL's disk driver, which writes what the device would
// play to a file: the song's samples from the first byte, and Ctrl-C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/CommandLineHarness.h"

namespace {

using commandline::ExampleSong;
using commandline::ScopedEnvironment;
using qavtest::ProgramRun;

class PlaybackTest : public commandline::CommandLineTest {
 protected:
  // The disk driver's file, with no pause between buffers unless `realTime`.
  ScopedEnvironment DiskDevice(bool realTime) const {
    std::vector<std::pair<std::string, std::string>> variables = {{"SDL_AUDIODRIVER", "disk"},
                                                                  {"SDL_DISKAUDIOFILE", Path("device.raw")}};
    if (!realTime) variables.emplace_back("SDL_DISKAUDIODELAY", "0");
    return ScopedEnvironment(variables);
  }
  // What the device played once playback began. SDL's device thread can
  // write a buffer or two of silence in the moment between opening the
  // device and starting it, whole buffers of the size the program asks for.
  std::string PlayedAfterStart() const {
    std::string played = Read("device.raw");
    constexpr size_t kBufferBytes = 2048 * 2;
    size_t start = 0;
    while (played.size() - start >= kBufferBytes &&
           played.find_first_not_of('\0', start) >= start + kBufferBytes)
      start += kBufferBytes;
    return played.substr(start);
  }
  size_t DeviceBytes() const {
    struct stat st;
    return stat(Path("device.raw").c_str(), &st) == 0 ? size_t(st.st_size) : 0;
  }
};

#ifdef QAV_WITH_SDL2

TEST_F(PlaybackTest, TheDeviceGetsTheProgramsSamplesThenSilence) {
  const commandline::Bytes song = ExampleSong("S3M");
  Write("SONG.S3M", song);
  const std::string raw = ClassicRender("SONG.S3M", song);
  ProgramRun run;
  {
    ScopedEnvironment device = DiskDevice(false);
    run = Program("--play SONG.S3M");
  }
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string played = PlayedAfterStart();
  ASSERT_GE(played.size(), raw.size());
  EXPECT_TRUE(played.compare(0, raw.size(), raw) == 0) << "the device did not get the song's samples";
  EXPECT_EQ(played.find_first_not_of('\0', raw.size()), std::string::npos) << "more than silence after the end";
  EXPECT_NE(run.out.find("Processing order [0/"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Played 15 seconds of music\n"), std::string::npos) << run.out;
  EXPECT_FALSE(Exists("QAVOUT.RAW"));
}

TEST_F(PlaybackTest, CtrlCStopsAtOnceWithStatusZero) {
  const std::string demo = qavtest::ReadFile(QAV_DEMO_MODULE);  // 30 seconds
  Write("DEMO.MOD", std::vector<uint8_t>(demo.begin(), demo.end()));
  pid_t pid;
  {
    ScopedEnvironment device = DiskDevice(true);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir_.dir().c_str()) != 0) _exit(126);
      const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
      execl(QAV_BINARY, QAV_BINARY, "--play", "DEMO.MOD", static_cast<char *>(nullptr));
      _exit(127);
    }
  }
  const auto start = std::chrono::steady_clock::now();
  while (DeviceBytes() < 44100 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(DeviceBytes(), 44100u) << "playback did not start";
  const auto interrupted = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() - interrupted < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "still playing 5 seconds after Ctrl-C";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(2));
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << Read("stderr.txt");
  EXPECT_NE(Read("stdout.txt").find("Interrupted after "), std::string::npos) << Read("stdout.txt");
  const std::string raw = ClassicRender("DEMO.MOD", std::vector<uint8_t>(demo.begin(), demo.end()));
  const std::string played = PlayedAfterStart();
  EXPECT_LT(played.size(), raw.size() / 2);
  EXPECT_TRUE(raw.compare(0, played.size(), played) == 0) << "what was played is not the song's start";
}

#else

TEST_F(PlaybackTest, ABuildWithoutSdlRefusesToPlay) {
  Write("SONG.S3M", ExampleSong("S3M"));
  ProgramRun run = Program("--play SONG.S3M");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("libsdl2-dev"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

#endif

}  // namespace
