// Walking the song: orders, rows, ticks, and what each cell does to its channel.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "tests/RenderHarness.h"

namespace {

using render::Cell;
using render::Sample;
using render::SongPlayer;

constexpr size_t kTick = 882;  // samples per tick at tempo 125
constexpr size_t kRow = 6 * kTick;

TEST(PlayerInit, TickRateAndTickSizeFollowTheTempo) {
  // Both divisions drop their remainder: the tick rate is tempo * 2 / 5 and the tick size is 44100
  // / tick rate. Tempo 131 gives 262 / 5 = 52, the same as 130, and 44100 / 52 = 848 samples.
  struct { uint8_t tempo; uint32_t tickRate; uint32_t samples; } cases[] = {
      {125, 50, 882}, {130, 52, 848}, {131, 52, 848}, {255, 102, 432}, {32, 12, 3675},
  };
  for (auto c : cases) {
    SongPlayer song(1, {}, 6, c.tempo);
    song.player.PlayerInit();
    EXPECT_EQ(song.player.tickRate, c.tickRate) << "tempo " << int(c.tempo);
    EXPECT_EQ(song.player.SamplesPerTick(), c.samples) << "tempo " << int(c.tempo);
    EXPECT_EQ(song.player.mixBuffer.size(), c.samples);
    EXPECT_EQ(song.player.outBuffer.size(), c.samples);
    // PlayerInit leaves the output file open and Play is not run here, so the test closes it.
    std::fclose(song.player.outFile);
  }
}

TEST(Sequencer, OrderListStopsAtTheEndMarker) {
  SongPlayer song(1);
  song.AddPattern();
  song.AddPattern();
  song.AddPattern();
  // Index 2 holds the end marker 255, so the order after it is not reached. The marker still
  // prints its line, and the total of 4 counts the whole list.
  song.SetOrders({0, 1, 255, 2});
  std::string console = song.Play();
  EXPECT_TRUE(song.played);
  EXPECT_EQ(render::OrderLines(console),
            (std::vector<std::string>{"Processing order [0/4]", "Processing order [1/4]",
                                      "Processing order [2/4]"}));
  // Two patterns of 64 rows make 2 * 64 * 5292 = 677376 samples, 15.36 seconds at 44100 Hz; the
  // report drops the fraction.
  EXPECT_EQ(song.Pcm().size(), 2 * 64 * kRow);
  EXPECT_NE(console.find("Generated 15 seconds of music\n"), std::string::npos);
}

TEST(Sequencer, EmptyOrderListRendersNothingButReportsStatistics) {
  SongPlayer song(4);
  song.AddPattern();
  song.SetOrders({});
  std::string console = song.Play();
  // An empty song counts as played: the output file is created and stays empty, while the failures
  // further down leave no file.
  EXPECT_TRUE(song.played);
  EXPECT_TRUE(render::OrderLines(console).empty());
  EXPECT_NE(console.find("Generated 0 seconds of music\n"), std::string::npos);
  EXPECT_TRUE(song.OutputExists());
  EXPECT_TRUE(song.Pcm().empty());
}

TEST(Sequencer, OrdersNamingNoPlayablePatternPrintTheirLineAndPlayNothing) {
  SongPlayer song(1);
  song.AddPattern(4);
  song.AddPattern(0);                // a pattern without rows
  song.SetOrders({0, 7, 1, 0});      // 7: no such pattern
  std::string console = song.Play();
  // Orders 1 and 2 print a line yet add no samples, so only the two visits to pattern 0 count.
  EXPECT_EQ(render::OrderLines(console).size(), 4u);
  EXPECT_EQ(song.Pcm().size(), 2 * 4 * kRow);
}

TEST(Sequencer, PatternBreaksChooseTheNextRow) {
  // Pattern 0 breaks at its first row to row t; pattern 1 has 64 rows. The
  // order entered through the break prints no line of its own.
  struct { uint8_t target; size_t rowsPlayed; } cases[] = {
      {10, 1 + 54 + 64},  // row 10 of order 1, then order 2 in full
      {63, 1 + 1 + 64},
      {64, 1 + 64},       // past the end of order 1: skipped, on to order 2
      {0x10, 1 + 48 + 64},
  };
  for (auto c : cases) {
    SongPlayer song(1);
    song.AddPattern();
    song.AddPattern();
    // The parameter is a plain row number: 0x10 is row 16, which leaves 48 rows of order 1. Read
    // as decimal digits it would be row 10 and leave 54.
    song.At(0, 0, 0) = Cell(kNoNote, 0, kNoVolume, kPatternBreak, c.target);
    song.SetOrders({0, 1, 1});
    std::string console = song.Play();
    EXPECT_EQ(song.Pcm().size(), c.rowsPlayed * kRow) << "break to " << int(c.target);
    EXPECT_EQ(render::OrderLines(console),
              (std::vector<std::string>{"Processing order [0/3]", "Processing order [2/3]"}))
        << "break to " << int(c.target);
  }
}

TEST(Sequencer, BreakOnTheLastOrderEndsTheSongAfterItsRow) {
  SongPlayer song(2);
  song.AddPattern();
  // The break sits in the second channel of row 3, so rows 0 to 3 play and the first channel holds
  // no break.
  song.At(0, 3, 1) = Cell(kNoNote, 0, kNoVolume, kPatternBreak, 0);
  song.SetOrders({0});
  std::string console = song.Play();
  EXPECT_EQ(song.Pcm().size(), 4 * kRow);
  EXPECT_EQ(render::OrderLines(console).size(), 1u);
}

TEST(Sequencer, BreakOntoTheEndMarkerEndsTheSong) {
  SongPlayer song(1);
  song.AddPattern();
  // The break after row 1 lands on 255. The marker prints no line here, though it does when
  // reached at a pattern's end.
  song.At(0, 1, 0) = Cell(kNoNote, 0, kNoVolume, kPatternBreak, 0);
  song.SetOrders({0, 255, 0});
  std::string console = song.Play();
  EXPECT_EQ(song.Pcm().size(), 2 * kRow);
  EXPECT_EQ(render::OrderLines(console).size(), 1u);
}

TEST(Sequencer, SpeedChangesActOnTheirOwnRow) {
  SongPlayer song(1, {}, 1);
  song.AddPattern(3);
  // Row 0 lasts one tick at the starting speed, row 1 already lasts the 3 it sets, and row 2 keeps
  // them: 7 ticks. Acting a row late would give 1 + 1 + 3.
  song.At(0, 1, 0) = Cell(kNoNote, 0, kNoVolume, kSetSpeedTempo, 3);
  song.SetOrders({0});
  song.Play();
  EXPECT_EQ(song.Pcm().size(), (1 + 3 + 3) * kTick);
}

TEST(Sequencer, SpeedZeroIsTakenAsSix) {
  SongPlayer song(1, {}, 0);
  song.AddPattern(2);
  song.SetOrders({0});
  song.Play();
  EXPECT_EQ(song.Pcm().size(), 2 * kRow);
}

TEST(Sequencer, SpeedOneRunsNoTickEffects) {
  SongPlayer song(1, {Sample(std::vector<int8_t>(5000, 1))}, 1);
  song.AddPattern(2);
  // With one tick per row there is no later tick for the slide to act on, so the volume stays at
  // the note's 64.
  song.At(0, 0, 0) = Cell(49, 1, kNoVolume, kVolSlide, 0x0F);
  song.SetOrders({0});
  song.Play();
  EXPECT_EQ(song.player.channels[0].volume, 64);
}

// The state a single cell leaves on channel 0, after a first cell set it up.
struct CellCase {
  const char *what;
  _QAVNote setup;  // row 0
  _QAVNote cell;   // row 1
  uint8_t sample, volume;
  uint16_t noteIndex, period;
  // Used as a flag only: any value but 0 means the sample kept running. It is not compared with
  // the real position, and is ignored when the channel has no sample.
  uint32_t position;  // 0 when the row restarted the sample
  uint32_t frequency;
};

TEST(Sequencer, CellsChangeNotesSamplesAndVolumes) {
  // Sample 1 at 8363 Hz, sample 2 at 8000 Hz with default volume 32.
  const uint32_t c4a = PeriodToFrequency(1712, 8363), c2a = PeriodToFrequency(3424, 8363);
  const uint32_t c4b = PeriodToFrequency(1712, 8000);
  // Notes count from 1 and noteIndex from 0: note 49 gives index 48 and period 1712, note 37, an
  // octave lower, index 36 and twice the period. A cut clears the sample but leaves volume, period
  // and frequency. Volume 0 is a real volume, distinct from kNoVolume.
  CellCase cases[] = {
      {"note only restarts the sample at the new pitch", Cell(49, 1), Cell(37), 1, 64, 36, 3424, 0, c2a},
      {"sample only keeps position, takes volume and new rate", Cell(49, 1), Cell(kNoNote, 2), 2, 32, 48,
       1712, 1, c4b},
      {"note cut silences", Cell(49, 1), Cell(kNoteCut), 0, 64, 48, 1712, 1, c4a},
      {"note cut with a sample plays on", Cell(49, 1), Cell(kNoteCut, 1), 1, 64, 48, 1712, 1, c4a},
      {"volume column 0 wins over the sample volume", Cell(49, 1), Cell(kNoNote, 2, 0), 2, 0, 48, 1712, 1,
       c4b},
      {"volume column is not clamped", Cell(49, 1), Cell(kNoNote, 0, 100), 1, 100, 48, 1712, 1, c4a},
      {"tone portamento note only sets the target", Cell(49, 1), Cell(37, 0, kNoVolume, kTonePorta, 0), 1,
       64, 48, 1712, 1, c4a},
      {"note delay keeps the note for later", Cell(49, 1), Cell(37, 0, kNoVolume, kExtended, 0xD5), 1, 64,
       48, 1712, 1, c4a},
      {"note values outside the table are no note", Cell(49, 1), Cell(133), 1, 64, 48, 1712, 1, c4a},
      {"note value 0 is no note", Cell(49, 1), Cell(0), 1, 64, 48, 1712, 1, c4a},
      {"a sample number past the samples is no sample", Cell(49, 1), Cell(kNoNote, 3), 1, 64, 48, 1712, 1,
       c4a},
      {"a note on a silent channel changes pitch only", Cell(kNoNote), Cell(37), 0, 0, 36, 3424, 0, 0},
  };
  for (const CellCase &c : cases) {
    // Speed 1 makes a row one tick, so the state read after Play is what row 1's first tick left.
    // The samples are far too long to run out in two ticks.
    SongPlayer song(1, {Sample(std::vector<int8_t>(100000, 1)), Sample(std::vector<int8_t>(100000, 1), 32, 0, 0, 8000)},
                    1);
    song.AddPattern(2);
    song.At(0, 0, 0) = c.setup;
    song.At(0, 1, 0) = c.cell;
    song.SetOrders({0});
    song.Play();
    const ChannelState &ch = song.player.channels[0];
    EXPECT_EQ(ch.sample, c.sample) << c.what;
    EXPECT_EQ(ch.volume, c.volume) << c.what;
    EXPECT_EQ(ch.noteIndex, c.noteIndex) << c.what;
    EXPECT_EQ(ch.period, c.period) << c.what;
    EXPECT_EQ(ch.frequency, c.frequency) << c.what;
    // A restarted sample has moved one tick from 0; a kept one, two ticks.
    if (c.sample != 0) {
      // A tick lasts 882 / 44100 of a second, so a frequency of 8363 moves 167 positions; the
      // extra 1 in the checks leaves room for rounding.
      uint32_t oneTick = uint32_t((uint64_t(ch.frequency) * kTick) / 44100);
      if (c.position == 0)
        EXPECT_LE(ch.position, oneTick + 1) << c.what;
      else
        EXPECT_GT(ch.position, oneTick + 1) << c.what;
    }
  }
}

TEST(Sequencer, NothingToRenderIsAFailureWithoutOutput) {
  // Tempo 2 fails by arithmetic: 2 * 2 / 5 is 0 ticks a second, which gives no tick size, while
  // tempo 3 would give 1. The other two cases fail on the load outcome alone.
  struct { const char *what; LoadOutcome outcome; uint8_t tempo; } cases[] = {
      {"unknown extension", LoadOutcome::kUnknownExtension, 125},
      {"nothing loaded", LoadOutcome::kNothing, 125},
      {"tempo below 3", LoadOutcome::kConverted, 2},
  };
  for (auto c : cases) {
    SongPlayer song(1, {}, 6, c.tempo);
    song.AddPattern();
    song.SetOrders({0});
    song.player.loadOutcome = c.outcome;
    ::testing::internal::CaptureStderr();
    song.Play();
    std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(song.played) << c.what;
    EXPECT_FALSE(song.OutputExists()) << c.what;
    EXPECT_EQ(error.rfind("Nothing rendered: ", 0), 0u) << c.what << ": " << error;
  }
}

TEST(Sequencer, UncreatableOutputIsAFailure) {
  SongPlayer song(1);
  song.AddPattern();
  song.SetOrders({0});
  song.player.outputPath = "/nonexistent-dir/QAVOUT.RAW";
  ::testing::internal::CaptureStderr();
  song.Play();
  std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(song.played);
  EXPECT_NE(error.find("cannot create '/nonexistent-dir/QAVOUT.RAW'"), std::string::npos) << error;
}

TEST(Sequencer, FailedWritesRemoveTheOutput) {
  SongPlayer song(1);
  song.AddPattern();
  song.SetOrders({0});
  // A file size limit makes the writes fail part-way, as a full disk would.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  // The song needs 64 * 5292 = 338688 samples, well past 100000 bytes, so the file is created and
  // a later write fails. Only the soft limit is lowered, as it can be raised again without
  // privileges.
  limited.rlim_cur = 100000;
  // Writing past the limit raises SIGXFSZ, which by default ends the process; once ignored, the
  // write returns an error instead. This has to come before the limit is set.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  ::testing::internal::CaptureStderr();
  song.Play();
  std::string error = ::testing::internal::GetCapturedStderr();
  // Both settings are process-wide, so they are put back before the checks, the limit first so
  // that the signal stays ignored while it holds.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(song.played);
  EXPECT_NE(error.find("Error: cannot write"), std::string::npos) << error;
  EXPECT_FALSE(song.OutputExists()) << "no truncated output is left behind";
}

}  // namespace
