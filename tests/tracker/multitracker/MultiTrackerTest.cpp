// MultiTracker under the tracker rules: tiny modules built in code with their
// hand-computed ticks, libxmp's own MTM player tests replayed where they are
// beside the project, and the real and hostile files played without fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "tests/tracker/TrackerHarness.h"
#include "tests/builders/MTMBuilder.h"

namespace {

using qavtest::RunTracker;
using qavtest::TrackerTick;

// Checks how MTM modules are read, timed, sequenced and mixed, on modules assembled in memory and,
// in the last group, on module files compared with recorded player output. A test edits the cells
// of a Song and turns it into bytes; these are parsed into a SourceSong, from which the rules are
// made. Ticks come back as positions, frame counts, voice reports and, when mixing is asked for, a
// first output word. Tests that step the rules from the beginning themselves call Start first,
// while those going through Play or RunTracker leave that to the harness. The loader test stops
// earlier, at the parsed record.
SourceSong SourceMTMOf(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadMTMSource(reader, song);
  return song;
}

// The result can be null, which Play checks for; callers that step the rules directly rely on
// their module being accepted.
std::unique_ptr<Rules> RulesFor(const std::vector<uint8_t> &bytes) {
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(SourceMTMOf(bytes), quiet);
}

// Limit counts ticks, not rows or frames. When no rules could be made the result is empty, so a
// caller's check of the tick count fails before it indexes a tick.
std::vector<TrackerTick> Play(const std::vector<uint8_t> &bytes, size_t limit, bool mix = false) {
  std::unique_ptr<Rules> rules = RulesFor(bytes);
  return rules ? RunTracker(*rules, limit, mix) : std::vector<TrackerTick>{};
}

// A file that can't be opened gives an empty vector, not an error, so a missing module only shows
// up later as missing ticks.
std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A song of one pattern whose channels play tracks 1.. in turn, and one
// looping sample of 4096 points of 64 (0xC0 stored).
struct Song {
  MTMBuilder b;
  explicit Song(uint8_t channels = 4) {
    b.channels = channels;
    b.samples.push_back({"loop", std::vector<uint8_t>(4096, 0xC0), std::nullopt, 0, 4096, 0, 64});
    b.tracks.resize(channels);
    MTMBuilder::Sequence sequence{};
    // Track numbers in a sequence count from 1 while b.tracks counts from 0, so channel 2 names
    // track 3, stored in tracks[2]. Sequence slots past the channel count keep the 0 they were
    // initialised with.
    for (uint16_t c = 0; c < channels; c++) sequence[c] = uint16_t(c + 1);
    b.patterns = {sequence};
  }
  // Returns a reference into the builder, so assigning to it edits the song. The channel goes
  // through at(), which throws when it is past the channels the song was made with.
  MTMBuilder::CellBytes &At(unsigned row, unsigned channel) { return b.tracks.at(channel)[row]; }
  // Builds afresh on each call: cells changed afterwards don't reach bytes already taken.
  std::vector<uint8_t> Bytes() const { return b.Build().bytes; }
};

MTMBuilder::CellBytes Cell(unsigned pitch, unsigned sample, unsigned effect = 0, unsigned param = 0) {
  return MTMBuilder::Cell(pitch, sample, effect, param);
}

// ---- timing and flow ----

std::vector<std::string> Timeline(const std::vector<TrackerTick> &ticks) {
  // Each tick becomes order:row:tick plus speed and tempo, as in "0:1:0 s2 t125", so a failed
  // comparison of two vectors prints positions that can be read directly.
  std::vector<std::string> out;
  for (const TrackerTick &t : ticks)
    out.push_back(std::to_string(t.at.order) + ":" + std::to_string(t.at.row) + ":" + std::to_string(t.at.tick) + " s" +
                  std::to_string(t.at.speed) + " t" + std::to_string(t.at.tempo));
  return out;
}

// Carries no pitch or sample, since these cases look only at positions, speed and tempo; the test
// passes 0 for both.
struct FlowCell {
  unsigned row, channel, effect, param;
};

TEST(TrackerMultiTrackerFlow, SpeedTempoAndBreaks) {
  struct Case {
    const char *what;
    std::vector<FlowCell> cells;
    std::vector<std::string> ticks;  // from the first
  };
  // The parameters are hexadecimal. D12 is 0x12 = 18, read as binary and not as decimal 12; D40 is
  // 64, one past the last row, 63. EE2 at speed 2 gives 3 x 2 = 6 ticks, numbered 0 to 5 without
  // restarting. Where two commands share a row the channel order matters: B01 puts the target row
  // back to 0, so a D05 to its left is lost and one to its right holds. Most cases set speed 1 to
  // keep one tick per row.
  const Case cases[] = {
      {"F02 sets the speed and puts the tempo back to 125", {{0, 0, 0xF, 0x40}, {1, 0, 0xF, 0x02}},
       {"0:0:0 s6 t64", "0:0:1 s6 t64", "0:0:2 s6 t64", "0:0:3 s6 t64", "0:0:4 s6 t64", "0:0:5 s6 t64", "0:1:0 s2 t125",
        "0:1:1 s2 t125", "0:2:0 s2 t125"}},
      {"F40 sets the tempo and puts the speed back to 6", {{0, 0, 0xF, 0x02}, {1, 0, 0xF, 0x40}},
       {"0:0:0 s2 t125", "0:0:1 s2 t125", "0:1:0 s6 t64", "0:1:1 s6 t64"}},
      {"speed and tempo on one row: each keeps the other", {{0, 0, 0xF, 0x02}, {0, 1, 0xF, 0x40}, {1, 0, 0xF, 0x03}},
       {"0:0:0 s2 t64", "0:0:1 s2 t64", "0:1:0 s3 t64"}},
      {"F00 does nothing", {{0, 0, 0xF, 0x01}, {1, 0, 0xF, 0x00}}, {"0:0:0 s1 t125", "0:1:0 s1 t125", "0:2:0 s1 t125"}},
      {"D12 is binary: row 18", {{0, 0, 0xF, 0x01}, {0, 1, 0xD, 0x12}}, {"0:0:0 s1 t125", "1:18:0 s1 t125"}},
      {"D40 is past the rows: row 0", {{0, 0, 0xF, 0x01}, {0, 1, 0xD, 0x40}}, {"0:0:0 s1 t125", "1:0:0 s1 t125"}},
      {"B01 then D05 on its right: row 5", {{0, 0, 0xF, 0x01}, {0, 1, 0xB, 0x01}, {0, 2, 0xD, 0x05}}, {"0:0:0 s1 t125", "1:5:0 s1 t125"}},
      {"D05 then B01 on its right: row 0", {{0, 0, 0xF, 0x01}, {0, 1, 0xD, 0x05}, {0, 2, 0xB, 0x01}}, {"0:0:0 s1 t125", "1:0:0 s1 t125"}},
      {"EE2 plays the row three times, the ticks counting on", {{0, 0, 0xF, 0x02}, {0, 1, 0xE, 0xE2}},
       {"0:0:0 s2 t125", "0:0:1 s2 t125", "0:0:2 s2 t125", "0:0:3 s2 t125", "0:0:4 s2 t125", "0:0:5 s2 t125", "0:1:0 s2 t125"}},
      {"E62 does nothing", {{0, 0, 0xF, 0x01}, {1, 0, 0xE, 0x62}}, {"0:0:0 s1 t125", "0:1:0 s1 t125", "0:2:0 s1 t125"}},
  };
  for (const Case &c : cases) {
    Song song;
    // The second position also gives the breaks and B01 an order 1 to land in.
    song.b.lastOrder = 1;  // the pattern twice
    for (const FlowCell &cell : c.cells) song.At(cell.row, cell.channel) = Cell(0, 0, cell.effect, cell.param);
    // Plays just as many ticks as the case lists, so only the start of the song is compared and
    // what follows is left open.
    const std::vector<TrackerTick> ticks = Play(song.Bytes(), c.ticks.size());
    EXPECT_EQ(Timeline(ticks), c.ticks) << c.what;
  }
}

// A tick lasts rate x 2.5 / BPM frames, the fraction carried: at 64 BPM
// 1722.656 frames, so the first k ticks end at ceil(k x 1722.656).
TEST(TrackerMultiTrackerFlow, TicksFollowTheTempoWithTheFractionCarried) {
  Song song;
  song.At(0, 0) = Cell(0, 0, 0xF, 0x40);
  const std::vector<TrackerTick> ticks = Play(song.Bytes(), 100);
  // Without this a short result would let the loop below pass after checking too few ticks.
  ASSERT_EQ(ticks.size(), 100u);
  uint64_t sum = 0;
  for (size_t k = 1; k <= ticks.size(); k++) {
    sum += ticks[k - 1].frames;
    // Integer ceiling of k x 220500 / 128. The sums after ticks 1, 2 and 3 are 1723, 3446 and
    // 5168, so the third tick has 1722 frames where the first two have 1723. Comparing the running
    // sum catches a dropped fraction, which a check of single ticks with a tolerance would miss.
    ASSERT_EQ(sum, (44100 * 5 * k + 127) / 128) << "after tick " << k;
  }
}

TEST(TrackerMultiTrackerFlow, TheSongEndsWhereItWouldRepeatAndGoesOnThereNextPass) {
  Song song;
  song.b.lastOrder = 1;
  song.At(0, 0) = Cell(0, 0, 0xF, 0x01);
  // Both orders play this same pattern, so the jump is taken twice: from order 0 row 2 it enters
  // order 1, and from order 1 row 2 it leads to order 1 row 0, which has been played, and the pass
  // ends.
  song.At(2, 1) = Cell(0, 0, 0xB, 0x01);  // order 1 row 2 jumps back to order 1
  std::unique_ptr<Rules> rules = RulesFor(song.Bytes());
  const std::vector<TrackerTick> first = RunTracker(*rules, 1000);
  // Six is far below the limit of 1000, so the song itself ended the run.
  ASSERT_EQ(first.size(), 6u);  // rows 0-2 twice
  EXPECT_EQ(first.back().at.order, 1);
  EXPECT_EQ(first.back().at.row, 2);
  rules->StartNextPass();
  // Step returns the tick's frame count, and 0 once the pass is over. The position is read after
  // it, as that of the tick just made: the second pass opens at order 1, not order 0.
  ASSERT_NE(rules->Step(false), 0u);
  EXPECT_EQ(rules->Position().order, 1);
  EXPECT_EQ(rules->Position().row, 0);
}

// ---- notes and commands, per tick of channel 0 at speed 6 ----

struct NoteCell {
  // Has no channel: the tests using it put every cell on channel 0.
  unsigned row, pitch, sample, effect, param;
};

TEST(TrackerMultiTrackerCommands, PeriodsAndVolumesTickByTick) {
  struct Case {
    const char *what;
    std::vector<NoteCell> cells;
    std::vector<int> periods, volumes;  // from tick 0; empty: not checked
    // Last in the struct and with defaults, so a case names them only when it needs a finetune or
    // a volume other than 64.
    uint8_t finetune = 0, volume = 64;
  };
  // At speed 6, row 1 begins at index 6. In the 312 case that tick doesn't slide; the next ones
  // add 0x12 = 18 to 428, giving 446 and 464, and 482 is held at the target 480. In the 110 case
  // each later tick takes off 16, from 428 to 412. The finetune is the low four bits as a signed
  // number: 0x0F is -1, where a whole signed byte would be 15.
  const Case cases[] = {
      {"pitch 24 is 428, 12 is 856", {{0, 24, 1, 0, 0}, {1, 12, 1, 0, 0}}, {428, 428, 428, 428, 428, 428, 856}, {}},
      {"pitch 1 is doubled C-1's octave: 1616", {{0, 1, 1, 0, 0}}, {1616}, {}},
      {"pitch 50 is B-3's octave halved: 95", {{0, 50, 1, 0, 0}}, {95}, {}},
      {"pitch 63 a quarter: 45", {{0, 63, 1, 0, 0}}, {45}, {}},
      {"finetune 0xF8 is -8", {{0, 24, 1, 0, 0}}, {453}, {}, 0xF8},
      {"finetune 0x0F is -1", {{0, 24, 1, 0, 0}}, {431}, {}, 0x0F},
      {"448: half ProTracker's depth, from half a cycle in", {{0, 24, 1, 0x4, 0x48}}, {428, 428, 425, 423, 421, 421}, {}},
      {"E51 plays the note in finetune 1 and keeps it for the sample's later notes",
       {{0, 24, 1, 0xE, 0x51}, {1, 24, 1, 0, 0}}, {425, 425, 425, 425, 425, 425, 425}, {}},
      {"047 arpeggio by semitones", {{0, 24, 1, 0x0, 0x47}}, {428, 339, 285, 428, 339, 285}, {}},
      {"110 slides up from tick 1, down to 16 at most", {{0, 24, 1, 0x1, 0x10}}, {428, 412, 396, 380, 364, 348}, {}},
      {"110 on a channel without a note moves nothing", {{0, 0, 0, 0x1, 0x10}}, {0, 0, 0}, {}},
      {"E12 slides on tick 0 only", {{0, 24, 1, 0xE, 0x12}}, {426, 426, 426}, {}},
      {"312 slides to the note, 18 a tick, and stops there", {{0, 24, 1, 0, 0}, {1, 22, 0, 0x3, 0x12}},
       {428, 428, 428, 428, 428, 428, 428, 446, 464, 480, 480, 480}, {}},
      {"A20 slides up 2 from tick 1", {{0, 24, 1, 0xA, 0x20}}, {}, {32, 34, 36, 38, 40, 42}, 0, 32},
      {"A12 slides up only", {{0, 24, 1, 0xA, 0x12}}, {}, {32, 33, 34}, 0, 32},
      {"A02 slides down", {{0, 24, 1, 0xA, 0x02}}, {}, {32, 30, 28}, 0, 32},
      {"a default volume above 64 is 64", {{0, 24, 1, 0, 0}}, {}, {64}, 0, 80},
      {"C20 sets 32", {{0, 24, 1, 0xC, 0x20}}, {}, {32, 32}},
      {"EC2 cuts on tick 2", {{0, 24, 1, 0xE, 0xC2}}, {}, {64, 64, 0, 0}},
      {"EB4 lowers on tick 0", {{0, 24, 1, 0xE, 0xB4}}, {}, {60, 60}},
  };
  for (const Case &c : cases) {
    Song song;
    song.b.samples[0].finetune = c.finetune;
    song.b.samples[0].volume = c.volume;
    for (const NoteCell &n : c.cells) song.At(n.row, 0) = Cell(n.pitch, n.sample, n.effect, n.param);
    // A table left empty has length 0, so its loop below checks nothing and the other table sets
    // how many ticks are played.
    const size_t count = std::max(c.periods.size(), c.volumes.size());
    const std::vector<TrackerTick> ticks = Play(song.Bytes(), count);
    // Stops the test here because the loops below index ticks up to count.
    ASSERT_EQ(ticks.size(), count) << c.what;
    for (size_t t = 0; t < c.periods.size(); t++) EXPECT_EQ(ticks[t].voices[0].period, c.periods[t]) << c.what << ", tick " << t;
    for (size_t t = 0; t < c.volumes.size(); t++) EXPECT_EQ(ticks[t].voices[0].volume, c.volumes[t]) << c.what << ", tick " << t;
  }
}

// A sample whose first point is loud and the rest quiet: a tick's first
// output word says whether the voice started from the sample's start.
Song WithMarkedSample() {
  Song song;
  // Stored points are unsigned with 0x80 as silence, so these two stand for 100 and 50 and the
  // rest for 0.
  std::vector<uint8_t> data(2048, 0x80);
  data[0] = 0x80 + 100;
  data[512] = 0x80 + 50;
  // The loop starts at point 1, which keeps the loud point 0 out of it: the loop coming round
  // can't be mistaken for a restart.
  song.b.samples[0] = {"marked", data, std::nullopt, 1, 2048, 0, 64};
  return song;
}

TEST(TrackerMultiTrackerCommands, RestartsAndOffsets) {
  Song plain = WithMarkedSample();
  plain.At(0, 0) = Cell(24, 1);
  // The reference word is measured, not computed, so the test doesn't depend on the mixer's gain.
  const int startWord = Play(plain.Bytes(), 1, true).at(0).firstWord;  // the point 100
  ASSERT_GT(startWord, 0);
  struct Case {
    const char *what;
    std::vector<NoteCell> cells;
    std::vector<int> firstWords;  // per tick: 100 the sample's start, 50 the offset 512, 0 neither
  };
  // The offset is the parameter x 256: 902 gives 512 and 910 gives 4096, past the 2048 points. A
  // tick of 882 frames at 8363 Hz moves about 167 points, so three ticks after a start the voice
  // is near point 502, just short of the mark at 512, and its first word is still 0.
  const Case cases[] = {
      {"E93 starts the note again once, at tick 3", {{0, 24, 1, 0xE, 0x93}}, {100, 0, 0, 100, 0, 0, 0}},
      {"ED2 plays the note at once and again at tick 2", {{0, 24, 1, 0xE, 0xD2}}, {100, 0, 100, 0, 0, 0}},
      {"902 with a note starts at 512", {{0, 24, 1, 0x9, 0x02}}, {50, 0}},
      {"902 without a note moves the playing sample to 512", {{0, 24, 1, 0, 0}, {1, 0, 0, 0x9, 0x02}}, {100, 0, 0, 0, 0, 0, 50, 0}},
      {"an offset past the sample plays nothing", {{0, 24, 1, 0x9, 0x10}}, {0, 0}},
  };
  for (const Case &c : cases) {
    Song song = WithMarkedSample();
    for (const NoteCell &n : c.cells) song.At(n.row, 0) = Cell(n.pitch, n.sample, n.effect, n.param);
    const std::vector<TrackerTick> ticks = Play(song.Bytes(), c.firstWords.size(), true);
    ASSERT_EQ(ticks.size(), c.firstWords.size()) << c.what;
    for (size_t t = 0; t < ticks.size(); t++) {
      const int word = ticks[t].firstWord;
      // Sorts a word by its nearness to the reference or to half of it, within 1 for rounding. Any
      // other non-zero word becomes -1, which matches no expected value and fails the case.
      const int kind = std::abs(word - startWord) <= 1 ? 100 : std::abs(word - startWord / 2) <= 1 ? 50 : word == 0 ? 0 : -1;
      EXPECT_EQ(kind, c.firstWords[t]) << c.what << ", tick " << t << ", word " << word;
    }
  }
}

TEST(TrackerMultiTrackerCommands, VoicesReportPeriodsHzAndStoredPans) {
  Song song;
  song.At(0, 0) = Cell(24, 1);
  song.At(0, 1) = Cell(24, 1, 0x8, 0xFF);  // 8xx does nothing
  // Voice 1 must keep its stored pan of 12 in spite of this command, while E8F in the next cell
  // does replace the pan of voice 2.
  song.At(0, 2) = Cell(24, 1, 0xE, 0x8F);
  song.At(0, 3) = Cell(24, 5);  // names a sample the file lacks
  const std::vector<TrackerTick> ticks = Play(song.Bytes(), 1);
  ASSERT_EQ(ticks.size(), 1u);
  const VoiceReport &v = ticks[0].voices[0];
  EXPECT_TRUE(v.active);
  EXPECT_EQ(v.instrument, 1);
  EXPECT_EQ(v.period, 428);
  EXPECT_DOUBLE_EQ(v.frequency, 8363.0);
  // Pans are stored as 0 to 15 and reported as 0 to 255, a factor of 17: 3 becomes 51, 12 becomes
  // 204 and 15 becomes 255.
  EXPECT_EQ(v.pan, 3 * 17);  // the builder's pans: 3, 12, 3, 12 ...
  EXPECT_EQ(ticks[0].voices[1].pan, 12 * 17);
  EXPECT_EQ(ticks[0].voices[2].pan, 255);
  // A note whose sample doesn't exist leaves the voice silent and reports instrument 0, not the 5
  // the cell named.
  EXPECT_FALSE(ticks[0].voices[3].active);
  EXPECT_EQ(ticks[0].voices[3].instrument, 0);
  std::unique_ptr<Rules> rules = RulesFor(song.Bytes());
  EXPECT_EQ(rules->Name(), "tracker (MultiTracker)");
  EXPECT_EQ(rules->Channels(), 4);
}

TEST(TrackerMultiTrackerCommands, TheLogHoldsTheOrderLines) {
  Song song;
  song.b.lastOrder = 1;
  song.At(0, 0) = Cell(24, 1, 0x8, 0x40);
  // Leaves each order after its first row. From order 1 there is no further order to enter, so the
  // song ends after two order lines; the 8xx beside it must add no line of its own.
  song.At(0, 1) = Cell(0, 0, 0xD, 0x00);
  std::string log;
  Console console;
  // A lambda without captures is needed to become a plain function pointer, so the string travels
  // through the user pointer and has to outlive the playing.
  console.SendTo([](const char *text, void *user) { *static_cast<std::string *>(user) += text; }, &log);
  std::unique_ptr<Rules> rules = MakeTrackerRules(SourceMTMOf(song.Bytes()), console);
  rules->Start(StreamSettings{}, LiveSettings{});
  while (rules->Step(false) != 0) {
  }
  EXPECT_EQ(log, "Processing order [0/2]\nProcessing order [1/2]\n");
  log.clear();
  rules->Mute(true);
  // Starting again plays the song from its beginning, so the empty log is due to Mute and not to a
  // song already at its end.
  rules->Start(StreamSettings{}, LiveSettings{});
  while (rules->Step(false) != 0) {
  }
  EXPECT_EQ(log, "");
}

// ---- samples ----

TEST(TrackerMultiTrackerSamples, LoopsAnd16BitData) {
  struct Case {
    const char *what;
    std::vector<uint8_t> data;
    uint32_t loopStart, loopEnd;
    uint8_t attribute;
    bool loops;  // still sounding after a tick
  };
  // A hundred points last less than one tick, which uses about 167 at this pitch. By the second
  // tick a voice without a loop has run out, so being active there shows that the loop was taken.
  const std::vector<uint8_t> eight(100, 0xC0);
  std::vector<uint8_t> sixteen;
  // Low byte first. 0xC000 less the 0x8000 midpoint is 16384, which is 64 x 256, the same level as
  // the 8-bit 0xC0.
  for (int i = 0; i < 100; i++) sixteen.insert(sixteen.end(), {0x00, 0xC0});  // 0xC000: 16384
  // Loop bounds are bytes in both widths, so 20 to 200 in the 16-bit sample means points 10 to
  // 100. The 10 to 14 loop is exactly 4 bytes long and is dropped; the end at 500 is cut to the
  // data's 100. The 16-bit cases must follow the 8-bit ones, whose first word they are compared
  // with.
  const Case cases[] = {
      {"no loop", eight, 0, 0, 0, false},
      {"10 to 60", eight, 10, 60, 0, true},
      {"a loop end past the data: to the end", eight, 10, 500, 0, true},
      {"4 bytes or fewer: no loop", eight, 10, 14, 0, false},
      {"16-bit, looped in bytes from 20 to 200", sixteen, 20, 200, 1, true},
      {"16-bit, no loop", sixteen, 0, 0, 1, false},
  };
  int eightBitWord = 0;
  for (const Case &c : cases) {
    Song song;
    song.b.samples[0] = {"s", c.data, std::nullopt, c.loopStart, c.loopEnd, 0, 64, c.attribute};
    song.At(0, 0) = Cell(24, 1);
    const std::vector<TrackerTick> ticks = Play(song.Bytes(), 2, true);
    ASSERT_EQ(ticks.size(), 2u) << c.what;
    EXPECT_EQ(ticks[1].voices[0].active, c.loops) << c.what;
    // Only 8-bit cases set the reference, so for them the next check compares the word with itself
    // and it has weight for the 16-bit cases.
    if (c.attribute == 0) eightBitWord = ticks[0].firstWord;
    EXPECT_EQ(ticks[0].firstWord, eightBitWord) << c.what << ": 0xC0 and 0xC000 are the same point";
  }
  EXPECT_GT(eightBitWord, 0);
}

// 0xC080 is half an 8-bit step above 0xC000: the voices keep that half in
// every mode.
TEST(TrackerMultiTrackerSamples, SixteenBitPointsKeepTheirLowByte) {
  // Plays a sample whose points are all equal and returns the first mixed word. With equal
  // neighbours, interpolation has nothing to change, so the word shows the level alone.
  const auto firstWord = [](uint8_t low, unsigned channels, Interpolation mode) {
    Song song;
    std::vector<uint8_t> data;
    for (int i = 0; i < 2000; i++) data.insert(data.end(), {low, 0xC0});
    // The loop end is in bytes: 2000 points of two bytes each.
    song.b.samples[0] = {"s", data, std::nullopt, 0, 4000, 0, 64, 1};
    song.At(0, 0) = Cell(24, 1);
    std::unique_ptr<Rules> rules = RulesFor(song.Bytes());
    StreamSettings stream;
    stream.channels = channels;
    LiveSettings live;
    live.interpolation = mode;
    rules->Start(stream, live);
    EXPECT_NE(rules->Step(true), 0u);
    return int(rules->TickFrames()[0]);
  };
  struct Case {
    unsigned channels;
    Interpolation mode;
  };
  for (const Case c : {Case{1, Interpolation::kNearest}, Case{1, Interpolation::kLinear}, Case{2, Interpolation::kCubic}}) {
    const int even = firstWord(0x00, c.channels, c.mode), half = firstWord(0x80, c.channels, c.mode);
    // The level has to be high enough for the low byte to show: at 1000 the half step adds about
    // 7.8, well over the tolerance of 1 below.
    EXPECT_GT(even, 1000) << c.channels << " channels, mode " << int(c.mode);
    // 0xC080 and 0xC000 less the 0x8000 midpoint are 16512 and 16384, so the expected ratio is
    // about 1.0078. With the low byte lost the two words would be equal.
    EXPECT_NEAR(half, even * 16512.0 / 16384, 1.0) << c.channels << " channels, mode " << int(c.mode);
  }
}

// An MTM names no level of its own: a full-scale point (unsigned 0xFF) at
// full volume comes out, in mono, at the mixer's level x 48 / 77.9, where
// libopenmpt plays the format.
TEST(TrackerMultiTrackerSamples, SongsPlayAtThePeersLevelForTheFormat) {
  Song song;
  song.b.samples[0].data.assign(4096, 0xFF);
  song.At(0, 0) = Cell(24, 1);
  std::unique_ptr<Rules> rules = RulesFor(song.Bytes());
  rules->Start(StreamSettings{}, LiveSettings{});
  ASSERT_NE(rules->Step(true), 0u);
  // About 5992, with a tolerance of roughly 7 below.
  const double expected = 9725 * 48 / 77.9;
  EXPECT_NEAR(rules->TickFrames()[0], expected, expected * 0.001 + 1);
}

TEST(TrackerMultiTrackerSamples, StateSavedAndRestoredReplaysTheSameTicks) {
  Song song = WithMarkedSample();
  song.b.lastOrder = 1;
  // The commands are spread around the save: a vibrato on row 0 and a retrigger on row 5 come
  // before it, a sample offset on row 9 and a tempo change on row 12 after it.
  song.At(0, 0) = Cell(24, 1, 0x4, 0x48);
  song.At(5, 1) = Cell(30, 1, 0xE, 0x93);
  song.At(9, 2) = Cell(20, 1, 0x9, 0x01);
  song.At(12, 3) = Cell(0, 0, 0xF, 0x50);
  std::unique_ptr<Rules> rules = RulesFor(song.Bytes());
  rules->Start(StreamSettings{}, LiveSettings{});
  // Forty ticks at speed 6 end inside row 6, so the state is saved in the middle of a row with
  // voices sounding.
  for (int i = 0; i < 40; i++) rules->Step(false);
  const std::unique_ptr<RulesState> saved = rules->Save();
  const std::vector<int16_t> first = qavtest::MixedWords(*rules, 60);
  // Playing on after the save has moved the rules; a part of their state missing from the saved
  // copy would make the second run differ from the first.
  rules->Restore(*saved);
  const std::vector<int16_t> again = qavtest::MixedWords(*rules, 60);
  EXPECT_EQ(first, again);
}

// ---- the loader's record ----

TEST(TrackerMultiTrackerSource, TheLoaderFillsTheRecordAndLeavesTheClassicSongAsItWas) {
  Song song;
  song.b.samples[0].finetune = 0xF8;
  song.b.samples[0].loopStart = 8;
  // Both slide nibbles are set, so the check of the stored pattern shows whether the record keeps
  // the cell unaltered.
  song.At(3, 2) = Cell(30, 1, 0xA, 0x12);
  song.b.orders[0] = 0;
  song.b.comment = {'h', 'i'};
  const std::vector<uint8_t> bytes = song.Bytes();

  // Decodes the same bytes with a new reader and loader each time, so the two runs share nothing
  // but the input. A null sink decodes without filling a record.
  const auto load = [&](SourceSong *sink, _QAVSong &s, _QAVTransfer &transfer) {
    transfer.song = &s;
    ByteReader reader(bytes);
    LoaderMTM loader;
    loader.source = sink;
    loader.Decode(reader, &transfer);
  };
  SourceSong source;
  _QAVSong plainSong, sinkSong;
  _QAVTransfer plain, withSink;
  load(nullptr, plainSong, plain);
  load(&source, sinkSong, withSink);

  EXPECT_EQ(source.format, SourceFormat::kMTM);
  EXPECT_EQ(source.mtm.version, 0x10);
  EXPECT_EQ(source.channels, 4u);
  EXPECT_EQ(source.mtm.rowsPerTrack, 64);
  EXPECT_EQ(source.mtm.pans[1], 12);
  ASSERT_EQ(source.mtm.samples.size(), 1u);
  EXPECT_EQ(source.mtm.samples[0].finetune, 0xF8);
  EXPECT_EQ(source.mtm.samples[0].loopStart, 8u);
  EXPECT_EQ(source.mtm.samples[0].data.size(), 4096u);
  // 0xC0 less the 0x80 midpoint is 0x40, widened to 16 bits by the factor 256.
  EXPECT_EQ(source.mtm.samples[0].data[0], 0x40 * 256);
  ASSERT_EQ(source.mtm.patterns.size(), 1u);
  // Cells lie row by row with one per channel: row 3 of 4 channels, channel 2, is index 14.
  EXPECT_EQ(source.mtm.patterns[0][3 * 4 + 2], Cell(30, 1, 0xA, 0x12));  // as stored: both slide nibbles

  EXPECT_EQ(plainSong.comment, sinkSong.comment);
  // Sizes are asserted before anything is indexed, here and for the patterns below.
  ASSERT_EQ(plain.samples.size(), withSink.samples.size());
  EXPECT_EQ(plain.samples[0].data, withSink.samples[0].data);
  ASSERT_EQ(plain.patterns.size(), withSink.patterns.size());
  for (size_t p = 0; p < plain.patterns.size(); p++)
    for (size_t c = 0; c < plain.patterns[p].tracks.size(); c++)
      for (size_t r = 0; r < 64; r++) {
        const _QAVNote &x = plain.patterns[p].tracks[c].notes[r], &y = withSink.patterns[p].tracks[c].notes[r];
        ASSERT_TRUE(x.note == y.note && x.sample == y.sample && x.volume == y.volume && x.effect == y.effect &&
                    x.data == y.data);
      }
}

// ---- libxmp's player tests ----

std::string PeerTestsDir() { return std::string(QAV_CORPUS_DIR) + "/../peertests/data"; }

// One sounding voice in one tick of the recorded output, with period and volume already scaled to
// the units the voice reports use.
struct PeerLine {
  long time;  // ms at the frame's end
  int row, frame, chan;
  double period;  // Amiga units
  int volume;     // 0..64
};

// The frames of a .data file, each the lines of its sounding voices.
std::vector<std::vector<PeerLine>> PeerFrames(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::vector<PeerLine>> frames;
  std::string text;
  // Starting at -1 makes the first line read differ from the last position, which opens the first
  // frame before frames.back() is used.
  long lastTime = -1;
  int lastRow = -1, lastFrame = -1;
  while (std::getline(in, text)) {
    std::istringstream f(text);
    long time, period;
    int row, frame, chan, note, ins, vol;
    // Lines that don't begin with eight numbers, such as blank ones, are passed over.
    if (!(f >> time >> row >> frame >> chan >> period >> note >> ins >> vol)) continue;
    // Consecutive lines with the same time, row and frame are voices of one tick. The time is
    // needed too, since row and frame alone can repeat from one tick to the next, as when a
    // one-tick row jumps to the same row of another order.
    if (time != lastTime || row != lastRow || frame != lastFrame) frames.emplace_back();
    lastTime = time;
    lastRow = row;
    lastFrame = frame;
    // Scales to the reports' units: a recorded 1753088 is period 428, and 1024 is volume 64. The
    // volume division drops its remainder, which the later tolerance of 1 allows for.
    frames.back().push_back({time, row, frame, chan, period / 4096.0, vol / 16});
  }
  return frames;
}

TEST(TrackerMultiTrackerPeers, LibxmpPlayerTestsFrameByFrame) {
  const std::string dir = PeerTestsDir();
  if (!std::ifstream(dir + "/tempo_mtm.data")) GTEST_SKIP() << "no peer tests at " << dir << ": libxmp's MTM cases are not run";
  struct Case {
    const char *module, *data;
  };
  for (const Case c : {Case{"TEMPO.MTM", "tempo_mtm.data"}, Case{"TEMPO2.MTM", "tempo2_mtm.data"},
                       Case{"pattern_jump_mtm_break.mtm", "pattern_jump_mtm_break.data"}}) {
    const std::vector<std::vector<PeerLine>> expected = PeerFrames(dir + "/" + c.data);
    // A missing or unreadable data file gives no frames and fails here instead of passing with
    // nothing compared.
    ASSERT_FALSE(expected.empty()) << c.data;
    // Their frames list the voices sounding as a tick starts, so a voice
    // that ran out during a tick still counts in it; frames with none are
    // left out.
    std::vector<TrackerTick> ours;
    std::vector<double> lengthMs;  // of each tick kept
    std::vector<size_t> index;     // each one's place among all ticks
    std::vector<bool> before;
    size_t n = 0;
    // The tick is taken by value because its active flags are rewritten below.
    for (TrackerTick t : Play(ReadFile(dir + "/" + c.module), 100000)) {
      n++;
      before.resize(t.voices.size());
      bool any = false;
      for (size_t v = 0; v < t.voices.size(); v++) {
        // The real flag is read before it is overwritten, and that is what before keeps. A voice
        // active for ticks 1, 0, 0 counts as 1, 1, 0; keeping the widened flag instead would hold
        // it active for good.
        const bool now = t.voices[v].active;
        t.voices[v].active = now || before[v];
        before[v] = now;
        any = any || t.voices[v].active;
      }
      if (any) {
        ours.push_back(t);
        lengthMs.push_back(t.frames * 1000.0 / 44100);
        // Counts silent ticks as well, so a gap between two kept ticks can be recognised below.
        index.push_back(n);
      }
    }
    for (size_t i = 0; i < std::min(ours.size(), expected.size()); i++) {
      const TrackerTick &t = ours[i];
      SCOPED_TRACE(std::string(c.module) + ", sounding frame " + std::to_string(i));
      // Asserted, not merely expected: once the positions part, the frames after them no longer
      // correspond.
      ASSERT_EQ(t.at.row, expected[i][0].row);
      ASSERT_EQ(t.at.tick, expected[i][0].frame);
      // The tempo shows in the times, whole milliseconds there.
      if (i > 0 && index[i] == index[i - 1] + 1 && expected[i][0].time > expected[i - 1][0].time) {
        // Recorded times are at a frame's end, so the difference from the previous one is this
        // frame's own length: 882 frames are 20 ms. This holds only if no silent tick was dropped
        // between the two, and whole milliseconds need the tolerance of 1.
        ASSERT_NEAR(lengthMs[i], double(expected[i][0].time - expected[i - 1][0].time), 1.0);
      }
      size_t sounding = 0;
      for (const VoiceReport &v : t.voices) sounding += v.active;
      ASSERT_EQ(sounding, expected[i].size());
      for (const PeerLine &line : expected[i]) {
        // Guards the index below against a recorded channel the module doesn't have.
        ASSERT_LT(size_t(line.chan), t.voices.size());
        const VoiceReport &v = t.voices[size_t(line.chan)];
        EXPECT_TRUE(v.active) << "channel " << line.chan;
        // The tolerance is 0.6 percent, about 2.6 at period 428.
        EXPECT_NEAR(v.period, line.period, line.period * 0.006) << "channel " << line.chan;
        EXPECT_NEAR(v.volume, line.volume, 1) << "channel " << line.chan;
      }
    }
    // The loop stops at the shorter list, so a difference in length shows only here.
    EXPECT_EQ(ours.size(), expected.size()) << c.module;
  }
}

}  // namespace
