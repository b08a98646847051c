// ProTracker 2.3 under the tracker rules, on tiny modules built in code:
// the CIA timing, the song flow and the effects, each as a table of ticks
// worked out by hand from the tracker's rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tracker/TrackerHarness.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/TrackedModBuilder.h"

namespace {

using modbuilder::ModBuilder;
using qavtest::RunTracker;
using qavtest::TrackerTick;

// A looping sample long enough never to end in a test: 2048 bytes of 40.
ModBuilder WithLoopedSample(uint8_t volume = 64, uint8_t finetune = 0) {
  ModBuilder mod;
  mod.Sample(1).Data(std::vector<uint8_t>(2048, 40)).Loop(0, 1024);
  mod.Sample(1).volume = volume;
  mod.Sample(1).finetune = finetune;
  return mod;
}

// ---- timing ----

// A tick lasts rate x (floor(1773447 / BPM) + 1) / 709379 frames; each
// tick's frames are the whole frames up to the next tick's start, so the
// first k ticks end at ceil(k x that).
TEST(TrackerTiming, TicksFollowTheCiaTimerWithTheFractionCarried) {
  struct Case {
    uint32_t rate;
    uint64_t timer;  // floor(1773447 / 125) + 1
  };
  for (const Case c : {Case{44100, 14188}, Case{48000, 14188}, Case{8000, 14188}}) {
    std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(WithLoopedSample().Orders({0}).Build());
    ASSERT_TRUE(rules);
    StreamSettings stream;
    stream.rate = c.rate;
    const std::vector<TrackerTick> ticks = RunTracker(*rules, 300, false, stream);
    ASSERT_EQ(ticks.size(), 300u);
    uint64_t sum = 0;
    for (size_t k = 1; k <= ticks.size(); k++) {
      sum += ticks[k - 1].frames;
      const uint64_t n = uint64_t(c.rate) * c.timer * k;
      ASSERT_EQ(sum, (n + 709378) / 709379) << "rate " << c.rate << ", after tick " << k;
    }
  }
}

// F20 counts from its own row for the song, but the timer only takes the
// new value at the next tick.
TEST(TrackerTiming, TempoTakesEffectFromTheNextTick) {
  ModBuilder mod = WithLoopedSample();
  mod.Orders({0}).Cell(0, 0, 0, 0, 0, 0xF, 0x20);
  const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 3);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].frames, 883u);   // 882.026 at 125 BPM, the first rounded up
  EXPECT_EQ(ticks[1].frames, 3445u);  // 3445.360 at 32 BPM, less the carried 0.974
  EXPECT_EQ(ticks[0].at.tempo, 32);
  EXPECT_EQ(ticks[1].at.tempo, 32);
  EXPECT_EQ(ticks[0].at.speed, 6);
}

TEST(TrackerTiming, SpeedCountsTicksPerRowFromItsOwnRow) {
  ModBuilder mod = WithLoopedSample();
  mod.Orders({0}).Cell(0, 0, 0, 0, 0, 0xF, 0x03);
  const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 7);
  const int rows[] = {0, 0, 0, 1, 1, 1, 2}, tickNumbers[] = {0, 1, 2, 0, 1, 2, 0};
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(ticks[i].at.row, rows[i]) << i;
    EXPECT_EQ(ticks[i].at.tick, tickNumbers[i]) << i;
    EXPECT_EQ(ticks[i].at.speed, 3) << i;
  }
}

// A song whose Fxx from 20 were meant as speeds plays by VBlank: ticks
// of 125 BPM and every Fxx a speed. Both peers read it so when the song
// is an M.K. one with tempos below 100, no row sets a speed and a tempo,
// the CIA reading lasts 10 minutes or more, and the VBlank one is shorter.
// Here a row of F1F (speed 31), then F20: by the CIA 31 ticks a row at 32
// BPM (2.42 s), by VBlank 32 ticks at 125 (0.64 s).
TEST(TrackerTiming, LongSongsOfSlowTemposPlayByVBlank) {
  struct Case {
    const char *what;
    const char *signature;
    unsigned orders;
    bool speedOnTempoRow;  // the F1F beside the F20 instead of a row above
    bool setsSpeed31;      // without it, 6 ticks a row make the CIA reading the shorter
    int speed, tempo;      // on the F20's row
    size_t ticks;          // of the song
  };
  const Case cases[] = {
      {"4 orders of 155 s: VBlank", "M.K.", 4, false, true, 32, 125, 4 * (31 + 63 * 32)},
      {"3 orders, 465 s: CIA", "M.K.", 3, false, true, 31, 32, 3 * 31 * 64},
      {"a speed and a tempo on one row: CIA", "M.K.", 4, true, true, 31, 32, 4 * 31 * 64},
      {"M!K!: CIA", "M!K!", 4, false, true, 31, 32, 4 * 31 * 64},
      {"20 orders at speed 6, 600 s, longer by VBlank: CIA", "M.K.", 20, false, false, 6, 32, 20 * 6 * 64},
  };
  for (const Case &c : cases) {
    ModBuilder mod = WithLoopedSample();
    mod.Signature(c.signature, 4);
    for (unsigned position = 0; position < c.orders; position++) mod.Order(position, 0);
    mod.SongLength(uint8_t(c.orders));
    const unsigned tempoRow = c.speedOnTempoRow ? 0 : 1;
    if (c.setsSpeed31) mod.Cell(0, 0, 0, 0, 0, 0xF, 0x1F);
    mod.Cell(0, tempoRow, 1, 0, 0, 0xF, 0x20);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 100000);
    ASSERT_EQ(ticks.size(), c.ticks) << c.what;
    const TickPosition &at = ticks[tempoRow * (c.setsSpeed31 ? 31 : 6)].at;
    EXPECT_EQ(at.row, int(tempoRow)) << c.what;
    EXPECT_EQ(at.speed, c.speed) << c.what;
    EXPECT_EQ(at.tempo, c.tempo) << c.what;
  }
}

// SoundTracker 2.6 (Ice Tracker) plays at 125 BPM: Fxy sets the speed x
// (or y when x is 0), with both digits set x and y take turns a row each
// until the next Fxy, and F00, 5xy to 9xx and E commands above E0x mean
// nothing.
TEST(TrackerTiming, SoundTrackerTwoSixSpeedsSwing) {
  struct Cell {
    unsigned row, effect, param;
  };
  struct Case {
    const char *what;
    std::vector<Cell> cells;
    std::vector<int> speeds;  // rows 0, 1, ... as played
    size_t ticks;             // of the song
  };
  const Case cases[] = {
      {"F42: 4 and 2 in turn", {{0, 0xF, 0x42}}, {4, 2, 4, 2, 4}, 32 * 6},
      {"F42, then F05 on row 3", {{0, 0xF, 0x42}, {3, 0xF, 0x05}}, {4, 2, 4, 5, 5}, 10 + 61 * 5},
      {"F30 is speed 3", {{0, 0xF, 0x30}}, {3, 3, 3}, 64 * 3},
      {"F03 is speed 3", {{0, 0xF, 0x03}}, {3, 3, 3}, 64 * 3},
      {"F44 is speed 4", {{0, 0xF, 0x44}}, {4, 4, 4}, 64 * 4},
      {"F00 neither stops nor sets", {{0, 0xF, 0x00}}, {6, 6, 6}, 64 * 6},
      {"EE2 is no row delay", {{0, 0xE, 0xE2}}, {6, 6, 6}, 64 * 6},
  };
  for (const Case &c : cases) {
    modbuilder::TrackedModBuilder mod;
    mod.Position({0, 1, 1, 1}).Track(1, 0, 0, 0);
    for (const Cell &cell : c.cells) mod.Track(0, cell.row, 0, 0, cell.effect, cell.param);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 100000);
    std::vector<int> speeds;
    for (const TrackerTick &t : ticks)
      if (t.at.tick == 0 && speeds.size() < c.speeds.size()) speeds.push_back(t.at.speed);
    EXPECT_EQ(speeds, c.speeds) << c.what;
    EXPECT_EQ(ticks.size(), c.ticks) << c.what;
    EXPECT_EQ(ticks.front().at.tempo, 125) << c.what;
  }
}

// A 15-sample file's restart byte sets the CIA period itself, (240 - byte)
// x 122 counts: 184 makes 6832 (259.6 BPM, reported as 260); 120 and 0
// are the default 125 BPM's 14188.
TEST(TrackerTiming, SoundtrackerTempoByteIsTheCiaPeriod) {
  struct Case {
    uint8_t restart;
    uint64_t timer;
    int tempo;
  };
  for (const Case c : {Case{184, 6832, 260}, Case{120, 14188, 125}, Case{0, 14188, 125}, Case{100, 17080, 104}}) {
    ModBuilder mod;
    mod.FifteenSamples().Orders({0}).Restart(c.restart);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 200);
    ASSERT_EQ(ticks.size(), 200u) << int(c.restart);
    EXPECT_EQ(ticks[0].at.tempo, c.tempo) << int(c.restart);
    uint64_t sum = 0;
    for (size_t k = 1; k <= ticks.size(); k++) {
      sum += ticks[k - 1].frames;
      ASSERT_EQ(sum, (44100 * c.timer * k + 709378) / 709379) << int(c.restart) << ", after tick " << k;
    }
  }
}

// Soundtracker's pattern break knows no row: D08 goes to the next
// pattern's row 0 there, to row 8 in a ProTracker file.
TEST(TrackerFlow, SoundtrackerBreaksGoToRowZero) {
  for (const bool fifteen : {true, false}) {
    ModBuilder mod;
    if (fifteen) mod.FifteenSamples();
    mod.Orders({0, 1}).Cell(0, 0, 0, 0, 0, 0xD, 0x08).Cell(1, 0, 0, 0, 0, 0xF, 0x01);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 10000);
    ASSERT_GT(ticks.size(), 6u);
    EXPECT_EQ(ticks[6].at.order, 1) << fifteen;
    EXPECT_EQ(ticks[6].at.row, fifteen ? 0 : 8) << fifteen;
  }
}

// ---- flow ----

struct Cell {
  unsigned pattern, row, channel, effect, param;
};
struct Rows {
  int order, first, last;  // rows first..last of that order, in turn
};

std::vector<std::string> RowsPlayed(const std::vector<TrackerTick> &ticks) {
  std::vector<std::string> rows;
  for (const TrackerTick &t : ticks)
    if (t.at.tick == 0) rows.push_back(std::to_string(t.at.order) + ":" + std::to_string(t.at.row));
  return rows;
}

std::vector<std::string> Expand(const std::vector<Rows> &segments) {
  std::vector<std::string> rows;
  for (const Rows &s : segments)
    for (int r = s.first; r <= s.last; r++) rows.push_back(std::to_string(s.order) + ":" + std::to_string(r));
  return rows;
}

TEST(TrackerFlow, RowsPlayedToTheSongsEnd) {
  struct Case {
    const char *what;
    std::vector<uint8_t> orders;
    std::vector<Cell> cells;
    std::vector<Rows> rows;
  };
  const Case cases[] = {
      {"B02 goes to order 2, row 0", {0, 1, 2}, {{0, 1, 0, 0xB, 0x02}}, {{0, 0, 1}, {2, 0, 63}}},
      {"D12 is decimal: row 12", {0, 1}, {{0, 0, 0, 0xD, 0x12}}, {{0, 0, 0}, {1, 12, 63}}},
      {"D64 is past the pattern: row 0", {0, 1}, {{0, 0, 0, 0xD, 0x64}}, {{0, 0, 0}, {1, 0, 63}}},
      {"B01 then D05 on its right: row 5", {0, 1, 2}, {{0, 0, 0, 0xB, 0x01}, {0, 0, 1, 0xD, 0x05}}, {{0, 0, 0}, {1, 5, 63}, {2, 0, 63}}},
      {"D05 then B01 on its right: row 0", {0, 1, 2}, {{0, 0, 0, 0xD, 0x05}, {0, 0, 1, 0xB, 0x01}}, {{0, 0, 0}, {1, 0, 63}, {2, 0, 63}}},
      {"E60 on row 1, E62 on row 3: rows 1-3 three times, and no song end in them",
       {0}, {{0, 1, 0, 0xE, 0x60}, {0, 3, 0, 0xE, 0x62}}, {{0, 0, 3}, {0, 1, 3}, {0, 1, 63}}},
      {"a pattern break and a row delay: the row after the target", {0, 1}, {{0, 0, 0, 0xE, 0xE1}, {0, 0, 1, 0xD, 0x05}},
       {{0, 0, 0}, {1, 6, 63}}},
      {"B00 back to a row played: the song ends before it", {0, 1}, {{1, 2, 0, 0xB, 0x00}}, {{0, 0, 63}, {1, 0, 2}}},
      {"B05 past the song's length: order 0, the end", {0, 1}, {{1, 2, 0, 0xB, 0x05}}, {{0, 0, 63}, {1, 0, 2}}},
      {"F00 stops on its row", {0, 1}, {{0, 3, 0, 0xF, 0x00}}, {{0, 0, 3}}},
  };
  for (const Case &c : cases) {
    ModBuilder mod = WithLoopedSample();
    mod.Title("flow");
    unsigned position = 0;
    for (uint8_t pattern : c.orders) mod.Order(position++, pattern);
    mod.SongLength(uint8_t(c.orders.size()));
    mod.Cell(0, 0, 3, 0, 0, 0xF, 0x01);  // one tick a row
    for (const Cell &cell : c.cells) mod.Cell(cell.pattern, cell.row, cell.channel, 0, 0, cell.effect, cell.param);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 10000);
    EXPECT_EQ(RowsPlayed(ticks), Expand(c.rows)) << c.what;
  }
}

// The row delay's repeats count on in the tick number and rerun the tick
// effects on their tick 0; the row-start effects run once.
TEST(TrackerFlow, RowDelayRepeatsTheRowsTicks) {
  ModBuilder mod = WithLoopedSample(20);
  mod.Orders({0}).Cell(0, 0, 3, 0, 0, 0xF, 0x02);
  mod.Cell(0, 0, 1, 0, 0, 0xE, 0xE2);
  mod.Cell(0, 0, 0, 428, 1, 0xA, 0x10);  // volume +1 on every tick but the row's first
  const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 8);
  const int rows[] = {0, 0, 0, 0, 0, 0, 1, 1}, tickNumbers[] = {0, 1, 2, 3, 4, 5, 0, 1};
  const int volumes[] = {20, 21, 22, 23, 24, 25, 25, 25};
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(ticks[i].at.row, rows[i]) << i;
    EXPECT_EQ(ticks[i].at.tick, tickNumbers[i]) << i;
    EXPECT_EQ(ticks[i].voices[0].volume, volumes[i]) << i;
  }
}

// A second pass goes on from where the song jumps back to.
TEST(TrackerFlow, NextPassStartsWhereTheSongJumpsBack) {
  ModBuilder mod = WithLoopedSample();
  mod.Orders({0, 1}).Cell(0, 0, 3, 0, 0, 0xF, 0x01).Cell(1, 2, 0, 0, 0, 0xB, 0x01);
  std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(mod.Build());
  const std::vector<TrackerTick> first = RunTracker(*rules, 10000);
  EXPECT_EQ(RowsPlayed(first), Expand({{0, 0, 63}, {1, 0, 2}}));
  rules->StartNextPass();
  std::vector<TrackerTick> second;
  for (uint32_t n; second.size() < 10000 && (n = rules->Step(false)) != 0;) second.push_back({rules->Position(), n, {}, 0});
  EXPECT_EQ(RowsPlayed(second), Expand({{1, 0, 2}}));
  EXPECT_FALSE(rules->LimitReached());
}

TEST(TrackerFlow, RenderLimitEndsThePassBeforeTheTickThatPassesIt) {
  std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(WithLoopedSample().Orders({0}).Build());
  StreamSettings stream;
  stream.limitFrames = 883 + 882 + 10;
  const std::vector<TrackerTick> ticks = RunTracker(*rules, 100, false, stream);
  EXPECT_EQ(ticks.size(), 2u);
  EXPECT_TRUE(rules->LimitReached());
}

// ---- effects, per tick of channel 0 ----

struct NoteCell {
  unsigned row, period, sample, effect, param;
};

struct EffectCase {
  const char *what;
  std::vector<NoteCell> cells;
  std::vector<int> periods;  // from tick 0; empty: not checked
  std::vector<int> volumes;
  uint8_t sampleVolume = 64;
  uint8_t finetune = 0;
};

TEST(TrackerEffects, PeriodsAndVolumesTickByTick) {
  const EffectCase cases[] = {
      {"047 arpeggio: base, +4, +7 semitones, the base on tick 0 too", {{0, 428, 1, 0x0, 0x47}}, {428, 339, 285, 428, 339, 285}, {}},
      {"010 on B-3 reads the table's closing 0", {{0, 113, 1, 0x0, 0x10}}, {113, 0, 113, 113, 0, 113}, {}},
      {"020 on B-3 runs into finetune +1's C-1", {{0, 113, 1, 0x0, 0x20}}, {113, 850, 113, 113, 850, 113}, {}},
      {"110 stops at 113", {{0, 120, 1, 0x1, 0x10}}, {120, 113, 113, 113, 113, 113}, {}},
      {"220 stops at 856", {{0, 808, 1, 0x2, 0x20}}, {808, 840, 856, 856, 856, 856}, {}},
      {"E12 slides on tick 0 only", {{0, 428, 1, 0xE, 0x12}}, {426, 426, 426, 426, 426, 426}, {}},
      {"340 reaches its target, which is then forgotten: 101 then 300 stay put",
       {{0, 428, 1, 0, 0}, {1, 214, 0, 0x3, 0x40}, {2, 0, 0, 0x1, 0x01}, {3, 0, 0, 0x3, 0x00}},
       {428, 428, 428, 428, 428, 428, 428, 364, 300, 236, 214, 214, 214, 213, 212, 211, 210, 209, 209, 209, 209, 209, 209, 209},
       {}},
      {"3FF with finetune -1 aims a semitone below the note", {{0, 214, 1, 0, 0}, {1, 428, 0, 0x3, 0xFF}},
       {216, 216, 216, 216, 216, 216, 216, 431, 431}, {}, 64, 15},
      {"448 vibrato: tick 0 unmodulated, sine from position 0", {{0, 428, 1, 0x4, 0x48}}, {428, 428, 434, 439, 442, 443}, {}},
      {"E51 with a note plays it in finetune +1", {{0, 428, 1, 0xE, 0x51}}, {425, 425}, {}},
      {"a stored 430 plays the table's 428", {{0, 430, 1, 0, 0}}, {428}, {}},
      {"a stored 900 plays 856", {{0, 900, 1, 0, 0}}, {856}, {}},
      {"a stored 100 is below the table: period 0", {{0, 100, 1, 0, 0}}, {0}, {}},
      {"A12 slides up only when both nibbles are set", {{0, 428, 1, 0xA, 0x12}}, {}, {32, 33, 34, 35, 36, 37}, 32},
      {"A02 slides down", {{0, 428, 1, 0xA, 0x02}}, {}, {32, 30, 28, 26, 24, 22}, 32},
      {"A0F stops at 0", {{0, 428, 1, 0xA, 0x0F}}, {}, {20, 5, 0, 0, 0, 0}, 20},
      {"C50 is held at 64", {{0, 428, 1, 0xC, 0x50}}, {}, {64, 64}, 10},
      {"a default volume of 0 stays 0", {{0, 428, 1, 0, 0}}, {}, {0, 0}, 0},
      {"EC2 cuts on tick 2", {{0, 428, 1, 0xE, 0xC2}}, {}, {64, 64, 0, 0, 0, 0}},
      {"EC0 cuts at once", {{0, 428, 1, 0xE, 0xC0}}, {}, {0, 0}},
      {"744 tremolo moves the output volume only", {{0, 428, 1, 0x7, 0x44}, {1, 0, 0, 0, 0}}, {},
       {32, 32, 38, 43, 46, 47, 32}, 32},
  };
  for (const EffectCase &c : cases) {
    ModBuilder mod = WithLoopedSample(c.sampleVolume, c.finetune);
    mod.Orders({0});
    for (const NoteCell &n : c.cells) mod.Cell(0, n.row, 0, n.period, n.sample, n.effect, n.param);
    const size_t count = std::max(c.periods.size(), c.volumes.size());
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), count);
    ASSERT_EQ(ticks.size(), count) << c.what;
    for (size_t t = 0; t < c.periods.size(); t++) EXPECT_EQ(ticks[t].voices[0].period, c.periods[t]) << c.what << ", tick " << t;
    for (size_t t = 0; t < c.volumes.size(); t++) EXPECT_EQ(ticks[t].voices[0].volume, c.volumes[t]) << c.what << ", tick " << t;
  }
}

// Ultimate Soundtracker's two commands: 1xy an arpeggio, 2xy a slide up by
// y or down by x. A 15-sample file uses them so when it has no other
// command and a tempo byte of 64 or more; otherwise they are ProTracker's.
TEST(TrackerEffects, UltimateSoundtrackerArpeggiosAndSlides) {
  struct Case {
    const char *what;
    uint8_t restart;
    const char *sampleName;  // "st-01:..." carries its disk's name
    std::vector<NoteCell> cells;
    std::vector<int> periods;
  };
  const Case cases[] = {
      {"137: base, +3, +7 semitones", 120, "strings", {{0, 428, 1, 0x1, 0x37}}, {428, 360, 285, 428, 360, 285}},
      {"203: up by 3", 120, "strings", {{0, 428, 1, 0x2, 0x03}}, {428, 425, 422, 419, 416, 413}},
      {"230: down by 3", 120, "strings", {{0, 428, 1, 0x2, 0x30}}, {428, 431, 434, 437, 440, 443}},
      {"another tempo byte, with disk names", 150, "st-01:strings", {{0, 428, 1, 0x1, 0x37}}, {428, 360, 285}},
      {"a C40 elsewhere: ProTracker's 1xx", 120, "strings", {{0, 428, 1, 0x1, 0x37}, {5, 0, 0, 0xC, 0x40}}, {428, 373, 318, 263}},
      {"a tempo byte below 64: ProTracker's 1xx", 0, "strings", {{0, 428, 1, 0x1, 0x37}}, {428, 373, 318, 263}},
      {"another tempo byte without disk names: ProTracker's 1xx", 150, "strings", {{0, 428, 1, 0x1, 0x37}}, {428, 373, 318, 263}},
  };
  for (const Case &c : cases) {
    ModBuilder mod;
    mod.FifteenSamples().Orders({0}).Restart(c.restart);
    mod.Sample(1).Data(std::vector<uint8_t>(2048, 40)).Loop(0, 1024);
    mod.Sample(1).name = c.sampleName;
    for (const NoteCell &n : c.cells) mod.Cell(0, n.row, 0, n.period, n.sample, n.effect, n.param);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), c.periods.size());
    ASSERT_EQ(ticks.size(), c.periods.size()) << c.what;
    for (size_t t = 0; t < c.periods.size(); t++) EXPECT_EQ(ticks[t].voices[0].period, c.periods[t]) << c.what << ", tick " << t;
  }
}

// His Master's NoiseTracker ("FEST", "M&K!") stores finetunes negated in
// five bits: a stored 2 is ProTracker's -1.
TEST(TrackerEffects, NoiseTrackerFinetunesAreReadTheirWay) {
  for (const char *signature : {"M.K.", "FEST"}) {
    ModBuilder mod = WithLoopedSample(64, 2);
    mod.Signature(signature, 4).Orders({0}).Cell(0, 0, 0, 428, 1);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 1);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].voices[0].period, std::string(signature) == "FEST" ? 431 : 422) << signature;
  }
}

TEST(TrackerEffects, VoiceReportsThePaulaClock) {
  const std::vector<TrackerTick> ticks = RunTracker(WithLoopedSample().Orders({0}).Cell(0, 0, 1, 428, 1).Build(), 1);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_TRUE(ticks[0].voices[1].active);
  EXPECT_EQ(ticks[0].voices[1].instrument, 1);
  EXPECT_DOUBLE_EQ(ticks[0].voices[1].frequency, 3546895.0 / 428);
  EXPECT_EQ(ticks[0].voices[1].pan, 255);  // L R R L
  EXPECT_EQ(ticks[0].voices[0].pan, 0);
  EXPECT_FALSE(ticks[0].voices[0].active);
}

// A sample whose first point is loud and the rest silent: a tick's first
// output word says whether the voice started from the sample's start.
ModBuilder WithMarkedSample() {
  ModBuilder mod;
  std::vector<uint8_t> data(2048, 0);
  data[0] = 100;
  data[512] = 50;
  data[1024] = 120;
  mod.Sample(1).Data(data).Loop(1, 1023);  // a loop from word 1 keeps the first word
  return mod;
}

TEST(TrackerEffects, RetriggerAndDelayRestartTheNote) {
  struct Case {
    const char *what;
    unsigned effect, param;
    std::vector<bool> restarts;  // per tick: the first word is the sample's start
  };
  const Case cases[] = {
      {"E92 with a note: ticks 0, 2, 4", 0xE, 0x92, {true, false, true, false, true, false}},
      {"E90 does nothing", 0xE, 0x90, {true, false, false, false, false, false}},
      {"ED2: the note starts on tick 2", 0xE, 0xD2, {false, false, true, false, false, false}},
      {"ED9 past the row: never", 0xE, 0xD9, {false, false, false, false, false, false}},
  };
  for (const Case &c : cases) {
    ModBuilder mod = WithMarkedSample();
    mod.Orders({0}).Cell(0, 0, 0, 428, 1, c.effect, c.param);
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), c.restarts.size(), true);
    ASSERT_EQ(ticks.size(), c.restarts.size());
    for (size_t t = 0; t < ticks.size(); t++) EXPECT_EQ(ticks[t].firstWord != 0, c.restarts[t]) << c.what << ", tick " << t;
  }
}

// 9xx: the offset moves the channel's start, twice on a row with a note
// (before and after the trigger), until a sample number resets it.
TEST(TrackerEffects, SampleOffsetMovesTheStartForLaterNotes) {
  ModBuilder mod = WithMarkedSample();
  mod.Orders({0}).Cell(0, 0, 0, 428, 1, 0x9, 0x02);  // 512 bytes
  mod.Cell(0, 1, 0, 428, 0);                          // from 1024
  mod.Cell(0, 2, 0, 428, 1);                          // from 0
  mod.Cell(0, 3, 0, 428, 1, 0x9, 0xFF);               // past the end: the first word, then the loop
  const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 20, true);
  ASSERT_EQ(ticks.size(), 20u);
  const int one = ticks[12].firstWord;  // the point 100
  EXPECT_GT(one, 0);
  EXPECT_NEAR(ticks[0].firstWord, one * 50 / 100, 1);
  EXPECT_NEAR(ticks[6].firstWord, one * 120 / 100, 1);
  EXPECT_EQ(ticks[18].firstWord, one);
  EXPECT_TRUE(ticks[19].voices[0].active);
}

// A sample number without a note changes the volume now and the sound only
// where the playing sample runs out.
TEST(TrackerEffects, SampleSwapWaitsForTheEndOfThePlayingSample) {
  ModBuilder mod;
  mod.Sample(1).Data(std::vector<uint8_t>(8000, 20));  // no loop: about 48 ticks at 428
  mod.Sample(2).Data(std::vector<uint8_t>(64, 90)).Loop(0, 32);
  mod.Sample(2).volume = 32;
  mod.Orders({0}).Cell(0, 0, 0, 428, 1).Cell(0, 1, 0, 0, 2);
  const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 70, true);
  ASSERT_EQ(ticks.size(), 70u);
  EXPECT_EQ(ticks[6].voices[0].volume, 32);
  EXPECT_EQ(ticks[6].voices[0].instrument, 2);
  const int twentyAt32 = ticks[6].firstWord;
  EXPECT_GT(twentyAt32, 0);
  EXPECT_NEAR(ticks[69].firstWord, twentyAt32 * 90 / 20, 2);  // sample 2's loop
  EXPECT_TRUE(ticks[69].voices[0].active);
}

TEST(TrackerEffects, StateSavedAndRestoredReplaysTheSameTicks) {
  ModBuilder mod = WithMarkedSample();
  mod.Orders({0, 0}).Cell(0, 0, 0, 428, 1, 0x4, 0x48).Cell(0, 5, 1, 300, 1, 0xE, 0x93).Cell(0, 9, 2, 200, 1, 0x9, 0x01);
  std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(mod.Build());
  rules->Start(StreamSettings{}, LiveSettings{});
  for (int i = 0; i < 40; i++) rules->Step(false);
  const std::unique_ptr<RulesState> saved = rules->Save();
  const std::vector<int16_t> first = qavtest::MixedWords(*rules, 30);
  rules->Restore(*saved);
  const std::vector<int16_t> again = qavtest::MixedWords(*rules, 30);
  EXPECT_EQ(first, again);
}

TEST(TrackerRules, OnlyModsHaveAFamily) {
  Console quiet;
  EXPECT_FALSE(MakeTrackerRules(SourceSong{}, quiet));
  std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(WithLoopedSample().Build());
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules->Name(), "tracker (ProTracker 2.3)");
  EXPECT_EQ(rules->Channels(), 4);
}

// Wider MODs play by FastTracker 2's rules: tests/tracker/fasttracker/FastTrackerModTest.cpp.

TEST(TrackerRules, TheLogHoldsTheOrderLines) {
  ModBuilder mod = WithLoopedSample();
  mod.Orders({0, 1}).Cell(0, 0, 0, 428, 1, 0x8, 0x40).Cell(0, 1, 0, 0, 0, 0xD, 0x00).Cell(1, 1, 0, 0, 0, 0xE, 0x80);
  std::string log;
  Console console;
  console.SendTo([](const char *text, void *user) { *static_cast<std::string *>(user) += text; }, &log);
  std::unique_ptr<Rules> rules = MakeTrackerRules(qavtest::SourceOf(mod.Build()), console);
  rules->Start(StreamSettings{}, LiveSettings{});
  while (rules->Step(false) != 0) {
  }
  EXPECT_EQ(log, "Processing order [0/2]\nProcessing order [1/2]\n");
  log.clear();
  rules->Mute(true);
  rules->Start(StreamSettings{}, LiveSettings{});
  while (rules->Step(false) != 0) {
  }
  EXPECT_EQ(log, "");
}

}  // namespace
