// DisorderTracker 2 under the tracker rules, on tiny PLMs built in code: the
// record the loader keeps, the grid the order items make, the timing, the
// flow, the pitch and the effects, each as a table of ticks worked out by
// hand from the rules as the tracker's peer plays them; then every PLM of
// the tests, whole and cut short, played without fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "qav/qav.h"
#include "loaders/Loaders.h"
#include "tests/Console.h"
#include "tests/tracker/TrackerHarness.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/PLMTrackerSongs.h"
#include "tracker/disordertracker/DisorderTrackerRules.h"
#include "tracker/disordertracker/DisorderTrackerSong.h"

namespace {

using plmsongs::Fx;
using plmsongs::Note;
using plmsongs::Pattern;
using qavtest::RunTracker;
using qavtest::TrackerTick;
using Bytes = std::vector<uint8_t>;

SourceSong SourceOf(const Bytes &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadPLMSource(reader, song);
  return song;
}

std::unique_ptr<Rules> RulesFor(const Bytes &bytes) {
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(SourceOf(bytes), quiet);
}

std::vector<TrackerTick> Play(const Bytes &bytes, size_t limit, bool mix = false) {
  std::unique_ptr<Rules> rules = RulesFor(bytes);
  return rules ? RunTracker(*rules, limit, mix) : std::vector<TrackerTick>{};
}

// One pattern of `rows` rows over one channel, placed at row 0.
PLMBuilder OnePattern(unsigned rows, const std::vector<std::pair<unsigned, PLMBuilder::Cell>> &cells) {
  PLMBuilder b = plmsongs::Song();
  b.patterns = {Pattern(uint8_t(rows), 1)};
  for (const auto &rc : cells) b.patterns[0].Set(rc.first, 0, rc.second);
  b.orders = {{0, 0, 0}};
  return b;
}

// The grid rows a song plays, one per row start, up to `limit` ticks.
std::vector<int> RowsPlayed(Rules &rules, size_t limit = 100000) {
  std::vector<int> rows;
  auto &dt = dynamic_cast<DisorderTrackerRules &>(rules);
  for (size_t n = 0; n < limit && rules.Step(false) != 0; n++)
    if (rules.Position().tick == 0) rows.push_back(dt.GridRow());
  return rows;
}

std::vector<int> Range(int from, int to) {  // from .. to - 1
  std::vector<int> r;
  for (int i = from; i < to; i++) r.push_back(i);
  return r;
}

std::vector<int> Join(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the loader's record ----

TEST(PLMSource, TheLoaderKeepsTheFileAsStoredAndPrintsTheSameLines) {
  PLMBuilder b = plmsongs::Song(3);
  b.pans[0] = 0;
  b.pans[2] = 15;
  b.patterns = {Pattern(2, 2)};
  b.patterns[0].Set(1, 1, {0x52, 1, 40, 0x16, 0x80});
  b.orders = {{70, 1, 0}, {3, 0, 0}};
  b.samples[0].flags = 3;
  b.samples[0].pan = 4;
  b.samples[0].volume = 90;
  Bytes bytes = b.Build().bytes;
  bytes[56] = 48;  // maxVol
  bytes[57] = 0x50;  // amplify

  auto load = [&](SourceSong *sink) {
    _QAVSong song;
    _QAVTransfer transfer;
    transfer.song = &song;
    LoaderPLM loader;
    loader.source = sink;
    ByteReader reader(bytes);
    return qavtest::Captured([&] { loader.Decode(reader, &transfer); });
  };
  SourceSong kept;
  EXPECT_EQ(load(nullptr), load(&kept));

  ASSERT_EQ(kept.format, SourceFormat::kPLM);
  const PLMSource &plm = kept.plm;
  EXPECT_EQ(plm.channels, 3);
  EXPECT_EQ(plm.maxVolume, 48);
  EXPECT_EQ(plm.amplify, 0x50);
  EXPECT_EQ(plm.pans[0], 0);
  EXPECT_EQ(plm.pans[1], 7);
  EXPECT_EQ(plm.pans[2], 15);
  ASSERT_EQ(plm.items.size(), 2u);
  EXPECT_EQ(plm.items[0].x, 70);
  EXPECT_EQ(plm.items[0].y, 1);
  EXPECT_EQ(plm.items[1].x, 3);
  ASSERT_EQ(plm.patterns.size(), 1u);
  EXPECT_EQ(plm.patterns[0].rows, 2);
  EXPECT_EQ(plm.patterns[0].channels, 2);
  EXPECT_EQ(plm.CellOf(0, 1, 1), (PLMSource::Cell{0x52, 1, 40, 0x16, 0x80}));
  EXPECT_EQ(plm.CellOf(0, 0, 0), (PLMSource::Cell{0, 0, 0xFF, 0, 0}));
  EXPECT_EQ(plm.CellOf(0, 2, 0), (PLMSource::Cell{}));  // past the pattern
  EXPECT_EQ(plm.CellOf(1, 0, 0), (PLMSource::Cell{}));  // no such pattern
  ASSERT_EQ(plm.samples.size(), 1u);
  EXPECT_EQ(plm.samples[0].flags, 3);
  EXPECT_EQ(plm.samples[0].pan, 4);
  EXPECT_EQ(plm.samples[0].volume, 90);
  EXPECT_EQ(plm.samples[0].length, 2048u);
  // A 16-bit sample's bytes pair up: 0xA8A8 unsigned is 0x28A8 signed.
  ASSERT_EQ(plm.samples[0].data.size(), 1024u);
  EXPECT_EQ(plm.samples[0].data[0], 0x28A8);
}

// ---- the grid ----

// Item A places its cell at row 0, item B (later in the table) one over
// it: B's cell replaces A's whole, but an effect byte past the table
// leaves A's effect in place.
TEST(PLMGrid, ALaterItemOverwritesTheWholeCell) {
  struct Case {
    const char *what;
    PLMBuilder::Cell a, b;
    dt2::Cell expected;
  };
  const Case cases[] = {
      {"everything replaced", {0x40, 1, 20, 0x04, 0x0F}, {0x50, 0, 0xFF, 0x00, 0x00}, {61, 0, 0xFF, 0, 0}},
      {"no note is no note", {0x40, 1, 20, 0x04, 0x0F}, {0x00, 2, 30, 0x01, 0x02}, {0, 2, 30, 1, 2}},
      {"a note byte from 0x90 up is none", {0x40, 1, 20, 0, 0}, {0x90, 1, 20, 0, 0}, {0, 1, 20, 0, 0}},
      {"a semitone past 11 runs into the next octave", {0, 0, 0xFF, 0, 0}, {0x4C, 1, 0xFF, 0, 0}, {61, 1, 0xFF, 0, 0}},
      {"effect 0x17 up keeps the earlier one", {0x40, 1, 20, 0x04, 0x0F}, {0x50, 1, 0xFF, 0x17, 0x55}, {61, 1, 0xFF, 4, 0x0F}},
      {"a volume above 64 is 64", {0, 0, 0xFF, 0, 0}, {0, 0, 99, 0, 0}, {0, 0, 64, 0, 0}},
      {"both slide nibbles make a fine slide up", {0, 0, 0xFF, 0, 0}, {0, 0, 0xFF, 0x04, 0x23}, {0, 0, 0xFF, 4, 0x2F}},
      {"but not F with a nibble", {0, 0, 0xFF, 0, 0}, {0, 0, 0xFF, 0x15, 0xF3}, {0, 0, 0xFF, 0x15, 0xF3}},
      {"delays and cuts stop at 15", {0, 0, 0xFF, 0, 0}, {0, 0, 0xFF, 0x10, 0x20}, {0, 0, 0xFF, 0x10, 15}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b = plmsongs::Song();
    b.patterns = {Pattern(1, 1), Pattern(1, 1)};
    b.patterns[0].Set(0, 0, c.a);
    b.patterns[1].Set(0, 0, c.b);
    b.orders = {{0, 0, 0}, {0, 0, 1}};
    SampleBank bank;
    SourceSong source = SourceOf(b.Build().bytes);
    const dt2::PreparedSong song = dt2::PrepareSong(source, bank);
    ASSERT_EQ(song.rows, 1);
    const dt2::Cell &got = song.At(0, 0);
    EXPECT_EQ(got.note, c.expected.note);
    EXPECT_EQ(got.instrument, c.expected.instrument);
    EXPECT_EQ(got.volume, c.expected.volume);
    EXPECT_EQ(got.effect, c.expected.effect);
    EXPECT_EQ(got.param, c.expected.param);
  }
}

// An offset without a note plays the item's last note in that channel; a
// note of another item does not count.
TEST(PLMGrid, AnOffsetWithoutANoteTakesTheItemsLastNote) {
  PLMBuilder b = plmsongs::Song();
  b.patterns = {Pattern(3, 1), Pattern(1, 1)};
  b.patterns[0].Set(0, 0, Note(0x41)).Set(2, 0, Fx(0x0D, 1));
  b.patterns[1].Set(0, 0, Fx(0x16, 0x40));
  b.orders = {{0, 0, 0}, {3, 0, 1}};
  SampleBank bank;
  SourceSong source = SourceOf(b.Build().bytes);
    const dt2::PreparedSong song = dt2::PrepareSong(source, bank);
  ASSERT_EQ(song.rows, 4);
  EXPECT_EQ(song.At(2, 0).note, 50);
  EXPECT_EQ(song.At(3, 0).note, 0);
}

// ---- samples ----

TEST(PLMSamples, FlagsLoopsAndVolumesAsThePeerReadsThem) {
  struct Case {
    const char *what;
    uint8_t flags, volume;
    std::vector<uint8_t> data;
    uint32_t length, loopStart, loopEnd;
    // Expected:
    bool loop;
    uint32_t end, loopBlockStart, loopBlockLength;
    std::vector<int8_t> bank;
    uint8_t globalVolume;
  };
  const Case cases[] = {
      {"8-bit forward loop", 0, 64, {0x80, 0x90, 0xA0, 0xB0, 0xC0}, 5, 1, 4, true, 4, 1, 3, {0, 16, 32, 48}, 64},
      {"ping-pong: forwards then back", 2, 64, {0x80, 0x90, 0xA0, 0xB0, 0xC0}, 5, 1, 5, true, 5, 1, 6,
       {0, 16, 32, 48, 64, 48, 32}, 64},
      {"16-bit: length and loop halved", 1, 64, {0x00, 0x80, 0x00, 0x90, 0x00, 0xA0, 0x00, 0xB0}, 8, 2, 8, true, 4, 1, 3,
       {0, 16, 32, 48}, 64},
      {"end not past the start: no loop", 0, 64, {0x80, 0x90, 0xA0}, 3, 2, 2, false, 3, 0, 0, {0, 16, 32}, 64},
      {"a loop past the data ends with it", 0, 64, {0x80, 0x90, 0xA0, 0xB0}, 9, 1, 9, true, 4, 1, 3, {0, 16, 32, 48}, 64},
      {"a loop of two points is laid out four times", 0, 64, {0x80, 0x90, 0xA0}, 3, 1, 3, true, 3, 3, 8,
       {0, 16, 32, 16, 32, 16, 32, 16, 32, 16, 32}, 64},
      {"volume above 64 is 64", 0, 90, {0x80}, 1, 0, 0, false, 1, 0, 0, {0}, 64},
      {"volume 20 stays", 0, 20, {0x80}, 1, 0, 0, false, 1, 0, 0, {0}, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b = plmsongs::Song();
    b.samples[0].data = c.data;
    b.samples[0].length = c.length;
    b.samples[0].loopStart = c.loopStart;
    b.samples[0].loopEnd = c.loopEnd;
    b.samples[0].flags = c.flags;
    b.samples[0].volume = c.volume;
    SampleBank bank;
    SourceSong source = SourceOf(b.Build().bytes);
    const dt2::PreparedSong song = dt2::PrepareSong(source, bank);
    ASSERT_EQ(song.samples.size(), 1u);
    const dt2::Sample &s = song.samples[0];
    EXPECT_EQ(s.loop, c.loop);
    EXPECT_EQ(s.end, c.end);
    if (c.loop) {
      EXPECT_EQ(s.loopBlockStart, c.loopBlockStart);
      EXPECT_EQ(s.loopBlockLength, c.loopBlockLength);
    }
    EXPECT_EQ(bank.data[0], c.bank);
    // A 16-bit sample is held at full width too, laid out alike.
    ASSERT_EQ(bank.wide[0].size(), c.flags & 1 ? c.bank.size() : 0u);
    for (size_t i = 0; i < bank.wide[0].size(); i++) EXPECT_EQ(bank.wide[0][i], c.bank[i] * 256) << i;
    EXPECT_EQ(s.globalVolume, c.globalVolume);
  }
}

// 16-bit points reach the mix at full width on every path of the mixer: a
// point of 768 sounds as an 8-bit 3 does, one of 384 halfway between 1 and
// 2 (1.5 x 9725 / 127 = 114.9; an amplification of 78 plays at the mixer's
// own level, 0.01 dB above it).
TEST(PLMSamples, SixteenBitPointsReachTheMixAtFullWidth) {
  auto firstWord = [](uint8_t flags, std::vector<uint8_t> point, unsigned channels, Interpolation interpolation) {
    PLMBuilder b = OnePattern(1, {{0, Note(0x40)}});
    b.amplify = 78;
    b.samples[0].flags = flags;
    b.samples[0].data.clear();
    for (int i = 0; i < 256; i++) b.samples[0].data.insert(b.samples[0].data.end(), point.begin(), point.end());
    b.samples[0].loopEnd = 0;
    std::unique_ptr<Rules> rules = RulesFor(b.Build().bytes);
    StreamSettings stream;
    stream.channels = channels;
    LiveSettings live;
    live.interpolation = interpolation;
    rules->Start(stream, live);
    EXPECT_NE(rules->Step(true), 0u);
    return rules->TickFrames()[0];
  };
  struct Setting {
    unsigned channels;
    Interpolation interpolation;
  };
  for (const Setting c : {Setting{1, Interpolation::kNearest}, Setting{2, Interpolation::kNearest},
                          Setting{1, Interpolation::kLinear}, Setting{2, Interpolation::kCubic}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, interpolation " << int(c.interpolation));
    EXPECT_EQ(firstWord(1, {0x00, 0x83}, c.channels, c.interpolation), firstWord(0, {0x83}, c.channels, c.interpolation));
  }
  EXPECT_EQ(firstWord(1, {0x80, 0x81}, 1, Interpolation::kNearest), 115);
  EXPECT_EQ(firstWord(0, {0x81}, 1, Interpolation::kNearest), 77);
  EXPECT_EQ(firstWord(0, {0x82}, 1, Interpolation::kNearest), 153);
}

// The header's amplification sets the song's level as the peer plays it:
// a full-scale point at full volume comes out at the mixer's level (9725)
// x amplification / 77.9; 0 is silent.
TEST(PLMSamples, TheAmplificationSetsTheSongsLevel) {
  for (const uint8_t amplify : {uint8_t(64), uint8_t(32), uint8_t(128), uint8_t(255), uint8_t(0)}) {
    PLMBuilder b = OnePattern(1, {{0, Note(0x40)}});
    b.amplify = amplify;
    b.samples[0].data.assign(2048, 0xFF);
    std::unique_ptr<Rules> rules = RulesFor(b.Build().bytes);
    rules->Start(StreamSettings{}, LiveSettings{});
    ASSERT_NE(rules->Step(true), 0u);
    const double expected = 9725 * amplify / 77.9;
    EXPECT_NEAR(rules->TickFrames()[0], expected, expected * 0.001 + 1) << int(amplify);
  }
}

// ---- timing ----

// A tick lasts 2.5 x rate / tempo frames, the fraction carried: the first
// k ticks end at ceil(k x that).
TEST(PLMTiming, TicksLastTwoAndAHalfRatesOverTheTempo) {
  struct Case {
    uint32_t rate;
    uint8_t tempo;
  };
  for (const Case c : {Case{44100, 125}, Case{44100, 130}, Case{48000, 33}, Case{22050, 255}, Case{44100, 20},
                       Case{8000, 1}}) {
    PLMBuilder b = OnePattern(64, {});
    b.tempo = c.tempo;
    std::unique_ptr<Rules> rules = RulesFor(b.Build().bytes);
    ASSERT_TRUE(rules);
    StreamSettings stream;
    stream.rate = c.rate;
    const std::vector<TrackerTick> ticks = RunTracker(*rules, 200, false, stream);
    ASSERT_EQ(ticks.size(), 200u);
    uint64_t sum = 0;
    for (size_t k = 1; k <= ticks.size(); k++) {
      sum += ticks[k - 1].frames;
      const uint64_t exact5 = uint64_t(c.rate) * 5 * k, per = 2 * uint64_t(c.tempo);
      ASSERT_EQ(sum, (exact5 + per - 1) / per) << "rate " << c.rate << ", tempo " << int(c.tempo) << ", tick " << k;
    }
  }
}

// At tempo 2 a tick lasts 1.25 s and at tempo 1 2.5 s; a tick read alone
// comes in pieces of at most a second (the rate's frames), each reporting
// that tick, so that a buffer of a second holds every piece.
TEST(PLMTiming, ATickLongerThanASecondIsReadInPiecesOfASecond) {
  struct Case {
    uint8_t tempo;
    uint32_t rate;
    std::vector<size_t> pieces;  // the first tick's, as read_tick returns them
  } cases[] = {
      {2, 44100, {44100, 11025}},
      {1, 8000, {8000, 8000, 4000}},
      {3, 44100, {36750}},  // 0.83 s: whole
  };
  for (const Case &c : cases) {
    PLMBuilder b = OnePattern(64, {});
    b.tempo = c.tempo;
    const Bytes bytes = b.Build().bytes;
    const qav_option options[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}, {QAV_SETTING_SAMPLE_RATE, int(c.rate)}};
    int error = -1;
    qav_module *m = qav_module_create(bytes.data(), bytes.size(), "T.PLM", options, 2, nullptr, nullptr, &error);
    ASSERT_NE(m, nullptr) << error;
    std::vector<int16_t> pcm(3 * c.rate);
    for (size_t piece : c.pieces) {
      EXPECT_EQ(qav_module_read_tick(m, pcm.data(), pcm.size()), piece) << "tempo " << int(c.tempo);
      qav_position p;
      qav_module_position(m, &p);
      EXPECT_EQ(p.row, 0);
      EXPECT_EQ(p.tick, 0);
    }
    // The next call begins the second tick.
    EXPECT_EQ(qav_module_read_tick(m, pcm.data(), pcm.size()), c.pieces[0]);
    qav_position p;
    qav_module_position(m, &p);
    EXPECT_EQ(p.tick, 1);
    qav_module_destroy(m);
  }
}

// Tempo from 32 up on the row's first tick, counting for that tick; below
// 32 a slide on the other ticks (1x up, 0x down); speed on the first tick;
// a row delay of x plays the row x more times, its tick counting on.
TEST(PLMTiming, TempoSpeedAndRowDelaysTickByTick) {
  const Bytes bytes = plmsongs::TimelineSongs()[5].second;  // tempo-speed-delays
  const std::vector<TrackerTick> ticks = Play(bytes, 1000);
  struct Row {
    int row, ticks, speed;
    std::vector<int> tempo;  // per tick
  };
  const Row rows[] = {
      {0, 6, 6, {125, 125, 125, 125, 125, 125}},
      {1, 6, 6, {80, 80, 80, 80, 80, 80}},
      {2, 6, 6, {80, 83, 86, 89, 92, 95}},
      {3, 6, 6, {95, 90, 85, 80, 75, 70}},
      {4, 3, 3, {70, 70, 70}},
      {5, 9, 3, std::vector<int>(9, 70)},
      {6, 3, 3, {70, 70, 70}},
      {7, 6, 3, std::vector<int>(6, 70)},
  };
  size_t at = 0;
  double exact = 0;
  uint64_t frames = 0;
  for (const Row &r : rows)
    for (int t = 0; t < r.ticks; t++, at++) {
      ASSERT_LT(at, ticks.size());
      const TickPosition &p = ticks[at].at;
      EXPECT_EQ(p.row, r.row) << "tick " << at;
      EXPECT_EQ(p.tick, t) << "tick " << at;
      EXPECT_EQ(p.speed, r.speed) << "tick " << at;
      EXPECT_EQ(p.tempo, r.tempo[size_t(t)]) << "tick " << at;
      exact += 44100 * 2.5 / r.tempo[size_t(t)];
      frames += ticks[at].frames;
      EXPECT_EQ(double(frames), std::ceil(exact - 1e-6)) << "tick " << at;
    }
  EXPECT_EQ(ticks.size(), at);  // then the song ends
  // The delayed note sounds from tick 2 of row 6.
  const size_t row6 = 6 + 6 + 6 + 6 + 3 + 9;
  EXPECT_FALSE(ticks[row6 + 1].voices[0].active);
  EXPECT_EQ(ticks[row6 + 1].voices[0].period, 0);
  EXPECT_TRUE(ticks[row6 + 2].voices[0].active);
  EXPECT_EQ(ticks[row6 + 2].voices[0].period, 1712);
}

// A stored tempo of 0 plays at 125.
TEST(PLMTiming, AStoredTempoOfZeroIsTheDefault) {
  PLMBuilder b = OnePattern(4, {});
  b.tempo = 0;
  const std::vector<TrackerTick> ticks = Play(b.Build().bytes, 100);
  ASSERT_EQ(ticks.size(), 24u);
  for (const TrackerTick &t : ticks) {
    EXPECT_EQ(t.at.tempo, 125);
    EXPECT_EQ(t.frames, 882u);
  }
}

// Of two row delays in one row, the last channel's counts, whichever is
// larger: 3 x 6 ticks for 12 2 after 12 4, 5 x 6 for 12 4 after 12 2.
TEST(PLMTiming, TheLastRowDelayOfARowCounts) {
  struct Case {
    uint8_t first, second;
    size_t ticks;
  };
  for (const Case c : {Case{4, 2, 6 + 18 + 12}, Case{2, 4, 6 + 30 + 12}, Case{3, 0, 6 + 6 + 12}}) {
    PLMBuilder b = plmsongs::Song(2);
    b.patterns = {Pattern(4, 2)};
    b.patterns[0].Set(1, 0, Fx(0x12, c.first)).Set(1, 1, Fx(0x12, c.second));
    b.orders = {{0, 0, 0}};
    EXPECT_EQ(Play(b.Build().bytes, 1000).size(), c.ticks) << int(c.first) << " then " << int(c.second);
  }
}

// ---- flow ----

TEST(PLMFlow, RowsFollowTheItemsJumpsAndBreaks) {
  const std::vector<std::vector<int>> expected = {
      Range(0, 90),                               // two-items
      Range(0, 116),                              // gap-overlap: to the end of the last-ending item
      Range(0, 28),                               // jump-back: ends where it would go back to row 10
      Join({0, 1, 2}, Range(32, 48)),             // break-to-end
      Join(Range(0, 45), Range(74, 114)),         // break-across-blocks
      Range(0, 8),                                // tempo-speed-delays
      {0, 1},                                     // jump-past-items
      {0, 1, 69, 70},                             // overwritten-jump
  };
  const auto songs = plmsongs::TimelineSongs();
  ASSERT_EQ(songs.size(), expected.size());
  for (size_t i = 0; i < songs.size(); i++) {
    SCOPED_TRACE(songs[i].first);
    std::unique_ptr<Rules> rules = RulesFor(songs[i].second);
    ASSERT_TRUE(rules);
    rules->Start(StreamSettings{}, LiveSettings{});
    EXPECT_EQ(RowsPlayed(*rules), expected[i]);
  }
}

// The position names the item heard, its pattern and the row in it.
TEST(PLMFlow, ThePositionNamesTheOrderItem) {
  struct Expect {
    int tickIndex, order, pattern, row;
  };
  const Bytes twoItems = plmsongs::TimelineSongs()[0].second;
  const std::vector<TrackerTick> ticks = Play(twoItems, 10000);
  ASSERT_EQ(ticks.size(), 90u * 6);
  for (const Expect e : {Expect{0, 0, 0, 0}, Expect{6 * 39, 0, 0, 39}, Expect{6 * 40, 1, 1, 0}, Expect{6 * 89 + 5, 1, 1, 49}}) {
    const TickPosition &p = ticks[size_t(e.tickIndex)].at;
    EXPECT_EQ(p.order, e.order) << e.tickIndex;
    EXPECT_EQ(p.pattern, e.pattern) << e.tickIndex;
    EXPECT_EQ(p.row, e.row) << e.tickIndex;
  }
  // gap-overlap: items 0 (pattern 0 at row 100), 1 and 2 (pattern 1 at
  // rows 20 and 104, 8 rows). Rows before any item count from the grid's
  // start; a row in a gap belongs to the item above it.
  const std::vector<TrackerTick> gaps = Play(plmsongs::TimelineSongs()[1].second, 10000);
  ASSERT_EQ(gaps.size(), 116u * 6);
  for (const Expect e : {Expect{6 * 10, 0, 0, 10}, Expect{6 * 20, 1, 1, 0}, Expect{6 * 50, 1, 1, 30},
                         Expect{6 * 100, 0, 0, 0}, Expect{6 * 104, 2, 1, 0}, Expect{6 * 115, 0, 0, 15}}) {
    const TickPosition &p = gaps[size_t(e.tickIndex)].at;
    EXPECT_EQ(p.order, e.order) << e.tickIndex;
    EXPECT_EQ(p.pattern, e.pattern) << e.tickIndex;
    EXPECT_EQ(p.row, e.row) << e.tickIndex;
  }
}

// A pass that ended where the song goes back goes on from there with what
// it had; one that ran off the grid starts over at the song's own tempo.
TEST(PLMFlow, TheNextPassGoesOnWhereTheSongGoesBack) {
  const auto songs = plmsongs::TimelineSongs();
  std::unique_ptr<Rules> back = RulesFor(songs[2].second);  // jump-back
  back->Start(StreamSettings{}, LiveSettings{});
  RowsPlayed(*back);
  back->StartNextPass();
  EXPECT_EQ(RowsPlayed(*back), Range(10, 28));

  std::unique_ptr<Rules> off = RulesFor(songs[5].second);  // tempo-speed-delays
  off->Start(StreamSettings{}, LiveSettings{});
  RowsPlayed(*off);
  EXPECT_EQ(off->Position().tempo, 70);
  off->StartNextPass();
  ASSERT_NE(off->Step(false), 0u);
  EXPECT_EQ(off->Position().row, 0);
  EXPECT_EQ(off->Position().tempo, 125);
  EXPECT_EQ(off->Position().speed, 6);
}

// ---- pitch ----

TEST(PLMPitch, PeriodsAreST3sFromTheNoteAndTheSampleRate) {
  struct Case {
    uint8_t noteByte;
    uint16_t rate;
    int period;
  };
  const Case cases[] = {
      {0x40, 8363, 1712}, {0x40, 16726, 856}, {0x41, 8363, 1616}, {0x50, 8363, 856}, {0x4C, 8363, 856},
      {0x30, 8363, 3424}, {0x4B, 8363, 907},  {0x8B, 8363, 56},   {0x40, 0, 1712},   {0x40, 44100, 324},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << std::hex << int(c.noteByte) << std::dec << " at " << c.rate);
    PLMBuilder b = OnePattern(1, {{0, Note(c.noteByte)}});
    b.samples[0].rate = c.rate;
    const std::vector<TrackerTick> ticks = Play(b.Build().bytes, 1);
    ASSERT_EQ(ticks.size(), 1u);
    const VoiceReport &v = ticks[0].voices[0];
    EXPECT_TRUE(v.active);
    EXPECT_EQ(v.period, c.period);
    EXPECT_DOUBLE_EQ(v.frequency, 14317056.0 / c.period);
    EXPECT_EQ(v.instrument, 1);
  }
  // 0x8C is past the highest note: nothing plays.
  const std::vector<TrackerTick> none = Play(OnePattern(1, {{0, Note(0x8C)}}).Build().bytes, 1);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_FALSE(none[0].voices[0].active);
}

// Periods tick by tick over two rows: the first starts the note 0x40
// (1712), the second holds the cell under test (and a note where one is
// given).
TEST(PLMSlides, PeriodsTickByTick) {
  struct Case {
    const char *what;
    PLMBuilder::Cell row0, row1;
    std::vector<int> row1Periods;
  };
  const Case cases[] = {
      {"1xx up by xx x 4 after the first tick", Note(0x40), Fx(0x01, 0x02), {1712, 1704, 1696, 1688, 1680, 1672}},
      {"2xx down", Note(0x40), Fx(0x02, 0x02), {1712, 1720, 1728, 1736, 1744, 1752}},
      {"1Fx fine: x x 4 on the first tick", Note(0x40), Fx(0x01, 0xF3), {1700, 1700, 1700, 1700, 1700, 1700}},
      {"1Ex extra fine: x", Note(0x40), Fx(0x01, 0xE3), {1709, 1709, 1709, 1709, 1709, 1709}},
      {"2Fx fine down", Note(0x40), Fx(0x02, 0xF3), {1724, 1724, 1724, 1724, 1724, 1724}},
      {"1E0 slides nothing", Note(0x40), Fx(0x01, 0xE0), {1712, 1712, 1712, 1712, 1712, 1712}},
      {"3xx towards the note by xx x 4", Note(0x40), Note(0x50, 0x03, 0x20), {1712, 1584, 1456, 1328, 1200, 1072}},
      {"3xx stops at the note", Note(0x40), Note(0x41, 0x03, 0x20), {1712, 1616, 1616, 1616, 1616, 1616}},
      {"3Fx: fine, on the first tick only", Note(0x40), Note(0x50, 0x03, 0xF4), {1696, 1696, 1696, 1696, 1696, 1696}},
      {"a slide up's memory and direction carry into 300", Note(0x40, 0x01, 0x04), Fx(0x03, 0x00),
       {1632, 1616, 1600, 1584, 1568, 1552}},
      {"and a slide down's", Note(0x40, 0x02, 0x04), Fx(0x03, 0x00), {1792, 1808, 1824, 1840, 1856, 1872}},
      {"300 takes 1xx's memory", Note(0x40, 0x01, 0x01), Fx(0x01, 0x00), {1692, 1688, 1684, 1680, 1676, 1672}},
      {"15xy slides the tone and the volume", Note(0x40), Note(0x50, 0x15, 0x01), {1712, 1712, 1712, 1712, 1712, 1712}},
      // Vibrato: the period plus the sine at the position x depth / 64, the
      // position on by the speed before each tick but the first: 0, 8, 16,
      // 24, 32, 40.
      {"6xy: depth y x 4", Note(0x40), Fx(0x06, 0x83), {1712, 1728, 1735, 1728, 1712, 1696}},
      {"13xy: depth y, a quarter as deep", Note(0x40), Fx(0x13, 0x8C), {1712, 1728, 1735, 1728, 1712, 1696}},
      {"the ramp falls from the top", Note(0x40, 0x08, 0x01), Fx(0x06, 0x83), {1735, 1729, 1723, 1717, 1712, 1706}},
      {"the square: the top, then the middle", Note(0x40, 0x08, 0x02), Fx(0x06, 0x83), {1735, 1735, 1735, 1735, 1712, 1712}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TrackerTick> ticks = Play(OnePattern(2, {{0, c.row0}, {1, c.row1}}).Build().bytes, 12);
    ASSERT_EQ(ticks.size(), 12u);
    std::vector<int> periods;
    for (size_t t = 6; t < 12; t++) periods.push_back(ticks[t].voices[0].period);
    EXPECT_EQ(periods, c.row1Periods);
  }
}

// Volumes (0..64) tick by tick of a row whose note has volume 32 in the
// volume column.
TEST(PLMVolume, VolumesTickByTick) {
  struct Case {
    const char *what;
    uint8_t effect, param, sampleVolume;
    std::vector<int> volumes;
  };
  const Case cases[] = {
      {"4x0 up by x after the first tick", 0x04, 0x20, 64, {32, 34, 36, 38, 40, 42}},
      {"40y down by y", 0x04, 0x02, 64, {32, 30, 28, 26, 24, 22}},
      {"4xy, both set: fine up by x", 0x04, 0x23, 64, {34, 34, 34, 34, 34, 34}},
      {"4Fy fine down by y", 0x04, 0xF2, 64, {30, 30, 30, 30, 30, 30}},
      {"40F down by 15 on every tick", 0x04, 0x0F, 64, {17, 2, 0, 0, 0, 0}},
      {"4F0 up by 15 on every tick", 0x04, 0xF0, 64, {47, 62, 64, 64, 64, 64}},
      {"14xy slides as 4xy", 0x14, 0x02, 64, {32, 30, 28, 26, 24, 22}},
      {"the sample's volume scales the note's", 0x00, 0x00, 32, {16, 16, 16, 16, 16, 16}},
      {"11x cuts at tick x", 0x11, 0x02, 64, {32, 32, 0, 0, 0, 0}},
      {"110 cuts at once", 0x11, 0x00, 64, {0, 0, 0, 0, 0, 0}},
      // Tremolo: the volume plus the sine x depth x 4 / 64, in quarter
      // steps, the position on by the speed after each tick but the first.
      {"5xy", 0x05, 0x44, 64, {32, 32, 35, 37, 39, 39}},
      {"0Fxy: again every y ticks, 5 takes 16 off", 0x0F, 0x52, 64, {32, 32, 16, 16, 0, 0}},
      {"F doubles", 0x0F, 0xF3, 64, {32, 32, 32, 64, 64, 64}},
      {"6 takes it to 10/16", 0x0F, 0x61, 64, {32, 20, 12, 7, 4, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b = OnePattern(1, {{0, {0x40, 1, 32, c.effect, c.param}}});
    b.samples[0].volume = c.sampleVolume;
    const std::vector<TrackerTick> ticks = Play(b.Build().bytes, 6);
    ASSERT_EQ(ticks.size(), 6u);
    std::vector<int> volumes;
    for (const TrackerTick &t : ticks) volumes.push_back(t.voices[0].volume);
    EXPECT_EQ(volumes, c.volumes);
  }
}

// Retriggers count the ticks from the last note on, across rows: a row
// without a note retriggers on its first tick where the count falls there.
TEST(PLMVolume, RetriggersCountFromTheLastNote) {
  struct Case {
    const char *what;
    PLMBuilder::Cell row0, row1;
    std::vector<int> row1Volumes;
  };
  const Case cases[] = {
      {"the note's row has none: ticks 0 and 4 of the next", {0x40, 1, 32, 0, 0}, Fx(0x0F, 0x54), {16, 16, 16, 16, 0, 0}},
      {"every 5: ticks 0 and 5", {0x40, 1, 32, 0, 0}, Fx(0x0F, 0x55), {16, 16, 16, 16, 16, 0}},
      {"counted on from the note's row (its tick 4): tick 2", {0x40, 1, 32, 0x0F, 0x54}, Fx(0x0F, 0x54), {16, 16, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TrackerTick> ticks = Play(OnePattern(2, {{0, c.row0}, {1, c.row1}}).Build().bytes, 12);
    ASSERT_EQ(ticks.size(), 12u);
    std::vector<int> volumes;
    for (size_t t = 6; t < 12; t++) volumes.push_back(ticks[t].voices[0].volume);
    EXPECT_EQ(volumes, c.row1Volumes);
  }
}

// A slide's memory goes on in the next row; a note with the sample starts
// at 64 whatever the sample's volume byte.
TEST(PLMVolume, MemoryAndTheStartingVolume) {
  const Bytes bytes = OnePattern(2, {{0, {0x40, 1, 0xFF, 0x04, 0x01}}, {1, Fx(0x04, 0x00)}}).Build().bytes;
  const std::vector<TrackerTick> ticks = Play(bytes, 12);
  ASSERT_EQ(ticks.size(), 12u);
  EXPECT_EQ(ticks[0].voices[0].volume, 64);
  EXPECT_EQ(ticks[5].voices[0].volume, 59);
  EXPECT_EQ(ticks[11].voices[0].volume, 54);
}

// Offsets, seen in the tick's first output word: the sample is 256 points
// of silence, then 256 of full scale, not looped.
TEST(PLMOffset, OffsetsWithAndWithoutTheirNote) {
  struct Case {
    const char *what;
    std::vector<std::pair<unsigned, PLMBuilder::Cell>> cells;
    size_t tick;  // whose first word and voice are looked at
    bool loud, active;
  };
  const Case cases[] = {
      {"no offset", {{0, Note(0x40)}}, 0, false, true},
      {"0D01 starts at 256", {{0, Note(0x40, 0x0D, 0x01)}}, 0, true, true},
      {"0D00 takes the last offset", {{0, Note(0x40, 0x0D, 0x01)}, {1, Note(0x40, 0x0D, 0x00)}}, 6, true, true},
      {"without a note: the item's last note again, from there", {{0, Note(0x40)}, {1, Fx(0x0D, 0x01)}}, 6, true, true},
      {"past the end: the last two points, then silence", {{0, Note(0x40, 0x0D, 0x03)}}, 0, true, false},
      {"16xx: xx / 256 of the length", {{0, Note(0x40, 0x16, 0x80)}}, 0, true, true},
      {"16xx just short of it", {{0, Note(0x40, 0x16, 0x7F)}}, 0, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b = OnePattern(2, c.cells);
    b.samples[0].data.assign(256, 0x80);
    b.samples[0].data.resize(512, 0xFF);
    b.samples[0].loopEnd = 0;
    const std::vector<TrackerTick> ticks = Play(b.Build().bytes, 12, true);
    ASSERT_EQ(ticks.size(), 12u);
    EXPECT_EQ(ticks[c.tick].firstWord != 0, c.loud) << ticks[c.tick].firstWord;
    EXPECT_EQ(ticks[c.tick].voices[0].active, c.active);
  }
}

// A note delayed past the row's ticks never plays; retriggers restart the
// voice (its sample ran out before).
TEST(PLMNotes, DelaysAndRetriggers) {
  const std::vector<TrackerTick> late = Play(OnePattern(1, {{0, Note(0x40, 0x10, 0x06)}}).Build().bytes, 6);
  ASSERT_EQ(late.size(), 6u);
  for (const TrackerTick &t : late) EXPECT_FALSE(t.voices[0].active);

  PLMBuilder b = OnePattern(1, {{0, Note(0x40, 0x0F, 0x03)}});
  b.samples[0].data.assign(100, 0xFF);  // 100 points at 8363 Hz: gone within a tick
  b.samples[0].loopEnd = 0;
  const std::vector<TrackerTick> ticks = Play(b.Build().bytes, 6);
  ASSERT_EQ(ticks.size(), 6u);
  std::vector<bool> active;
  for (const TrackerTick &t : ticks) active.push_back(t.voices[0].active);
  // Each tick is stepped after its effects: the voice restarted on tick 3
  // runs out within it too, so no tick ends with it sounding.
  EXPECT_EQ(active, std::vector<bool>(6, false));
  std::unique_ptr<Rules> rules = RulesFor(b.Build().bytes);
  rules->Start(StreamSettings{}, LiveSettings{});
  std::vector<bool> loud;
  for (int t = 0; t < 6 && rules->Step(true) != 0; t++) loud.push_back(rules->TickFrames()[0] != 0);
  EXPECT_EQ(loud, (std::vector<bool>{true, false, false, true, false, false}));
}

// ---- stereo ----

TEST(PLMStereo, PansFromTheHeaderTheSampleAndTheGusPan) {
  struct Case {
    const char *what;
    uint8_t headerPan, samplePan;
    PLMBuilder::Cell cell;
    int pan;
  };
  const Case cases[] = {
      {"header 0: left", 0, 255, Note(0x40), 0},
      {"header 15: right", 15, 255, Note(0x40), 255},
      {"header 7", 7, 255, Note(0x40), 119},
      {"the sample's pan wins", 0, 3, Note(0x40), 51},
      {"0E0F: right", 0, 255, Note(0x40, 0x0E, 0x0F), 255},
      {"0E08", 15, 255, Note(0x40, 0x0E, 0x08), 137},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b = OnePattern(1, {{0, c.cell}});
    b.pans[0] = c.headerPan;
    b.samples[0].pan = c.samplePan;
    const std::vector<TrackerTick> ticks = Play(b.Build().bytes, 1);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].voices[0].pan, c.pan);
  }
}

// ---- hostile files ----

void PlayBounded(const Bytes &bytes, const std::string &what) {
  std::unique_ptr<Rules> rules = RulesFor(bytes);
  ASSERT_TRUE(rules) << what;
  for (const unsigned channels : {1u, 2u}) {
    StreamSettings stream;
    stream.channels = channels;
    LiveSettings live;
    live.interpolation = channels == 2 ? Interpolation::kCubic : Interpolation::kNearest;
    rules->Start(stream, live);
    std::unique_ptr<RulesState> saved;
    for (int ticks = 0; ticks < 3000 && rules->Step(ticks < 200) != 0; ticks++) {
      if (ticks == 50) saved = rules->Save();
      const TickPosition p = rules->Position();
      ASSERT_GE(p.order, 0) << what;
      ASSERT_GE(p.row, 0) << what;
      for (int c = 0; c < rules->Channels(); c++) {
        const VoiceReport v = rules->Voice(c);
        ASSERT_GE(v.volume, 0) << what;
        ASSERT_LE(v.volume, 64) << what;
      }
    }
    if (saved) {
      rules->Restore(*saved);
      rules->Step(true);
    }
    rules->StartNextPass();
    rules->Step(true);
  }
}

TEST(PLMHostile, EveryFixtureWholeAndCutShortPlaysWithoutFault) {
  std::vector<std::pair<std::string, Bytes>> files = plmsongs::TimelineSongs();
  files.emplace_back("example", examplesongs::PLMSong());
  for (size_t i = 0, n = files.size(); i < n; i++) {
    const Bytes full = files[i].second;
    const std::string name = files[i].first;
    for (size_t size = 0; size < full.size(); size += 1 + size / 16)
      files.emplace_back(name + " cut to " + std::to_string(size), Bytes(full.begin(), full.begin() + long(size)));
  }
  for (const auto &f : files) {
    PlayBounded(f.second, f.first);
    if (HasFatalFailure()) return;
  }
}

// The loader tests' largest files: 65535 items placing a 255 x 255 pattern
// into 255 channels, and counts far past the file (every pattern offset
// reads 0, which names the file's first bytes as a pattern).
TEST(PLMHostile, HugePlacementsStayBoundedAndQuick) {
  std::vector<Bytes> files;
  {
    PLMBuilder b;
    b.channels = 255;
    Pattern big(255, 255);
    big.Set(0, 0, {0x40, 1, 30, 0x0C, 0x10}).Set(0, 1, {0x41, 2, 0xFF, 0x00, 0x00});
    b.patterns = {big};
    for (unsigned k = 0; k < 65535; k++) b.orders.push_back({uint16_t(k % 2), 0, 0});
    PLMBuilder::Image image = b.Build();
    image.bytes.resize(image.patternAt[0] + 32 + 10);
    files.push_back(image.bytes);
  }
  {
    // Two items 65000 rows apart: a song that is mostly gap.
    PLMBuilder b = plmsongs::Song();
    b.patterns = {Pattern(2, 1)};
    b.orders = {{0, 0, 0}, {65000, 0, 0}};
    files.push_back(b.Build().bytes);
  }
  {
    PLMBuilder b;
    b.channels = 255;
    b.orders = {{3, 0, 0}, {65535, 254, 0}};
    b.orderCount = 65535;
    b.patternCount = 255;
    b.sampleCount = 255;
    files.push_back(b.Build().bytes);
  }
  for (const Bytes &bytes : files) {
    const auto start = std::chrono::steady_clock::now();
    PlayBounded(bytes, "huge");
    // The whole song, as a length scan steps it.
    std::unique_ptr<Rules> rules = RulesFor(bytes);
    rules->Start(StreamSettings{}, LiveSettings{});
    size_t ticks = 0;
    while (ticks < 1000000 && rules->StepTimeOnly() != 0) {
      ASSERT_GE(rules->Position().row, 0);
      ticks++;
    }
    EXPECT_LT(ticks, 1000000u);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
  }
}

// Through the C interface: the rules are chosen at create, and the length
// is the peer's (5.5 s for the example song, as libopenmpt gives it).
TEST(PLMInterface, TrackerRulesPlayAPLMThroughTheLibrary) {
  const Bytes bytes = examplesongs::PLMSong();
  const qav_option options[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}};
  int error = -1;
  char detail[256] = {};
  qav_module *m = qav_module_create_detailed(bytes.data(), bytes.size(), "SONG.PLM", options, 1, nullptr, nullptr,
                                             &error, detail, sizeof detail);
  ASSERT_NE(m, nullptr) << detail;
  EXPECT_STREQ(qav_module_rules(m), "tracker (DisorderTracker 2)");
  EXPECT_DOUBLE_EQ(qav_module_duration_seconds(m), 5.5);
  qav_module_destroy(m);
}

}  // namespace
