// The render limit: a song that would play longer than the statistics can
// count stops before the tick that would pass the limit, keeps what was
// written and still reports its statistics.
#include <gtest/gtest.h>

#include <string>

#include "tests/RenderHarness.h"

namespace {

using render::Cell;
using render::SongPlayer;

constexpr uint64_t kTickBytes = 882 * 2;  // tempo 125, 16-bit
constexpr uint64_t kFastTickBytes = 441 * 2;  // tempo 250
constexpr uint64_t kRowBytes = 6 * kTickBytes;
constexpr uint64_t kSongBytes = 64 * kRowBytes;  // one pattern, one order

struct Rendered {
  std::string console, errors, path;
  uint64_t bytes;
  bool played;
};

// One order of one 64-row pattern; `tempoAtRow1` > 0 puts a tempo change
// on row 1, so ticks change size part-way.
Rendered RenderWithLimit(uint64_t limit, uint8_t tempoAtRow1 = 0) {
  SongPlayer song(1);
  uint8_t pattern = song.AddPattern();
  if (tempoAtRow1)
    song.At(pattern, 1, 0) = Cell(kNoNote, 0, kNoVolume, kSetSpeedTempo, tempoAtRow1);
  song.SetOrders({pattern});
  song.player.loadedPath = "LONG.S3M";
  song.player.renderLimitBytes = limit;
  ::testing::internal::CaptureStderr();
  std::string console = song.Play();
  std::string errors = ::testing::internal::GetCapturedStderr();
  return {console, errors, song.path(), song.Pcm().size() * 2, song.played};
}

TEST(RenderLimit, InitAllowsTheMostSecondsTheStatisticsCount) {
  struct { uint32_t rate; uint8_t bits, channels; uint64_t limit; } cases[] = {
      {44100, 16, 1, 65535ull * 88200},  // the program's own settings
      {22050, 8, 2, 65535ull * 44100},
      {48000, 16, 2, 65535ull * 192000},
      {44100, 4, 1, 65535ull * 44100},  // narrower points still take a byte each
  };
  for (auto c : cases) {
    ModulePlayer player;
    player.Init(c.rate, c.bits, c.channels);
    EXPECT_EQ(player.renderLimitBytes, c.limit) << c.rate << " Hz, " << int(c.bits) << " bits";
  }
}

TEST(RenderLimit, StopsAtTheLastWholeTickThatFits) {
  struct { const char *what; uint64_t limit; uint8_t tempo; uint64_t bytes; } cases[] = {
      {"between ticks", 5 * kTickBytes + 1000, 0, 5 * kTickBytes},
      {"on a tick boundary", 7 * kTickBytes, 0, 7 * kTickBytes},
      {"below one tick", kTickBytes - 1, 0, 0},
      {"one byte short of the song", kSongBytes - 1, 0, kSongBytes - kTickBytes},
      {"after a tempo change", kRowBytes + 3 * kFastTickBytes + 10, 250,
       kRowBytes + 3 * kFastTickBytes},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    Rendered r = RenderWithLimit(c.limit, c.tempo);
    EXPECT_TRUE(r.played);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.errors,
              "Render stopped: 'LONG.S3M' plays longer than 65535 seconds, the most the "
              "statistics can count; '" + r.path + "' keeps the music up to there\n");
    const std::string seconds = "Generated " + std::to_string(c.bytes / 88200) + " seconds";
    EXPECT_NE(r.console.find(seconds), std::string::npos);
    EXPECT_NE(r.console.find("Now load the 'QAVOUT.RAW' file"), std::string::npos);
  }
}

TEST(RenderLimit, ASongThatFitsPlaysToItsEndWithoutAWord) {
  for (uint64_t limit : {kSongBytes, kSongBytes + 1, uint64_t(65535) * 88200}) {
    Rendered r = RenderWithLimit(limit);
    EXPECT_TRUE(r.played);
    EXPECT_EQ(r.bytes, kSongBytes) << "limit " << limit;
    EXPECT_EQ(r.errors, "");
    EXPECT_NE(r.console.find("Generated 7 seconds of music\n"), std::string::npos);
  }
}

}  // namespace
