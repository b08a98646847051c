// --play through SDL's disk driver, which writes what the device would
// play to a file: the song's samples from the first byte, and Ctrl-C.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
};

#ifdef QAV_WITH_SDL2

TEST_F(PlaybackTest, TheDeviceThreadGetsTheProgramsSamplesThenSilence) {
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

TEST_F(PlaybackTest, CtrlCStopsTheDeviceThreadAtOnceWithStatusZero) {
  const std::string demo = qavtest::ReadFile(QAV_DEMO_MODULE);  // 30 seconds
  Write("DEMO.MOD", std::vector<uint8_t>(demo.begin(), demo.end()));
  pid_t pid;
  {
    ScopedEnvironment device = DiskDevice(true);
    pid = Start({"--play", "DEMO.MOD"});
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntil([&] { return SizeOf("device.raw") >= 44100; })) << "playback did not start";
  EXPECT_EQ(Interrupt(pid, std::chrono::milliseconds(2000)), 0) << Read("stderr.txt");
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
