// --play through SDL's disk driver, which writes what the device would
// play to a file: the songs' samples from the first byte, one song after
// another, Ctrl-C, and on a terminal the progress line and the keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/CommandLineHarness.h"
#include "tests/builders/ModBuilder.h"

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
  // The program started on a terminal of its own, playing in real time to the disk device.
  std::unique_ptr<commandline::TerminalRun> PlayOnTerminal(const std::vector<std::string> &args) const {
    ScopedEnvironment device = DiskDevice(true);
    return StartOnTerminal(args);
  }
  // A condition for TerminalRun::WaitFor: stdout.txt holds `text` at least `times` times.
  std::function<bool(const std::string &)> StdoutHas(const std::string &text, size_t times = 1) const {
    return [this, text, times](const std::string &) {
      const std::string out = Read("stdout.txt");
      size_t found = 0;
      for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) found++;
      return found >= times;
    };
  }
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
    run = Program("--classic --play SONG.S3M");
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
    pid = Start({"--classic", "--play", "DEMO.MOD"});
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

// A playlist off a terminal: each song in turn, in the order given, one
// that cannot be loaded reported and passed over; no keys, no progress line.
TEST_F(PlaybackTest, APlaylistPlaysEachSongInTurn) {
  const commandline::Bytes first = ExampleSong("S3M"), second = ExampleSong("MOD");
  Write("FIRST.S3M", first);
  Write("SECOND.MOD", second);
  const std::string rawFirst = ClassicRender("FIRST.S3M", first), rawSecond = ClassicRender("SECOND.MOD", second);
  ProgramRun run;
  {
    ScopedEnvironment device = DiskDevice(false);
    run = Program("--classic --play FIRST.S3M MISSING.MOD SECOND.MOD </dev/null");
  }
  EXPECT_EQ(run.status, 1) << "a song of the list was not played";
  EXPECT_NE(run.err.find("Error: cannot read module 'MISSING.MOD': No such file or directory\n"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("Order "), std::string::npos) << "a progress line off a terminal: " << run.err;
  const std::string played = PlayedAfterStart();
  ASSERT_GE(played.size(), rawFirst.size() + rawSecond.size());
  EXPECT_TRUE(played.compare(0, rawFirst.size(), rawFirst) == 0) << "the first song did not come first";
  const size_t at = played.find(rawSecond, rawFirst.size());
  ASSERT_NE(at, std::string::npos) << "the second song was not played after the first";
  EXPECT_GE(played.find_first_not_of('\0', rawFirst.size()), at) << "more than silence between the songs";
  const size_t firstEnd = run.out.find("Played 15 seconds of music\n");
  EXPECT_NE(firstEnd, std::string::npos) << run.out;
  EXPECT_LT(firstEnd, run.out.find("Loading file 'SECOND.MOD'")) << run.out;
  EXPECT_EQ(run.out.find("Rules:"), std::string::npos) << run.out;

  {
    ScopedEnvironment device = DiskDevice(false);
    run = Program("--play --tracker SECOND.MOD </dev/null");
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nPlayed 0:04.400\nRules: tracker (ProTracker 2.3)\n"), std::string::npos) << run.out;
}

// --repeat -1 with a limit: the passes one after another until the limit,
// which bounds them all, then silence and the end.
TEST_F(PlaybackTest, ALimitBoundsEveryPassTogether) {
  const commandline::Bytes song = ExampleSong("S3M");  // 15.36 s a pass
  Write("SONG.S3M", song);
  const std::string raw = ClassicRender("SONG.S3M", song);
  pid_t pid;
  {
    ScopedEnvironment device = DiskDevice(false);
    pid = Start({"--classic", "--play", "--repeat", "-1", "--max-seconds", "40", "SONG.S3M"});
  }
  ASSERT_GT(pid, 0);
  const int status = Wait(pid, std::chrono::milliseconds(10000));  // -1: still playing, for ever
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << Read("stderr.txt");
  const std::string played = PlayedAfterStart();
  const size_t limit = 40 * 44100 * 2;
  ASSERT_GE(played.size(), limit);
  EXPECT_TRUE(played.compare(0, limit, (raw + raw + raw).substr(0, limit)) == 0) << "not the passes in turn";
  EXPECT_EQ(played.find_first_not_of('\0', limit), std::string::npos) << "more than silence after the limit";
  EXPECT_NE(Read("stdout.txt").find("Played 40 seconds of music\n"), std::string::npos) << Read("stdout.txt");
}

// Two patterns at speed 1: 64 rows of one tick each, 2.56 seconds in all.
commandline::Bytes FastTwoOrderSong() {
  modbuilder::ModBuilder mod;
  mod.Orders({0, 1});
  mod.Sample(1).Data(std::vector<uint8_t>(64, 64)).Loop(0, 32);
  mod.Cell(0, 0, 0, 428, 1, 0xF, 1);
  mod.Cell(1, 0, 0, 214, 1, 0x0, 0);
  return mod.Build();
}

struct ProgressShown {
  int order, orders, row, speed, tempo;
  std::string played, length;
};

// The progress lines drawn on the terminal, in order:
// "Order O/N, row R[, speed S, tempo T]  M:SS / M:SS" (the speed and the
// tempo read as 0 when a line lacks them; the length may be "?:??").
std::vector<ProgressShown> ProgressLines(const std::string &screen) {
  std::vector<ProgressShown> shown;
  for (size_t at = screen.find("Order "); at != std::string::npos; at = screen.find("Order ", at + 1)) {
    ProgressShown s{};
    int used = 0;
    const char *line = screen.c_str() + at;
    if (std::sscanf(line, "Order %d/%d, row %d%n", &s.order, &s.orders, &s.row, &used) != 3) continue;
    line += used;
    if (std::sscanf(line, ", speed %d, tempo %d%n", &s.speed, &s.tempo, &used) == 2) line += used;
    char played[16] = {}, length[16] = {};
    if (std::sscanf(line, "  %15[0-9:] / %15[0-9:?]", played, length) != 2) continue;
    s.played = played;
    s.length = length;
    shown.push_back(s);
  }
  return shown;
}

// Whether a clock text "M:SS" lies within [low, high] seconds.
bool ClockWithin(const std::string &clock, int low, int high) {
  int minutes = 0, seconds = 0;
  if (std::sscanf(clock.c_str(), "%d:%d", &minutes, &seconds) != 2) return false;
  const int total = minutes * 60 + seconds;
  return total >= low && total <= high;
}

// The progress line follows the library's position: orders counted from 0
// as the "Processing order" lines count them, never past the last order or
// the last row, with the speed, the tempo and the length the scan finds.
TEST_F(PlaybackTest, TheProgressLineNeverRunsPastTheSongsEnd) {
  Write("FAST.MOD", FastTwoOrderSong());
  std::unique_ptr<commandline::TerminalRun> run;
  {
    ScopedEnvironment device = DiskDevice(true);
    run = StartOnTerminal({"--classic", "--play", "FAST.MOD"});
  }
  ASSERT_TRUE(run->Started());
  EXPECT_EQ(run->Finish(std::chrono::milliseconds(15000)), 0) << run->Screen();
  const std::vector<ProgressShown> shown = ProgressLines(run->Screen());
  ASSERT_GE(shown.size(), 10u) << run->Screen();
  EXPECT_EQ(shown.front().order, 0) << "the first order is order 0, as in 'Processing order [0/2]'";
  EXPECT_EQ(shown.back().order, 1) << run->Screen();
  for (const ProgressShown &s : shown) {
    EXPECT_EQ(s.orders, 2);
    EXPECT_GE(s.order, 0);
    EXPECT_LT(s.order, 2) << "an order past the last";
    EXPECT_LE(s.row, 63) << "a row past the last";
    EXPECT_EQ(s.speed, 1);
    EXPECT_EQ(s.tempo, 125);
    EXPECT_EQ(s.length, "0:02");
  }
  const std::string out = Read("stdout.txt");
  EXPECT_NE(out.find("Processing order [0/2]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Processing order [1/2]\n"), std::string::npos) << out;
}

// The keys on a terminal, as a listener types them, and the terminal as it
// was once the program has ended.
TEST_F(PlaybackTest, KeysPauseSeekAndMoveThroughThePlaylist) {
  Write("A.MOD", commandline::LongSong());
  Write("B.MOD", commandline::LongSong());
  const std::unique_ptr<commandline::TerminalRun> run = PlayOnTerminal({"--classic", "--play", "A.MOD", "B.MOD"});
  ASSERT_TRUE(run->Started());
  const termios before = run->Settings();
  const auto lastProgress = [](const std::string &screen) {
    const size_t at = screen.rfind("Order ");
    return at == std::string::npos ? std::string() : screen.substr(at, screen.find('\033', at) - at);
  };
  // Whether the last progress line shows a time played from `low` to `high` seconds.
  const auto showsTime = [&](int low, int high) {
    return [&, low, high](const std::string &screen) {
      const std::vector<ProgressShown> shown = ProgressLines(lastProgress(screen));
      return !shown.empty() && ClockWithin(shown.back().played, low, high);
    };
  };
  ASSERT_TRUE(run->WaitFor([](const std::string &screen) { return screen.find("[1/2] Order 0/128") != std::string::npos; }))
      << run->Screen();
  const struct {
    const char *keys;
    std::function<bool(const std::string &)> then;
    const char *what;
  } steps[] = {
      {"h", StdoutHas("Keys:\n  space       pause / go on\n"), "h lists the keys"},
      {"\033[A", showsTime(59, 69), "up seeks a minute forward"},
      {"\033[D", showsTime(49, 58), "left seeks 10 seconds back"},
      {"\033[C", showsTime(59, 69), "right seeks 10 seconds forward"},
      {"\033[B", showsTime(0, 9), "down seeks a minute back"},
      {" ", [&](const std::string &s) { return lastProgress(s).find("(paused)") != std::string::npos; },
       "space pauses"},
      {" ", [&](const std::string &s) { return lastProgress(s).find("(paused)") == std::string::npos; },
       "space goes on"},
      {"n", StdoutHas("Loading file 'B.MOD'"), "n plays the next song"},
      {"p", StdoutHas("Loading file 'A.MOD'", 2), "p plays the previous one"},
  };
  for (const auto &step : steps) {
    run->Type(step.keys);
    EXPECT_TRUE(run->WaitFor(step.then, std::chrono::milliseconds(3000)))
        << step.what << "; the line: " << lastProgress(run->Screen()) << "\nstdout:\n" << Read("stdout.txt");
  }
  run->Type("q");
  EXPECT_EQ(run->Finish(std::chrono::milliseconds(3000)), 0) << "q quits";
  const std::string out = Read("stdout.txt");
  EXPECT_NE(out.find("Skipped after "), std::string::npos) << out;
  EXPECT_NE(out.find("Stopped after "), std::string::npos) << out;
  const termios after = run->Settings();
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO)) << "the terminal was not put back";
}

// The listener's console while playing: each song's block before it, and
// p back past an entry that could not be loaded (said once) to the last
// song that did.
TEST_F(PlaybackTest, PStepsBackPastAFailedEntry) {
  Write("A.MOD", commandline::LongSong());
  Write("B.MOD", commandline::LongSong());
  const std::unique_ptr<commandline::TerminalRun> run = PlayOnTerminal({"--play", "A.MOD", "MISSING.MOD", "B.MOD"});
  ASSERT_TRUE(run->Started());
  const std::string missing = "Error: cannot read module 'MISSING.MOD': No such file or directory";
  ASSERT_TRUE(run->WaitFor(StdoutHas("File: A.MOD\n", 1))) << Read("stdout.txt");
  run->Type("n");
  EXPECT_TRUE(run->WaitFor(StdoutHas("File: B.MOD\n", 1), std::chrono::milliseconds(3000))) << Read("stdout.txt");
  run->Type("p");
  EXPECT_TRUE(run->WaitFor(StdoutHas("File: A.MOD\n", 2), std::chrono::milliseconds(3000))) << Read("stdout.txt");
  run->Type("q");
  EXPECT_EQ(run->Finish(std::chrono::milliseconds(3000)), 1) << "a song of the list could not be loaded";
  const std::string screen = run->Screen(), out = Read("stdout.txt");
  EXPECT_EQ(screen.find(missing), screen.rfind(missing)) << "said more than once:\n" << screen;
  EXPECT_NE(screen.find(missing), std::string::npos) << screen;
  EXPECT_EQ(out.find("Loading file"), std::string::npos) << out;
  EXPECT_NE(out.find("Duration: 330:40.216\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nSkipped after 0:"), std::string::npos) << out;
  EXPECT_NE(out.find("\nStopped after 0:"), std::string::npos) << out;
  EXPECT_NE(out.find("\nRules: tracker (ProTracker 2.3)\n"), std::string::npos) << out;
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
