// The Impulse Tracker family on small songs built in code: IT's tick
// length, the flow commands and where a pass ends, the orders the tracker
// keeps, pitch by its own slide tables, the volume column, new note
// actions, envelopes, and the songs of tests/builders/ITSongs.h.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/builders/ITBuilder.h"
#include "tests/builders/ITSongs.h"
#include "tests/tracker/TrackerHarness.h"
#include "tracker/impulsetracker/ImpulseTrackerReplayer.h"

namespace {

using Cell = ITBuilder::Cell;

std::unique_ptr<Rules> RulesOf(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadITSource(reader, song);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(std::move(song), quiet);
}

std::vector<qavtest::TrackerTick> Play(const std::vector<uint8_t> &bytes, uint32_t rate = 44100) {
  std::unique_ptr<Rules> rules = RulesOf(bytes);
  EXPECT_TRUE(rules);
  StreamSettings stream;
  stream.rate = rate;
  return rules ? qavtest::RunTracker(*rules, 20000, false, stream) : std::vector<qavtest::TrackerTick>{};
}

// A one-pattern song of `rows` rows with these cells and a square sample.
ITBuilder Song(std::vector<Cell> cells, uint16_t rows = 4, uint8_t speed = 1) {
  ITBuilder b;
  b.speed = speed;
  ITBuilder::Sample s;
  s.flags = 1 | 16;
  s.loopEnd = 32;
  for (int i = 0; i < 32; i++) s.data.push_back(i < 16 ? 100 : uint8_t(-100));
  b.samples = {s};
  b.patterns = {{rows, ITBuilder::Pack(cells)}};
  return b;
}

std::string Rows(const std::vector<qavtest::TrackerTick> &ticks) {
  std::string out;
  for (const qavtest::TrackerTick &t : ticks)
    if (t.at.tick == 0) out += std::to_string(t.at.order) + ":" + std::to_string(t.at.row) + " ";
  return out;
}

TEST(ImpulseTracker, TickLengthIsTruncatedAndTheTempoTimesItsOwnTick) {
  struct Case {
    uint8_t tempo;
    uint32_t rate, frames;
  };
  const Case cases[] = {{125, 44100, 882}, {150, 44100, 735}, {31, 44100, 3556}, {255, 44100, 432}, {125, 48000, 960},
                        {33, 8000, 606}};
  for (const Case &c : cases) {
    ITBuilder b = Song({{0, 0, 60, 1, -1, -1}}, 1);
    b.tempo = c.tempo;
    const auto ticks = Play(b.Build().bytes, c.rate);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks[0].frames, c.frames) << int(c.tempo) << " at " << c.rate;
  }
  // T slides move the tempo on the ticks after the first, each tick timed
  // by its own tempo: T12 at speed 3 from 125: 125, 127, 129.
  ITBuilder b = Song({{0, 0, 60, 1, -1, 20, 0x12}}, 1, 3);
  const auto ticks = Play(b.Build().bytes);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].frames, 110250u / 125);
  EXPECT_EQ(ticks[1].frames, 110250u / 127);
  EXPECT_EQ(ticks[2].frames, 110250u / 129);
}

TEST(ImpulseTracker, FlowCommandsAndTheEndOfAPass) {
  struct Case {
    const char *what;
    std::vector<Cell> cells;
    std::vector<uint8_t> orders;
    const char *rows;  // order:row of each row played
  };
  const Case cases[] = {
      {"plain, the last stored order dropped", {}, {0, 0, 0}, "0:0 0:1 0:2 0:3 1:0 1:1 1:2 1:3 "},
      {"Cxx breaks to a row of the next order", {{1, 0, -1, -1, -1, 3, 2}}, {0, 0, 255}, "0:0 0:1 1:2 1:3 "},
      {"Bxx with Cxx, until it comes back to a row played",
       {{1, 0, -1, -1, -1, 2, 0}, {1, 1, -1, -1, -1, 3, 3}},
       {0, 0, 255},
       "0:0 0:1 0:3 1:0 1:1 "},
      {"Bxx back ends the pass at the row played before", {{2, 0, -1, -1, -1, 2, 0}}, {0, 255}, "0:0 0:1 0:2 "},
      {"SB1 plays the loop twice", {{1, 0, -1, -1, -1, 19, 0xB0}, {2, 0, -1, -1, -1, 19, 0xB1}}, {0, 255},
       "0:0 0:1 0:2 0:1 0:2 0:3 "},
      {"skip markers", {}, {254, 0, 254, 255}, "1:0 1:1 1:2 1:3 "},
      {"a pattern past 199 ends the song", {}, {0, 200, 0, 255}, "0:0 0:1 0:2 0:3 "},
  };
  for (const Case &c : cases) {
    ITBuilder b = Song(c.cells);
    b.orders = c.orders;
    EXPECT_EQ(Rows(Play(b.Build().bytes)), c.rows) << c.what;
  }
}

TEST(ImpulseTracker, SpeedRowDelayAndExtraTicks) {
  struct Case {
    const char *what;
    std::vector<Cell> cells;
    size_t ticks;
  };
  const Case cases[] = {
      {"speed 2, four rows", {}, 8},
      {"A04 on row 1: the row takes it", {{1, 0, -1, -1, -1, 1, 4}}, 2 + 4 + 4 + 4},
      {"SE2 repeats row 0 twice more", {{0, 0, -1, -1, -1, 19, 0xE2}}, 6 + 6},
      {"only the first SEx of a row counts", {{0, 0, -1, -1, -1, 19, 0xE2}, {0, 1, -1, -1, -1, 19, 0xE5}}, 6 + 6},
      {"S63 and S62 on one row add up", {{0, 0, -1, -1, -1, 19, 0x63}, {0, 1, -1, -1, -1, 19, 0x62}}, 7 + 6},
  };
  for (const Case &c : cases) {
    ITBuilder b = Song(c.cells, 4, 2);
    b.orders = {0, 255};
    EXPECT_EQ(Play(b.Build().bytes).size(), c.ticks) << c.what;
  }
}

// Pitch moves by IT's integer tables: F15 steps by entry 21 of the linear
// slide table, one of the tracker's typing errors (70693 for 70706).
TEST(ImpulseTracker, LinearSlidesUseTheTrackersTables) {
  struct Case {
    const char *what;
    Cell cell;
    double hz;  // after the first tick that slides
  };
  const Case cases[] = {
      {"F15: table entry 21, as typed", {0, 0, 60, 1, -1, 6, 0x15}, double((8363ull * 70693) >> 16)},
      {"E01: down by table entry 1", {0, 0, 60, 1, -1, 5, 0x01}, double((8363ull * 65300) >> 16)},
      {"FF1: fine, on the first tick", {0, 0, 60, 1, -1, 6, 0xF1}, double((8363ull * 65773) >> 16)},
      {"FE1: extra fine", {0, 0, 60, 1, -1, 6, 0xE1}, double((8363ull * 65595) >> 16)},
  };
  for (const Case &c : cases) {
    const auto ticks = Play(Song({c.cell}, 1, 2).Build().bytes);
    ASSERT_EQ(ticks.size(), 2u) << c.what;
    const bool fine = (c.cell.param & 0xF0) >= 0xE0;
    EXPECT_EQ(ticks[0].voices[0].frequency, fine ? c.hz : 8363) << c.what;
    EXPECT_EQ(ticks[1].voices[0].frequency, c.hz) << c.what;
  }
}

// The volume column: a volume, fine and per-tick slides with their own
// memory, a pan.
TEST(ImpulseTracker, VolumeColumn) {
  struct Case {
    const char *what;
    std::vector<Cell> cells;
    std::vector<int> volumes;  // the voice's final volume 0..64, tick by tick
  };
  const Case cases[] = {
      {"set 32", {{0, 0, 60, 1, 32, -1}}, {32, 32, 32}},
      {"fine up 4 (69) from 32, on the first tick only", {{0, 0, 60, 1, 32, -1}, {1, 0, -1, -1, 69, -1}},
       {32, 32, 32, 36, 36, 36}},
      {"slide down 2 (97) a tick", {{0, 0, 60, 1, 32, -1}, {1, 0, -1, -1, 97, -1}}, {32, 32, 32, 32, 30, 28}},
      {"slide down with no value (95) takes the memory", {{0, 0, 60, 1, 32, -1}, {1, 0, -1, -1, 97, -1}, {2, 0, -1, -1, 95, -1}},
       {32, 32, 32, 32, 30, 28, 28, 26, 24}},
  };
  for (const Case &c : cases) {
    const auto ticks = Play(Song(c.cells, uint16_t(c.volumes.size() / 3), 3).Build().bytes);
    std::vector<int> got;
    for (const auto &t : ticks) got.push_back(t.voices[0].volume);
    EXPECT_EQ(got, c.volumes) << c.what;
  }
}

// New note actions: the old voice is cut, or keeps sounding in the
// background; a duplicate of the same note is faded.
TEST(ImpulseTracker, NewNoteActionsAndDuplicateChecks) {
  struct Case {
    const char *what;
    uint8_t nna, dct, dca;
    int sounding;  // voices on after the second note
  };
  const Case cases[] = {
      {"cut", 0, 0, 0, 1},
      {"continue", 1, 0, 0, 2},
      {"continue, a duplicate note cut", 1, 1, 0, 1},
      {"continue, a duplicate note faded", 1, 1, 2, 2},
  };
  for (const Case &c : cases) {
    ITBuilder b = Song({{0, 0, 60, 1, -1, -1}, {1, 0, 60, 1, -1, -1}}, 2, 1);
    b.flags |= 4;
    ITBuilder::Instrument ins;
    ins.nna = c.nna, ins.dct = c.dct, ins.dca = c.dca, ins.fadeOut = 4;
    b.instruments = {ins};
    b.orders = {0, 255};
    const std::vector<uint8_t> bytes = b.Build().bytes;
    ByteReader reader(bytes);
    SourceSong source;
    ReadITSource(reader, source);
    SampleBank bank;
    const it214::PreparedSong song = it214::PrepareSong(source, bank);
    it214::State state;
    it214::Replayer::Reset(song, state);
    it214::Replayer replayer(song, state, 44100, nullptr);
    replayer.Tick();
    replayer.Tick();
    int on = 0;
    for (const it214::Slave &v : state.slaves) on += v.on;
    EXPECT_EQ(on, c.sounding) << c.what;
  }
}

// A volume envelope with a sustain loop holds it while the note is held;
// a note off lets it run on to its end at 0, which ends the voice.
TEST(ImpulseTracker, VolumeEnvelopeSustainAndEnd) {
  ITBuilder b = Song({{0, 0, 60, 1, -1, -1}, {3, 0, 255, -1, -1, -1}}, 6, 2);
  b.flags |= 4;
  ITBuilder::Instrument ins;
  ins.volume = {1 | 4, {{64, 0}, {32, 2}, {32, 4}, {0, 6}}, 0, 0, 1, 2};
  b.instruments = {ins};
  b.orders = {0, 255};
  std::vector<int> got;
  for (const auto &t : Play(b.Build().bytes)) got.push_back(t.voices[0].volume);
  // Ticks 0-5 held: down to 32, then round the sustain loop (nodes 1-2;
  // node 2 is reached on tick 4 and the loop goes back to node 1). Released
  // on tick 6, half-way from node 1 to 2: node 2 on tick 7, half-way to
  // node 3 on tick 8, node 3 (0) on tick 9, where the voice ends.
  const std::vector<int> expected{64, 48, 32, 32, 32, 32, 32, 32, 16, 0, 0, 0};
  EXPECT_EQ(got, expected);
}

TEST(ImpulseTracker, TheBuiltSongsPlayToTheirEnd) {
  for (const std::vector<uint8_t> &song : itsongs::Songs()) {
    std::unique_ptr<Rules> rules = RulesOf(song);
    ASSERT_TRUE(rules);
    StreamSettings stream;
    stream.channels = 2;
    const auto ticks = qavtest::RunTracker(*rules, 20000, true, stream);
    EXPECT_GT(ticks.size(), 10u);
    EXPECT_LT(ticks.size(), 20000u);
  }
}

}  // namespace

namespace {

double Rms(const std::vector<int16_t> &words) {
  double sum = 0;
  for (int16_t w : words) sum += double(w) * w;
  return words.empty() ? 0 : std::sqrt(sum / double(words.size()));
}

// IT's filter through the default macros (SF0: Zxx below 80 sets the
// cutoff; Z80.. the resonance): a high square loses most of its level under
// a low cutoff, and Z7F without resonance leaves the voice as it was.
TEST(ImpulseTracker, ResonantFilterFromMacros) {
  struct Case {
    const char *what;
    int cutoffCommand;  // Zxx on the note's row, -1 none
    double lowest, highest;  // the filtered level over the plain one
  };
  const Case cases[] = {
      {"no macro", -1, 0.999, 1.001},
      {"Z7F, no resonance: unfiltered", 0x7F, 0.999, 1.001},
      {"Z10: far below the tone", 0x10, 0.0, 0.2},
  };
  double plain = 0;
  for (const Case &c : cases) {
    ITBuilder b = Song({c.cutoffCommand < 0 ? Cell{0, 0, 84, 1, -1, -1} : Cell{0, 0, 84, 1, -1, 26, c.cutoffCommand}}, 1, 6);
    std::unique_ptr<Rules> rules = RulesOf(b.Build().bytes);
    ASSERT_TRUE(rules);
    rules->Start(StreamSettings{}, LiveSettings{});
    const double level = Rms(qavtest::MixedWords(*rules, 6));
    if (c.cutoffCommand < 0) plain = level;
    ASSERT_GT(plain, 0);
    EXPECT_GE(level / plain, c.lowest) << c.what;
    EXPECT_LE(level / plain, c.highest) << c.what;
  }
}

}  // namespace

namespace {

// S91 puts a voice in surround: in stereo its two sides are opposite.
TEST(ImpulseTracker, SurroundInvertsTheRightSide) {
  for (bool surround : {false, true}) {
    ITBuilder b = surround ? Song({{0, 0, 60, 1, -1, 19, 0x91}}, 1, 6) : Song({{0, 0, 60, 1, -1, -1}}, 1, 6);
    std::unique_ptr<Rules> rules = RulesOf(b.Build().bytes);
    ASSERT_TRUE(rules);
    StreamSettings stream;
    stream.channels = 2;
    rules->Start(stream, LiveSettings{});
    const std::vector<int16_t> words = qavtest::MixedWords(*rules, 2, 2);
    int opposite = 0, same = 0;
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
      if (words[i] == 0) continue;
      (words[i] == -words[i + 1] ? opposite : same)++;
    }
    EXPECT_GT(surround ? opposite : same, 100) << (surround ? "surround" : "middle");
    EXPECT_EQ(surround ? same : opposite, 0) << (surround ? "surround" : "middle");
  }
}

}  // namespace

namespace {

// Sixty-four channels striking a note on every row with NNA continue: the
// voices grow to IT's 256 and no further, later notes take background
// voices (never a channel's own), and every channel keeps sounding.
TEST(ImpulseTracker, StealingTakesOnlyBackgroundVoices) {
  std::vector<Cell> cells;
  for (unsigned row = 0; row < 6; row++)
    for (unsigned c = 0; c < 64; c++) cells.push_back({row, c, int(48 + row), 1, -1, -1});
  ITBuilder b = Song(cells, 6, 1);
  b.flags |= 4;
  ITBuilder::Instrument ins;
  ins.nna = 1;
  b.instruments = {ins};
  b.orders = {0, 255};
  const std::vector<uint8_t> bytes = b.Build().bytes;
  ByteReader reader(bytes);
  SourceSong source;
  ReadITSource(reader, source);
  SampleBank bank;
  const it214::PreparedSong song = it214::PrepareSong(source, bank);
  it214::State state;
  it214::Replayer::Reset(song, state);
  it214::Replayer replayer(song, state, 44100, nullptr);
  for (int tick = 0; tick < 6; tick++) replayer.Tick();
  EXPECT_EQ(state.slaves.size(), size_t(it214::kVoices));
  int background = 0;
  for (const it214::Slave &v : state.slaves) background += v.on && v.background;
  EXPECT_EQ(background, it214::kVoices - 64);
  for (int c = 0; c < 64; c++) {
    const it214::HostChannel &ch = state.channels[size_t(c)];
    ASSERT_TRUE(ch.on) << "channel " << c;
    const it214::Slave &v = state.slaves[size_t(ch.voice)];
    EXPECT_TRUE(v.on && !v.background && v.host == c) << "channel " << c;
    EXPECT_EQ(v.key, 53) << "channel " << c;  // row 5's note
  }
}

}  // namespace
