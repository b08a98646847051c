// Composer 669 under the tracker rules, on tiny modules built in code: the
// fixed 78 BPM ticks, the tempo and break lists, the loop order and the six
// commands in Hz, each as a table of ticks worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "tests/tracker/TrackerHarness.h"
#include "tests/builders/Module669Builder.h"

namespace {

using qavtest::RunTracker;
using qavtest::TrackerTick;
using Cell = Module669Builder::CellBytes;

// Builds small 669 modules in memory, plays them through the tracker rules and compares the ticks
// with tables of expected values. Module669Builder makes the bytes, Read669Source turns them into
// a SourceSong, MakeTrackerRules makes rules from that, and RunTracker steps the rules and returns
// one TrackerTick per tick. Tests of repeats, saved state, log lines and output level hold the
// rules themselves, since there the order of Start, Step and StartNextPass matters. One test runs
// Loader669 instead, with and without a SourceSong to fill, and compares the two results.
SourceSong Source669Of(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  Read669Source(reader, song);
  return song;
}

std::unique_ptr<Rules> RulesFor(const Module669Builder &b) {
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(Source669Of(b.Build().bytes), quiet);
}

// Rules that could not be made give an empty list, so a test that asserts the tick count first
// stops there instead of using a null pointer. Pass mix as true when a test reads firstWord, which
// comes from the mixed output.
std::vector<TrackerTick> Play(const Module669Builder &b, size_t limit, bool mix = false) {
  std::unique_ptr<Rules> rules = RulesFor(b);
  return rules ? RunTracker(*rules, limit, mix) : std::vector<TrackerTick>{};
}

// One pattern, one sample of 4096 points of 64 looping whole: a song that
// plays whatever a test puts in its cells.
Module669Builder OneLoopedSample(unsigned patterns = 1) {
  // The sample loops over its whole length, so a voice never runs out and a test sees only what
  // its cells do. The order list names pattern 0 alone even when more patterns are asked for; a
  // test that wants the others played sets the orders itself.
  Module669Builder b;
  Module669Builder::Sample s{"loop", std::vector<uint8_t>(4096, 0xC0)};
  s.loopStart = 0;
  s.loopEnd = 4096;
  b.samples.push_back(s);
  b.patterns.resize(patterns);
  b.SetOrders({0});
  return b;
}

constexpr Cell kEmpty = Module669Builder::kEmpty;
// The defaults give a plain note: sample 1 (samples count from 1), the loudest volume nibble, and
// 0xFF for no command. A command byte holds the command in its high nibble and the value in its
// low one.
Cell Note(unsigned note, uint8_t command = 0xFF, unsigned sample = 1) {
  return Module669Builder::Note(note, sample, 15, command);
}
// A first byte of 0xFF carries neither note nor volume, so the voice already sounding goes on and
// only the command acts on it.
Cell Command(uint8_t command) { return Cell{0xFF, 0x00, command}; }

// ---- timing ----

// Every tick lasts 2.5 / 78 s: the first k ticks end at ceil(k x rate x 5 / 156).
TEST(Tracker669Timing, TicksAreAFixed78BpmWithTheFractionCarried) {
  // None of these rates gives a whole number of frames per tick (1413.46, 1538.46 and 256.41), so
  // each of them needs the fraction carried.
  for (const uint32_t rate : {44100u, 48000u, 8000u}) {
    std::unique_ptr<Rules> rules = RulesFor(OneLoopedSample());
    StreamSettings stream;
    stream.rate = rate;
    const std::vector<TrackerTick> ticks = RunTracker(*rules, 200, false, stream);
    ASSERT_EQ(ticks.size(), 200u);
    uint64_t sum = 0;
    for (size_t k = 1; k <= ticks.size(); k++) {
      sum += ticks[k - 1].frames;
      // Checks the running sum, not the single tick, because rounding each tick up alone would
      // drift. At 44,100 Hz two ticks end at 2826.92, so at 2827: the first has 1414 frames and
      // the second 1413.
      ASSERT_EQ(sum, (uint64_t(rate) * 5 * k + 155) / 156) << "rate " << rate << ", after tick " << k;
      ASSERT_EQ(ticks[k - 1].at.tempo, 78);
    }
  }
  EXPECT_EQ(Play(OneLoopedSample(), 2)[0].frames, 1414u);  // 1413.46 at 44,100 Hz, rounded up
}

// ---- flow ----

struct FlowCase {
  const char *what;
  std::vector<uint8_t> orders;
  // Indexed by pattern, not by order. The length of tempo also sets how many patterns the module
  // stores. A break is the last row played, so 0 gives one row and 2 gives three.
  std::vector<uint8_t> tempo, breaks;  // per pattern
  // The row may be any row of pattern 0, in spite of the field's name: the 53 case puts its
  // command in row 1.
  std::vector<std::pair<unsigned, Cell>> row0Cells;  // pattern 0, channel 1: (row, cell)
  // An empty list stands for the full-length case, which is checked as 64 ticks ending on row 63
  // instead of being written out.
  std::vector<std::string> ticks;  // "order:row:tick/speed"
};

// Puts a whole run into one comparable list, so a wrong order, row, speed or song length all show
// up in the same check. The third tick of order 1, row 0 at speed 3 reads "1:0:2/3".
std::vector<std::string> Timeline(const std::vector<TrackerTick> &ticks) {
  std::vector<std::string> out;
  for (const TrackerTick &t : ticks)
    out.push_back(std::to_string(t.at.order) + ":" + std::to_string(t.at.row) + ":" + std::to_string(t.at.tick) + "/" +
                  std::to_string(t.at.speed));
  return out;
}

TEST(Tracker669Flow, TempoListBreakListAndSpeedCommands) {
  // In the 53 case pattern 0 has speed 1 and break row 2: row 0 takes one tick, then the command
  // makes rows 1 and 2 take three each, and order 1 is back at its own list speed of 1. In the
  // case with order 5 only two patterns are stored, so the song stops there although a playable
  // order follows.
  const FlowCase cases[] = {
      {"each pattern's speed from the tempo list; one row each", {0, 1}, {2, 3}, {0, 0}, {},
       {"0:0:0/2", "0:0:1/2", "1:0:0/3", "1:0:1/3", "1:0:2/3"}},
      {"the pattern ends after its break row", {0, 1}, {1, 1}, {2, 0}, {}, {"0:0:0/1", "0:1:0/1", "0:2:0/1", "1:0:0/1"}},
      {"the song ends at the first order naming no stored pattern", {0, 5, 1}, {1, 1}, {1, 0}, {}, {"0:0:0/1", "0:1:0/1"}},
      {"a tempo of 0 keeps the speed playing", {0, 1}, {2, 0}, {0, 0}, {}, {"0:0:0/2", "0:0:1/2", "1:0:0/2", "1:0:1/2"}},
      {"53 sets the speed from its row to the pattern's end", {0, 1}, {1, 1}, {2, 0}, {{1, Command(0x53)}},
       {"0:0:0/1", "0:1:0/3", "0:1:1/3", "0:1:2/3", "0:2:0/3", "0:2:1/3", "0:2:2/3", "1:0:0/1"}},
      {"52 on row 0 overrides the tempo list", {0}, {4}, {0}, {{0, Command(0x52)}}, {"0:0:0/2", "0:0:1/2"}},
      {"50 does nothing", {0}, {2}, {0}, {{0, Command(0x50)}}, {"0:0:0/2", "0:0:1/2"}},
      {"a break list past the last row plays all 64 rows", {0}, {1}, {200}, {}, {}},
  };
  for (const FlowCase &c : cases) {
    Module669Builder b = OneLoopedSample(unsigned(c.tempo.size()));
    // Every slot past the case's own orders must name no stored pattern, or the song would play on
    // beyond the expected ticks.
    b.orders.fill(0xFF);
    std::copy(c.orders.begin(), c.orders.end(), b.orders.begin());
    std::copy(c.tempo.begin(), c.tempo.end(), b.tempo.begin());
    std::copy(c.breaks.begin(), c.breaks.end(), b.breaks.begin());
    for (const auto &[row, cell] : c.row0Cells) b.patterns[0].At(row, 1) = cell;
    // The limit is far above the longest case, 64 ticks, so the length seen is where the song
    // itself ends.
    const std::vector<TrackerTick> ticks = Play(b, 1000);
    if (c.ticks.empty()) {
      ASSERT_EQ(ticks.size(), 64u) << c.what;
      EXPECT_EQ(ticks.back().at.row, 63) << c.what;
    } else {
      EXPECT_EQ(Timeline(ticks), c.ticks) << c.what;
    }
  }
}

// A repeat goes on at the loop order, or at the first order when the loop
// order is past the song.
TEST(Tracker669Flow, NextPassStartsAtTheLoopOrder) {
  // Pairs of stored loop order and expected first order. The song has two orders, so 2 is the
  // first value past its end and falls back to 0.
  for (const auto &[loopOrder, first] : {std::pair<uint8_t, int>{1, 1}, {2, 0}, {0, 0}}) {
    Module669Builder b = OneLoopedSample(2);
    b.SetOrders({0, 1});
    b.tempo[0] = b.tempo[1] = 1;
    b.breaks[0] = b.breaks[1] = 0;
    b.loopOrder = loopOrder;
    std::unique_ptr<Rules> rules = RulesFor(b);
    // Plays the first pass to its end, two patterns of one row at speed 1, before the next pass is
    // asked for.
    EXPECT_EQ(RunTracker(*rules, 100).size(), 2u);
    rules->StartNextPass();
    // Position is read only after a Step, since it is that step which plays the new pass's first
    // tick. Step returns the tick's frames, and 0 means the song has ended.
    ASSERT_NE(rules->Step(false), 0u) << int(loopOrder);
    EXPECT_EQ(rules->Position().order, first) << int(loopOrder);
    EXPECT_EQ(rules->Position().row, 0);
  }
}

TEST(Tracker669Flow, ASongWithNoPlayableOrderHasNoTicks) {
  Module669Builder b = OneLoopedSample();
  // Only pattern 0 is stored, so order 3 names nothing. The rules are still made; they just have
  // no tick to give.
  b.SetOrders({3});
  std::unique_ptr<Rules> rules = RulesFor(b);
  ASSERT_TRUE(rules);
  EXPECT_EQ(RunTracker(*rules, 10).size(), 0u);
  // A repeat must end at once too, otherwise a caller looping on Step would never get its 0.
  rules->StartNextPass();
  EXPECT_EQ(rules->Step(false), 0u);
}

// ---- commands, per tick of channel 0 at speed 4 ----

struct CommandCase {
  const char *what;
  std::vector<Cell> rows;  // channel 0 from row 0
  // The length of this list is also the number of ticks played, so a case may stop in the middle
  // of a row: six values are row 0 and half of row 1.
  std::vector<int> hz;     // from tick 0
  // With 2, an empty pattern 1 follows pattern 0 in the orders. Together with break0 at 0, the
  // second row heard is then the first row of a new pattern.
  unsigned patterns = 1;
  uint8_t break0 = 63;
};

TEST(Tracker669Commands, FrequenciesTickByTick) {
  // Note 24 plays at 8363 Hz, note 25 at 8860.
  const CommandCase cases[] = {
      {"a note plays at its frequency", {Note(24)}, {8363, 8363, 8363, 8363}},
      {"note 0 is two octaves down, 36 one up", {Note(0), kEmpty, Note(36)}, {2090, 2090, 2090, 2090, 2090, 2090, 2090, 2090, 16726}},
      {"02 slides up 160 Hz on every tick, the first too, and on into the next row",
       {Note(24, 0x02)}, {8523, 8683, 8843, 9003, 9163, 9323}},
      {"12 slides down", {Note(24, 0x12)}, {8203, 8043, 7883, 7723, 7563}},
      {"a new note ends the slide", {Note(24, 0x02), Note(24)}, {8523, 8683, 8843, 9003, 8363, 8363}},
      {"a value of 0 ends the slide", {Note(24, 0x02), Command(0x00)}, {8523, 8683, 8843, 9003, 9003, 9003}},
      {"another command ends the slide", {Note(24, 0x02), Command(0x31)}, {8523, 8683, 8843, 9003, 9083, 9083}},
      {"the pattern's end ends the slide", {Note(24, 0x02)}, {8523, 8683, 8843, 9003, 9003, 9003}, 2, 0},
      {"22 slides to the note at 80 Hz a tick, stops there, and runs on into the next row",
       {Note(24), Note(25, 0x22)}, {8363, 8363, 8363, 8363, 8443, 8523, 8603, 8683, 8763, 8843, 8860, 8860}},
      {"22 on a channel that never played starts its note", {Note(25, 0x22)}, {8860, 8860}},
      {"33 adds 240 Hz until the next note", {Note(24, 0x33), kEmpty, Note(24)}, {8603, 8603, 8603, 8603, 8603, 8603, 8603, 8603, 8363}},
      {"30 puts the adjust back", {Note(24, 0x33), Command(0x30)}, {8603, 8603, 8603, 8603, 8363}},
      {"42 adds 1338 Hz on every other tick from the note's second, on into the next row",
       {Note(24, 0x42)}, {8363, 9701, 8363, 9701, 8363, 9701}},
  };
  for (const CommandCase &c : cases) {
    Module669Builder b = OneLoopedSample(c.patterns);
    if (c.patterns == 2) b.SetOrders({0, 1});
    b.breaks[0] = c.break0;
    for (size_t r = 0; r < c.rows.size(); r++) b.patterns[0].At(unsigned(r), 0) = c.rows[r];
    const std::vector<TrackerTick> ticks = Play(b, c.hz.size());
    ASSERT_EQ(ticks.size(), c.hz.size()) << c.what;
    for (size_t t = 0; t < c.hz.size(); t++) {
      EXPECT_EQ(ticks[t].voices[0].frequency, c.hz[t]) << c.what << ", tick " << t;
      // This format works in Hz, so its voices report no period.
      EXPECT_EQ(ticks[t].voices[0].period, 0) << c.what;
    }
  }
}

// UNIS 669's two commands, tick by tick at speed 5 on channel 0 (placed
// hard left): 61 moves the balance right by 16 on each row's first tick; 7x
// restarts the note on the ticks after the first that are multiples of x,
// or once x of them have passed since it last started, counted across rows.
// A restart is seen on a 400-point sample without a loop, which sounds to
// the end of the tick it starts in and no further. Composer 669's own
// files ("if") take neither.
TEST(Tracker669Commands, UnisBalanceAndRetrigger) {
  struct Case {
    const char *what;
    // The module's marker decides which command set applies: "JN" is UNIS 669 and "if" is Composer
    // 669.
    const char *marker;
    std::vector<Cell> rows;
    std::vector<int> pan;       // from tick 0
    // Compared with the voice's active flag as it stands at the end of the tick. At 8363 Hz the
    // 400 points last about 2109 frames and a tick about 1413, so the flag is true in the tick a
    // note starts and false in the next.
    std::vector<bool> restart;  // from tick 0: the note (re)started in that tick
  };
  const std::vector<int> left(10, 0);
  const std::vector<bool> once = {true, false, false, false, false, false, false, false, false, false};
  // Only ticks after a row's first count towards x. With 73 the note restarts at tick 3; then
  // ticks 4, 6 and 7 are counted, tick 5 being the first of row 1, so it restarts at 7. Tick 8 is
  // tick 3 of its row, a multiple of 3, and restarts it again. When row 1 brings a new note
  // without a command, no restart follows, not even at tick 8.
  const Case cases[] = {
      {"61 moves right on every row's first tick", "JN", {Note(24, 0x61)},
       {16, 16, 16, 16, 16, 32, 32, 32, 32, 32}, once},
      {"60 is a value of 0: it ends the move", "JN", {Note(24, 0x61), Command(0x60)},
       std::vector<int>(10, 16), once},
      {"62 does nothing", "JN", {Note(24, 0x62)}, left, once},
      {"73 at ticks 3, 7 (x ticks on), 8 (a multiple)", "JN", {Note(24, 0x73)}, left,
       {true, false, false, true, false, false, false, true, true, false}},
      {"a new note starts the count over", "JN", {Note(24, 0x73), Note(24)}, left,
       {true, false, false, true, false, true, false, false, false, false}},
      {"70 does nothing", "JN", {Note(24, 0x70)}, left, once},
      {"in a Composer 669 file 61 does nothing", "if", {Note(24, 0x61)}, left, once},
      {"in a Composer 669 file 73 does nothing", "if", {Note(24, 0x73)}, left, once},
  };
  for (const Case &c : cases) {
    Module669Builder b;
    b.marker = c.marker;
    b.samples.push_back({"short", std::vector<uint8_t>(400, 0xC0)});
    b.patterns.resize(1);
    b.SetOrders({0});
    b.tempo[0] = 5;
    for (size_t r = 0; r < c.rows.size(); r++) b.patterns[0].At(unsigned(r), 0) = c.rows[r];
    // Two rows at speed 5, so each case also shows what carries over into a second row.
    const std::vector<TrackerTick> ticks = Play(b, 10);
    ASSERT_EQ(ticks.size(), 10u) << c.what;
    for (size_t t = 0; t < 10; t++) {
      EXPECT_EQ(ticks[t].voices[0].pan, c.pan[t]) << c.what << ", tick " << t;
      EXPECT_EQ(ticks[t].voices[0].active, c.restart[t]) << c.what << ", tick " << t;
    }
  }
  // A restart plays the note at its own frequency: a slide's way is lost.
  Module669Builder b = OneLoopedSample();
  b.marker = "JN";
  b.patterns[0].At(0, 0) = Note(24, 0x02);
  b.patterns[0].At(1, 0) = Command(0x72);
  const std::vector<TrackerTick> ticks = Play(b, 8);
  ASSERT_EQ(ticks.size(), 8u);
  // Row 0 slides up to 9003. The 72 in row 1 ends the slide but keeps that pitch for ticks 4 and
  // 5; tick 6 is tick 2 of its row, so the note restarts at 8363.
  const int hz[] = {8523, 8683, 8843, 9003, 9003, 9003, 8363, 8363};
  for (size_t t = 0; t < 8; t++) EXPECT_EQ(ticks[t].voices[0].frequency, hz[t]) << "tick " << t;
}

// The volume nibble spans 0..64: (nibble x 64 + 8) / 15.
TEST(Tracker669Commands, VolumeNibbleAndVolumeOnlyCells) {
  struct Case {
    Cell cell;
    int volume;
  };
  // The division drops the fraction: nibble 7 gives 456 / 15 = 30.4, so 30, and nibble 8 gives 520
  // / 15 = 34.67, so 34. Nibble 15 gives 64.5 and still ends at 64.
  const Case cases[] = {
      {Module669Builder::Note(24, 1, 0), 0},  {Module669Builder::Note(24, 1, 1), 4},
      {Module669Builder::Note(24, 1, 7), 30}, {Module669Builder::Note(24, 1, 8), 34},
      {Module669Builder::Note(24, 1, 15), 64},
  };
  for (const Case &c : cases) {
    Module669Builder b = OneLoopedSample();
    b.patterns[0].At(0, 0) = c.cell;
    EXPECT_EQ(Play(b, 1).at(0).voices[0].volume, c.volume) << int(c.cell[1] & 15);
  }
  Module669Builder b = OneLoopedSample();
  b.patterns[0].At(0, 0) = Note(24, 0x02);
  b.patterns[0].At(1, 0) = Module669Builder::VolumeOnly(7);
  // Five ticks reach the first tick of row 1, where the volume cell acts: the slide stands at 9003
  // after row 0 and adds its 160 there as well.
  const std::vector<TrackerTick> ticks = Play(b, 5);
  EXPECT_EQ(ticks[4].voices[0].volume, 30);
  EXPECT_EQ(ticks[4].voices[0].frequency, 9163);  // the slide runs on: a volume is no note
  EXPECT_TRUE(ticks[4].voices[0].active);
}

// ---- samples and voices ----

// A 100-point sample at 8363 Hz lasts 527 frames, less than one tick: at the
// second tick only a loop still sounds.
TEST(Tracker669Samples, LoopPointsAsTheFilesMeanThem) {
  struct Case {
    const char *what;
    uint32_t loopStart, loopEnd;
    bool loops;
  };
  // The sample has 100 points. An end past that means no loop when the start is 0, but is cut back
  // to the length when the start is later, so 10 to 0xFFFFF loops over 10 to 100.
  const Case cases[] = {
      {"end 0xFFFFF: no loop", 0, 0xFFFFF, false},
      {"an end past the length from 0: no loop", 0, 101, false},
      {"an end past the length from 10: 10 to the end", 10, 0xFFFFF, true},
      {"10 to 60", 10, 60, true},
      {"start at the end: no loop", 60, 60, false},
  };
  for (const Case &c : cases) {
    Module669Builder b;
    Module669Builder::Sample s{"s", std::vector<uint8_t>(100, 0xC0)};
    s.loopStart = c.loopStart;
    s.loopEnd = c.loopEnd;
    b.samples.push_back(s);
    b.patterns.resize(1);
    b.SetOrders({0});
    b.patterns[0].At(0, 0) = Note(24);
    const std::vector<TrackerTick> ticks = Play(b, 2);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[1].voices[0].active, c.loops) << c.what;
  }
}

TEST(Tracker669Samples, TheLoopPlaysFromItsStart) {
  Module669Builder b;
  // The first half lies 20 above the 0x80 midpoint and the second half 60, three times as high, so
  // the output level tells which half is playing.
  std::vector<uint8_t> data(100, 0x80 + 20);
  std::fill(data.begin() + 50, data.end(), 0x80 + 60);
  Module669Builder::Sample s{"s", data};
  s.loopStart = 50;
  s.loopEnd = 100;
  b.samples.push_back(s);
  b.patterns.resize(1);
  b.SetOrders({0});
  b.patterns[0].At(0, 0) = Note(24);
  // Must be mixed, as the check is on the output itself.
  const std::vector<TrackerTick> ticks = Play(b, 3, true);
  ASSERT_EQ(ticks.size(), 3u);
  // Rules out silence, which would meet the ratio checks below with zeros.
  EXPECT_GT(ticks[0].firstWord, 0);
  // The second and third ticks begin inside the loop, so they sound at three times the first
  // level. The margin of 2 covers rounding: half a unit on the first word becomes 1.5 when
  // tripled, plus half a unit on the other.
  EXPECT_NEAR(ticks[1].firstWord, ticks[0].firstWord * 3, 2);
  EXPECT_NEAR(ticks[2].firstWord, ticks[0].firstWord * 3, 2);
}

TEST(Tracker669Samples, VoicesReportSampleHzAndAlternatingPans) {
  Module669Builder b = OneLoopedSample();
  b.patterns[0].At(0, 0) = Note(24);
  b.patterns[0].At(0, 1) = Note(24, 0xFF, 2);  // names a sample the file lacks
  const std::vector<TrackerTick> ticks = Play(b, 1);
  ASSERT_EQ(ticks.size(), 1u);
  const VoiceReport &v = ticks[0].voices[0];
  EXPECT_TRUE(v.active);
  EXPECT_EQ(v.instrument, 1);
  EXPECT_EQ(v.frequency, 8363);
  EXPECT_EQ(v.volume, 64);
  EXPECT_EQ(v.pan, 0);
  EXPECT_FALSE(ticks[0].voices[1].active);
  EXPECT_EQ(ticks[0].voices[1].instrument, 0);
  // The pan belongs to the channel, so it is reported even though nothing plays there.
  EXPECT_EQ(ticks[0].voices[1].pan, 255);
  std::unique_ptr<Rules> rules = RulesFor(b);
  EXPECT_EQ(rules->Name(), "tracker (Composer 669)");
  EXPECT_EQ(rules->Channels(), 8);
}

TEST(Tracker669Samples, StateSavedAndRestoredReplaysTheSameTicks) {
  Module669Builder b = OneLoopedSample(2);
  b.SetOrders({0, 1, 0});
  b.patterns[0].At(0, 0) = Note(24, 0x42);
  b.patterns[0].At(3, 1) = Note(30, 0x13);
  b.patterns[1].At(2, 2) = Note(20, 0x53);
  std::unique_ptr<Rules> rules = RulesFor(b);
  rules->Start(StreamSettings{}, LiveSettings{});
  // At four ticks a row, 30 steps stop inside row 7, with the alternating pitch on channel 0 and
  // the slide on channel 1 both under way. The saved state therefore has to hold a position within
  // a row and running commands.
  for (int i = 0; i < 30; i++) rules->Step(false);
  const std::unique_ptr<RulesState> saved = rules->Save();
  // Played on from the saved point before going back to it: the restored run must give the same
  // words.
  const std::vector<int16_t> first = qavtest::MixedWords(*rules, 40);
  rules->Restore(*saved);
  const std::vector<int16_t> again = qavtest::MixedWords(*rules, 40);
  EXPECT_EQ(first, again);
}

TEST(Tracker669Samples, TheLogHoldsTheOrderLines) {
  Module669Builder b = OneLoopedSample(2);
  b.SetOrders({0, 1});
  b.breaks[0] = b.breaks[1] = 0;
  b.patterns[0].At(0, 0) = Note(24, 0x61);  // UNIS 669's balance: not played, and not reported
  // Declared before the console and the rules so that it is destroyed after them, as the callback
  // writes to it through the user pointer.
  std::string log;
  Console console;
  console.SendTo([](const char *text, void *user) { *static_cast<std::string *>(user) += text; }, &log);
  std::unique_ptr<Rules> rules = MakeTrackerRules(Source669Of(b.Build().bytes), console);
  rules->Start(StreamSettings{}, LiveSettings{});
  while (rules->Step(false) != 0) {
  }
  EXPECT_EQ(log, "Processing order [0/2]\nProcessing order [1/2]\n");
  log.clear();
  // Muted before Start, so that nothing from the second run can reach the log.
  rules->Mute(true);
  rules->Start(StreamSettings{}, LiveSettings{});
  while (rules->Step(false) != 0) {
  }
  EXPECT_EQ(log, "");
}

// ---- the loader's record ----

TEST(Tracker669Source, TheLoaderFillsTheRecordAndLeavesTheClassicSongAsItWas) {
  Module669Builder b = OneLoopedSample(2);
  b.SetOrders({1, 0});
  b.tempo[1] = 7;
  b.breaks[0] = 12;
  b.loopOrder = 1;
  b.samples[0].loopStart = 5;
  b.patterns[1].At(3, 2) = Note(30, 0x21);
  const std::vector<uint8_t> bytes = b.Build().bytes;

  const auto load = [&](SourceSong *sink, _QAVSong &song, _QAVTransfer &transfer) {
    transfer.song = &song;
    // Each load gets its own reader, so both begin at the first byte.
    ByteReader reader(bytes);
    Loader669 loader;
    loader.console.SendTo(nullptr, nullptr);
    // A null sink loads the classic song alone; the other load fills the record as well.
    loader.source = sink;
    loader.Decode(reader, &transfer);
  };
  SourceSong source;
  // Kept outside the lambda because each transfer holds a pointer to its song after the load
  // returns.
  _QAVSong plainSong, sinkSong;
  _QAVTransfer plain, withSink;
  load(nullptr, plainSong, plain);
  load(&source, sinkSong, withSink);

  EXPECT_EQ(source.format, SourceFormat::k669);
  EXPECT_EQ(source.c669.marker, "if");
  EXPECT_EQ(source.c669.loopOrder, 1);
  EXPECT_EQ(source.c669.tempo[1], 7);
  EXPECT_EQ(source.c669.breaks[0], 12);
  // The order table is kept at its full stored size, not cut to the two orders in use.
  EXPECT_EQ(source.orders.size(), 128u);
  EXPECT_EQ(source.orders[0], 1);
  ASSERT_EQ(source.c669.samples.size(), 1u);
  EXPECT_EQ(source.c669.samples[0].loopStart, 5u);
  EXPECT_EQ(source.c669.samples[0].loopEnd, 4096u);
  EXPECT_EQ(source.c669.samples[0].data.size(), 4096u);
  // The file's points are unsigned around 0x80 and the record's are signed, so 0xC0 becomes 0x40.
  EXPECT_EQ(source.c669.samples[0].data[0], 0x40);
  ASSERT_EQ(source.c669.patterns.size(), 2u);
  // Cells lie row by row, eight channels to a row, so row 3, channel 2 is at index 26.
  EXPECT_EQ(source.c669.patterns[1][3 * 8 + 2], Note(30, 0x21));

  EXPECT_EQ(plainSong.numOrders, sinkSong.numOrders);
  ASSERT_EQ(plain.samples.size(), withSink.samples.size());
  EXPECT_EQ(plain.samples[0].data, withSink.samples[0].data);
  ASSERT_EQ(plain.patterns.size(), withSink.patterns.size());
  for (size_t p = 0; p < plain.patterns.size(); p++)
    for (size_t c = 0; c < 8; c++)
      for (size_t r = 0; r < 64; r++) {
        // The classic song is laid out the other way round, by channel and then by row.
        const _QAVNote &x = plain.patterns[p].tracks[c].notes[r], &y = withSink.patterns[p].tracks[c].notes[r];
        ASSERT_TRUE(x.note == y.note && x.sample == y.sample && x.volume == y.volume && x.effect == y.effect &&
                    x.data == y.data);
      }
}

}  // namespace

// A 669 names no level of its own: a full-scale point (unsigned 0xFF) at
// full volume comes out, in mono, at the mixer's level x 48 / 77.9, where
// libopenmpt plays the format.
TEST(Tracker669Samples, SongsPlayAtThePeersLevelForTheFormat) {
  Module669Builder b = OneLoopedSample();
  // Every point is at full scale, so the first output word already shows the level, wherever in
  // the sample it is taken.
  b.samples[0].data.assign(4096, 0xFF);
  b.patterns[0].At(0, 0) = Note(24);
  std::unique_ptr<Rules> rules = RulesFor(b);
  rules->Start(StreamSettings{}, LiveSettings{});
  ASSERT_NE(rules->Step(true), 0u);
  // About 5992; the check allows a tenth of a percent plus one unit for rounding.
  const double expected = 9725 * 48 / 77.9;
  EXPECT_NEAR(rules->TickFrames()[0], expected, expected * 0.001 + 1);
}
