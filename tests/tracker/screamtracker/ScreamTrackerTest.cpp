// Scream Tracker 3.21 under the tracker rules: the S3M as the loader keeps
// it, then tiny songs built in code played tick by tick against tables
// worked out by hand from the tracker's rules (timing, song flow, the
// shared parameter memory, each command's quirks), libxmp's per-frame
// player tests where ../shared/peertests is present, and every corpus
// file played as an S3M without fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/builders/S3MBuilder.h"
#include "engine/Console.h"
#include "engine/Song.h"
#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "qav/qav.h"
#include "tests/Console.h"
#include "tests/CorpusIndex.h"
#include "tracker/screamtracker/ScreamTrackerReplayer.h"
#include "tracker/TrackerRules.h"

namespace {

using Event = S3MBuilder::Event;

constexpr uint8_t kC4 = 0x40;  // C-4: period 1712 at C2SPD 8363

constexpr uint8_t Cmd(char letter) { return uint8_t(letter - 'A' + 1); }

struct Tick {
  TickPosition at;
  uint32_t frames = 0;
  std::vector<VoiceReport> voices;
};

SourceSong SourceOf(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadS3MSource(reader, song);
  return song;
}

std::unique_ptr<Rules> RulesFor(const std::vector<uint8_t> &bytes) {
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(SourceOf(bytes), quiet);
}

std::vector<Tick> Play(Rules &rules, size_t limit, StreamSettings stream = StreamSettings{}) {
  rules.Start(stream, LiveSettings{});
  std::vector<Tick> ticks;
  for (uint32_t n; ticks.size() < limit && (n = rules.Step(false)) != 0;) {
    Tick t;
    t.at = rules.Position();
    t.frames = n;
    for (int c = 0; c < rules.Channels(); c++) t.voices.push_back(rules.Voice(c));
    ticks.push_back(t);
  }
  return ticks;
}

std::vector<Tick> Play(const S3MBuilder &song, size_t limit = 100000) {
  std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
  return rules ? Play(*rules, limit) : std::vector<Tick>{};
}

// A song of one order and one pattern, speed `speed`, with instruments 1
// and 2: looped samples long enough never to end in a test, at default
// volumes 32 and 64.
S3MBuilder Song(uint8_t speed = 6) {
  S3MBuilder song;
  song.speed = speed;
  song.orders = {0};
  song.patterns.resize(1);
  S3MBuilder::Instrument sample;
  sample.data.assign(4096, 0xA0);
  sample.flags = 1;
  sample.loopBegin = 0;
  sample.loopEnd = 4096;
  sample.volume = 32;
  song.instruments.push_back(sample);
  sample.volume = 64;
  song.instruments.push_back(sample);
  return song;
}

void Put(S3MBuilder &song, size_t pattern, size_t row, const Event &e) {
  if (song.patterns.size() <= pattern) song.patterns.resize(pattern + 1);
  auto &rows = song.patterns[pattern].rows;
  if (rows.size() <= row) rows.resize(row + 1);
  rows[row].push_back(e);
}

std::vector<int> Periods(const std::vector<Tick> &ticks, size_t count, int channel = 0) {
  std::vector<int> out;
  for (size_t i = 0; i < count && i < ticks.size(); i++) out.push_back(ticks[i].voices[size_t(channel)].period);
  return out;
}

std::vector<int> Volumes(const std::vector<Tick> &ticks, size_t count, int channel = 0) {
  std::vector<int> out;
  for (size_t i = 0; i < count && i < ticks.size(); i++) out.push_back(ticks[i].voices[size_t(channel)].volume);
  return out;
}

// "order:row" for each row read (tick 0 outside row delays).
std::vector<std::string> RowsPlayed(const std::vector<Tick> &ticks) {
  std::vector<std::string> rows;
  for (const Tick &t : ticks)
    if (t.at.tick == 0) rows.push_back(std::to_string(t.at.order) + ":" + std::to_string(t.at.row));
  return rows;
}

// The ST3 volume v (0..63) as the voices report it (0..64).
int Reported(int v) { return (v * 64 + 31) / 63; }

// ---- the file as stored ----

TEST(TrackerS3MSource, TheLoaderKeepsWhatTheTrackerReads) {
  S3MBuilder b;
  b.flags = 0x50;
  b.trackerVersion = 0x1301;
  b.sampleFormat = 1;  // signed
  b.globalVolume = 48;
  b.masterVolume = 0x30;  // mono
  b.speed = 0;
  b.tempo = 255;
  b.channels = S3MBuilder::MakeChannels(2);
  b.channels[5] = 9;
  b.channels[6] = 0x80 | 3;  // off
  b.pans = std::array<uint8_t, 32>{};
  (*b.pans)[1] = 0x27;
  b.orders = {0, 254, 1, 255, 0};
  S3MBuilder::Instrument ins;
  ins.data = {0x00, 0x7F, 0x80, 0xFF};
  ins.flags = 1;
  ins.loopBegin = 1;
  ins.loopEnd = 3;
  ins.volume = 70;
  ins.c4Speed = 100000;
  b.instruments = {ins};
  b.patterns.resize(2);
  Put(b, 1, 5, Event(5).Note(0x4B, 1).Volume(200).Command(Cmd('Q'), 0x00));
  Put(b, 1, 6, Event(31).Command(27, 0x12));

  std::vector<uint8_t> bytes = b.Build().bytes;
  _QAVSong song;
  _QAVTransfer transfer;
  transfer.song = &song;
  SourceSong source;
  ByteReader reader(bytes);
  LoaderS3M loader;
  loader.console.SendTo(nullptr, nullptr);
  loader.source = &source;
  loader.Decode(reader, &transfer);

  EXPECT_EQ(source.format, SourceFormat::kS3M);
  EXPECT_EQ(source.cwtv, 0x1301);
  EXPECT_EQ(source.ffv, 1);
  EXPECT_EQ(source.flags, 0x50);
  EXPECT_EQ(source.globalVolume, 48);
  EXPECT_EQ(source.masterVolume, 0x30);
  EXPECT_EQ(source.initialSpeed, 0);
  EXPECT_EQ(source.initialTempo, 255);
  EXPECT_EQ(source.panFlag, 252);
  EXPECT_EQ(source.pans[1], 0x27);
  EXPECT_EQ(source.channelSettings[5], 9);
  EXPECT_EQ(source.channelSettings[6], 0x83);
  EXPECT_EQ(source.channelSettings[7], 0xFF);
  EXPECT_EQ(source.orders, (std::vector<uint8_t>{0, 254, 1, 255, 0}));
  ASSERT_EQ(source.samples.size(), 1u);
  const SourceSample &s = source.samples[0];
  EXPECT_EQ(s.type, 1);
  EXPECT_EQ(s.c2spd, 100000u);  // as stored: the rules clamp it
  EXPECT_EQ(s.volume, 70);
  EXPECT_EQ(s.flags, 1);
  EXPECT_EQ(s.loopBegin, 1u);
  EXPECT_EQ(s.loopEnd, 3u);
  EXPECT_EQ(s.data, (std::vector<int8_t>{0, 127, -128, -1}));  // signed data kept
  ASSERT_EQ(source.patterns.size(), 2u);
  const SourceCell &cell = source.Cell(1, 5, 5);
  EXPECT_EQ(cell.note, 0x4B);
  EXPECT_EQ(cell.sample, 1);
  EXPECT_EQ(cell.volume, 200);  // the column as stored, above 63 too
  EXPECT_EQ(cell.effect, Cmd('Q'));
  EXPECT_EQ(cell.param, 0);
  EXPECT_EQ(source.Cell(1, 6, 31).effect, 27);  // a command byte past Z kept
  EXPECT_EQ(source.Cell(1, 6, 31).param, 0x12);
  EXPECT_EQ(source.Cell(1, 4, 5).volume, -1);
  EXPECT_EQ(source.Cell(1, 4, 5).note, 255);
}

TEST(TrackerS3MSource, UnsignedDataIsMadeSigned) {
  S3MBuilder b = Song();
  b.instruments[0].data = {0x00, 0x80, 0xFF};
  b.instruments[0].flags = 0;
  EXPECT_EQ(SourceOf(b.Build().bytes).samples.at(0).data, (std::vector<int8_t>{-128, 0, 127}));
}

// A file named .S3M that ends inside its 96-byte header holds no song: the
// tracker rules refuse it for that reason instead of playing silence. From
// the whole header on, the file loads.
TEST(TrackerS3MSource, AFileEndingInsideItsHeaderIsRefusedForThatReason) {
  const std::vector<uint8_t> whole = Song().Build().bytes;
  struct Case {
    size_t size;
    const char *why;  // "" : it loads
  } cases[] = {
      {2, "'S.S3M' is an S3M file whose header ends at byte 2 of the 96 Scream Tracker 3 reads"},
      {95, "'S.S3M' is an S3M file whose header ends at byte 95 of the 96 Scream Tracker 3 reads"},
      {96, ""},
      {whole.size(), ""},
  };
  const qav_option tracker[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}};
  for (const Case &c : cases) {
    const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(c.size));
    int error = -1;
    char why[256] = "";
    qav_module *m = qav_module_create_detailed(bytes.data(), bytes.size(), "S.S3M", tracker, 1, nullptr, nullptr,
                                               &error, why, sizeof why);
    if (*c.why == 0) {
      EXPECT_NE(m, nullptr) << c.size << " bytes: " << why;
    } else {
      EXPECT_EQ(m, nullptr) << c.size;
      EXPECT_EQ(error, QAV_ERROR_NOT_PLAYABLE) << c.size;
      EXPECT_EQ(std::string(why), c.why);
    }
    qav_module_destroy(m);
  }
}

// ---- timing ----

// A tick lasts rate x 2.5 / tempo frames, to 1/2^32 of a frame as the
// tracker's timer counts it; each tick has the whole frames up to where
// the next one starts, so the first k ticks end at floor(k x that).
TEST(TrackerS3MTiming, TicksLastTwoAndAHalfRatesOverTheTempoWithTheFractionCarried) {
  struct Case {
    uint8_t tempo;
    uint32_t rate;
  };
  for (const Case c : {Case{125, 44100}, Case{128, 44100}, Case{97, 48000}, Case{255, 8000}}) {
    S3MBuilder song = Song();
    song.tempo = c.tempo;
    std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
    StreamSettings stream;
    stream.rate = c.rate;
    const std::vector<Tick> ticks = Play(*rules, 200, stream);
    ASSERT_EQ(ticks.size(), 200u);
    const uint64_t length = ((uint64_t(c.rate) * 5 << 31) + c.tempo / 2) / c.tempo;  // 32.32, rounded
    uint64_t sum = 0;
    for (size_t k = 1; k <= ticks.size(); k++) {
      sum += ticks[k - 1].frames;
      ASSERT_EQ(sum, (k * length) >> 32) << "tempo " << int(c.tempo) << ", tick " << k;
    }
    EXPECT_EQ(ticks[0].at.tempo, c.tempo);
  }
}

// Txx sets the tempo of its own row's first tick; T00-T1F do nothing, as
// in the header.
TEST(TrackerS3MTiming, TempoCommands) {
  struct Case {
    uint8_t header, command;
    int tempo;
    uint32_t firstTick;
  };
  const Case cases[] = {
      {125, 0x20, 32, 3445},   // 44100 x 2.5 / 32 = 3445.3
      {125, 0x1F, 125, 882},   // ignored
      {125, 0x00, 125, 882},
      {0x10, 0x00, 125, 882},  // a header tempo below 0x20 is the default
      {150, 0x00, 150, 735},
  };
  for (const Case &c : cases) {
    S3MBuilder song = Song();
    song.tempo = c.header;
    Put(song, 0, 0, Event(0).Command(Cmd('T'), c.command));
    const std::vector<Tick> ticks = Play(song, 2);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].at.tempo, c.tempo) << int(c.header) << " " << int(c.command);
    EXPECT_EQ(ticks[0].frames, c.firstTick) << int(c.header) << " " << int(c.command);
  }
}

TEST(TrackerS3MTiming, SpeedCountsFromItsOwnRowAndA00IsIgnored) {
  S3MBuilder song = Song(4);
  Put(song, 0, 0, Event(0).Command(Cmd('A'), 2));
  Put(song, 0, 2, Event(0).Command(Cmd('A'), 0));
  const std::vector<Tick> ticks = Play(song, 7);
  const int rows[] = {0, 0, 1, 1, 2, 2, 3}, numbers[] = {0, 1, 0, 1, 0, 1, 0};
  for (size_t i = 0; i < 7; i++) {
    EXPECT_EQ(ticks[i].at.row, rows[i]) << i;
    EXPECT_EQ(ticks[i].at.tick, numbers[i]) << i;
    EXPECT_EQ(ticks[i].at.speed, 2) << i;
  }
}

// An AdLib channel (setting 16+) plays nothing here, but its commands still
// lead the song; it is not one of the reported channels.
TEST(TrackerS3MTiming, AdLibChannelsCommandsAct) {
  S3MBuilder song = Song(4);
  song.channels[1] = 16;
  Put(song, 0, 0, Event(1).Note(kC4, 1).Command(Cmd('A'), 2));
  std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
  const std::vector<Tick> ticks = Play(*rules, 3);
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].at.speed, 2);
  EXPECT_EQ(ticks[2].at.row, 1);
  EXPECT_EQ(rules->Channels(), 3);
}

// ---- flow ----

struct FlowCell {
  unsigned pattern, row, channel;
  char command;
  uint8_t info;
};
struct Rows {
  int order, first, last;
};

std::vector<std::string> Expand(const std::vector<Rows> &segments) {
  std::vector<std::string> rows;
  for (const Rows &s : segments)
    for (int r = s.first; r <= s.last; r++) rows.push_back(std::to_string(s.order) + ":" + std::to_string(r));
  return rows;
}

TEST(TrackerS3MFlow, RowsPlayedToTheSongsEnd) {
  struct Case {
    const char *what;
    std::vector<uint8_t> orders;
    std::vector<FlowCell> cells;
    std::vector<Rows> rows;
  };
  const Case cases[] = {
      {"B02 goes to order 2", {0, 1, 2}, {{0, 1, 0, 'B', 0x02}}, {{0, 0, 1}, {2, 0, 63}}},
      {"C12 is decimal: row 12", {0, 1}, {{0, 0, 0, 'C', 0x12}}, {{0, 0, 0}, {1, 12, 63}}},
      {"C1A has a digit past 9: nothing", {0, 1}, {{0, 60, 0, 'C', 0x1A}}, {{0, 0, 63}, {1, 0, 63}}},
      {"C70 is past the pattern: row 0", {0, 1}, {{0, 0, 0, 'C', 0x70}}, {{0, 0, 0}, {1, 0, 63}}},
      {"B01 and C05: order 1, row 5", {0, 1, 2}, {{0, 0, 0, 'C', 0x05}, {0, 0, 1, 'B', 0x01}}, {{0, 0, 0}, {1, 5, 63}, {2, 0, 63}}},
      {"BFF stops after its row", {0, 1}, {{0, 3, 0, 'B', 0xFF}}, {{0, 0, 3}}},
      {"254 is skipped, its index counted", {0, 254, 1}, {}, {{0, 0, 63}, {2, 0, 63}}},
      {"255 ends the song", {0, 255, 1}, {}, {{0, 0, 63}}},
      {"B back to a row played: the song ends before it", {0, 1}, {{1, 2, 0, 'B', 0x00}}, {{0, 0, 63}, {1, 0, 2}}},
      {"B past the list: the end marker, so the start again, and the end", {0, 1}, {{1, 2, 0, 'B', 0x40}}, {{0, 0, 63}, {1, 0, 2}}},
      {"SB0 on row 1, SB2 on row 3: rows 1-3 three times", {0}, {{0, 1, 0, 'S', 0xB0}, {0, 3, 0, 'S', 0xB2}},
       {{0, 0, 3}, {0, 1, 3}, {0, 1, 63}}},
      {"SB1 without SB0: from the pattern's first row", {0}, {{0, 2, 0, 'S', 0xB1}}, {{0, 0, 2}, {0, 0, 63}}},
      {"a break waits for the loop on its row", {0, 1}, {{0, 1, 0, 'S', 0xB0}, {0, 2, 0, 'S', 0xB1}, {0, 2, 1, 'C', 0x10}},
       {{0, 0, 2}, {0, 1, 2}, {1, 10, 63}}},
      {"the loop's end moves its start past it", {0}, {{0, 0, 0, 'S', 0xB1}, {0, 2, 0, 'S', 0xB1}},
       {{0, 0, 0}, {0, 0, 2}, {0, 1, 2}, {0, 3, 63}}},
      // The repeat's tick 0 runs the row's commands after the row has ended,
      // so its break is taken a second time (libxmp and libopenmpt play
      // order 1 here).
      {"C00 on a row with SE1: the repeat breaks again, past order 1", {0, 1, 2},
       {{0, 0, 0, 'C', 0x00}, {0, 0, 1, 'S', 0xE1}}, {{0, 0, 0}, {2, 0, 63}}},
      {"S00 reads the channel's memory: SB1 again", {0}, {{0, 1, 0, 'S', 0xB1}, {0, 2, 0, 'S', 0x00}},
       {{0, 0, 1}, {0, 0, 1}, {0, 2, 2}, {0, 2, 63}}},
  };
  for (const Case &c : cases) {
    S3MBuilder song = Song(1);
    song.orders = c.orders;
    song.patterns.resize(3);
    for (const FlowCell &cell : c.cells) Put(song, cell.pattern, cell.row, Event(uint8_t(cell.channel)).Command(Cmd(cell.command), cell.info));
    EXPECT_EQ(RowsPlayed(Play(song)), Expand(c.rows)) << c.what;
  }
}

// SEx repeats the row x times; the tick number counts on through the
// repeats, whose tick 0 runs the row's commands again (here DF1, a fine
// slide) without reading its cells.
TEST(TrackerS3MFlow, RowDelayRepeatsTheRow) {
  S3MBuilder song = Song(2);
  Put(song, 0, 0, Event(0).Note(kC4, 1).Volume(20).Command(Cmd('D'), 0xF1));
  Put(song, 0, 0, Event(1).Command(Cmd('S'), 0xE2));
  const std::vector<Tick> ticks = Play(song, 8);
  const int rows[] = {0, 0, 0, 0, 0, 0, 1, 1}, numbers[] = {0, 1, 2, 3, 4, 5, 0, 1};
  const int volumes[] = {19, 19, 18, 18, 17, 17, 17, 17};
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(ticks[i].at.row, rows[i]) << i;
    EXPECT_EQ(ticks[i].at.tick, numbers[i]) << i;
    EXPECT_EQ(ticks[i].voices[0].volume, Reported(volumes[i])) << i;
  }
}

// A new pass goes on where the song jumps back, with the state it had.
TEST(TrackerS3MFlow, TheNextPassGoesOnWhereTheSongJumpsBack) {
  S3MBuilder song = Song(1);
  song.orders = {0, 1};
  song.patterns.resize(2);
  Put(song, 0, 0, Event(0).Command(Cmd('A'), 2));
  Put(song, 1, 3, Event(0).Command(Cmd('B'), 0x01));
  std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
  const std::vector<Tick> first = Play(*rules, 1000);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back().at.order, 1);
  EXPECT_EQ(first.back().at.row, 3);
  rules->StartNextPass();
  ASSERT_NE(rules->Step(false), 0u);
  EXPECT_EQ(rules->Position().order, 1);
  EXPECT_EQ(rules->Position().row, 0);
  EXPECT_EQ(rules->Position().speed, 2);  // the speed the song set goes on
  uint64_t ticks = 1;
  while (rules->Step(false) != 0) ticks++;
  EXPECT_EQ(ticks, 4u * 2);  // order 1's rows 0-3 again
}

// A song whose loops never end still ends; no playable order plays nothing.
TEST(TrackerS3MFlow, EndlessLoopsAndEmptyOrderListsEnd) {
  S3MBuilder song = Song(1);
  Put(song, 0, 10, Event(0).Command(Cmd('S'), 0xB0));
  Put(song, 0, 11, Event(0).Command(Cmd('S'), 0xB1));  // runs first (channel 0)
  Put(song, 0, 11, Event(1).Command(Cmd('S'), 0xB2));  // and this ends the loop it began
  const std::vector<Tick> ticks = Play(song, 1000000);
  EXPECT_LT(ticks.size(), 1000000u);
  for (std::vector<uint8_t> orders : {std::vector<uint8_t>{255, 0}, std::vector<uint8_t>{254, 254}, std::vector<uint8_t>{}}) {
    S3MBuilder empty = Song();
    empty.orders = orders;
    EXPECT_TRUE(Play(empty).empty());
  }
}

// ---- commands ----

// One table per behaviour: the cells, then the period or volume of
// channel 0 on each tick.
struct CommandCase {
  const char *what;
  uint8_t speed;
  std::vector<std::pair<unsigned, Event>> cells;  // row, event
  std::vector<int> expected;
};

void ExpectPeriods(const std::vector<CommandCase> &cases, uint16_t flags = 0) {
  for (const CommandCase &c : cases) {
    S3MBuilder song = Song(c.speed);
    song.flags = flags;
    for (const auto &cell : c.cells) Put(song, 0, cell.first, cell.second);
    EXPECT_EQ(Periods(Play(song, c.expected.size()), c.expected.size()), c.expected) << c.what;
  }
}

void ExpectVolumes(const std::vector<CommandCase> &cases, uint16_t flags = 0) {
  for (const CommandCase &c : cases) {
    S3MBuilder song = Song(c.speed);
    song.flags = flags;
    for (const auto &cell : c.cells) Put(song, 0, cell.first, cell.second);
    std::vector<int> expected;
    for (int v : c.expected) expected.push_back(Reported(v));
    EXPECT_EQ(Volumes(Play(song, c.expected.size()), c.expected.size()), expected) << c.what;
  }
}

const Event ch0(0);

TEST(TrackerS3MCommands, Notes) {
  ExpectPeriods({
      {"C-4 at C2SPD 8363", 1, {{0, ch0.Note(kC4, 1)}}, {1712}},
      {"B-4: 14512 >> 4", 1, {{0, ch0.Note(0x4B, 1)}}, {907}},
      {"E-7: 21696 >> 7 (the table's octaves shift)", 1, {{0, ch0.Note(0x74, 1)}}, {169}},
      {"a note before any instrument plays nothing", 1, {{0, ch0.Note(kC4, 0)}}, {0}},
      // 1712 x 8363 / 7895 = 1813.5
      {"S28 sets C2SPD 7895 for later notes, not the playing one", 1,
       {{0, ch0.Note(kC4, 1).Command(Cmd('S'), 0x28)}, {1, ch0.Note(kC4, 0)}, {2, ch0.Note(kC4, 1)}}, {1712, 1813, 1712}},
      {"^^ with a command keeps the period 0", 2, {{0, ch0.Note(kC4, 1)}, {1, ch0.Note(254, 0).Command(Cmd('A'), 2)}},
       {1712, 1712, 0, 0}},
  });
}

// ^^ empties the voice: a row without a command puts the period back, but
// nothing sounds again (a retrigger or a note without an instrument either)
// until an instrument number gives the channel its sample back. A tone
// portamento then goes on from where the cut left the voice.
TEST(TrackerS3MCommands, NoteCutEmptiesTheVoice) {
  S3MBuilder song = Song(1);
  Put(song, 0, 0, ch0.Note(kC4, 1));
  Put(song, 0, 1, ch0.Note(254, 0));
  Put(song, 0, 3, ch0.Command(Cmd('Q'), 0x01));
  Put(song, 0, 4, ch0.Note(kC4, 0));
  Put(song, 0, 5, ch0.Note(kC4, 1));
  Put(song, 0, 6, ch0.Note(254, 0));
  Put(song, 0, 7, ch0.Note(kC4, 1).Command(Cmd('G'), 0x01));
  const std::vector<Tick> ticks = Play(song, 8);
  const bool active[] = {true, false, false, false, false, true, false, true};
  const int periods[] = {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1712};
  for (size_t i = 0; i < 8; i++) {
    EXPECT_EQ(ticks[i].voices[0].active, active[i]) << i;
    EXPECT_EQ(ticks[i].voices[0].period, periods[i]) << i;
  }
}

// D, E, F, I, J, K, L, Q, R and S read a zero parameter from one memory:
// the last non-zero parameter of any command on the channel.
TEST(TrackerS3MCommands, TheSharedParameterMemory) {
  ExpectVolumes({
      {"D02, then D00 goes on by 2", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0x02)}, {1, ch0.Command(Cmd('D'), 0)}},
       {32, 30, 28, 28, 26, 24}},
      {"a parameter of a command that does nothing (Z) is remembered", 3,
       {{0, ch0.Note(kC4, 1).Command(Cmd('Z'), 0x03)}, {1, ch0.Command(Cmd('D'), 0)}}, {32, 32, 32, 32, 29, 26}},
  });
  ExpectPeriods({
      {"E00 after D02 slides by 2 x 4", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0x02)}, {1, ch0.Command(Cmd('E'), 0)}},
       {1712, 1712, 1712, 1712, 1720, 1728}},
  });
}

TEST(TrackerS3MCommands, VolumeSlides) {
  ExpectVolumes({
      {"D20 up on ticks after the first", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0x20)}}, {32, 34, 36}},
      {"D0F down 15 on every tick, the first too", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0x0F)}}, {17, 2, 0}},
      {"DF0 up 15 on every tick", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0xF0)}}, {47, 62, 63}},
      {"DF3 fine down on the first tick only", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0xF3)}}, {29, 29, 29}},
      {"D3F fine up", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0x3F)}}, {35, 35, 35}},
      {"D23: the low nibble wins", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0x23)}}, {32, 29, 26}},
      {"the column above 63 is 63", 1, {{0, ch0.Note(kC4, 1).Volume(200)}}, {63}},
      {"a default volume of 64 is 63", 1, {{0, ch0.Note(kC4, 2)}}, {63}},
  });
}

TEST(TrackerS3MCommands, FastSlidesAlsoSlideOnTheFirstTick) {
  ExpectVolumes({{"D02 with flag 64", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('D'), 0x02)}}, {30, 28, 26}}}, 64);
}

TEST(TrackerS3MCommands, PitchSlidesAndLimits) {
  ExpectPeriods({
      {"E02 down 8 a tick", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('E'), 0x02)}}, {1712, 1720, 1728}},
      {"FF2 fine: 2 x 4 on the first tick", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('F'), 0xF2)}}, {1704, 1704, 1704}},
      {"FE3 extra fine: 3", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('F'), 0xE3)}}, {1709, 1709, 1709}},
      {"no slide before a note", 2, {{0, ch0.Command(Cmd('F'), 0x10)}, {1, ch0.Note(kC4, 1)}}, {0, 0, 1712, 1712}},
      // C-7 is 214; up by 64 a tick: 150, 86, 22 (played at 64), then 0 stops
      {"up to the 64 limit, and 0 stops", 4, {{0, ch0.Note(0x70, 1).Command(Cmd('F'), 0x10)}, {1, ch0.Command(Cmd('F'), 0x10)}},
       {214, 150, 86, 64, 64, 0}},
  });
  ExpectPeriods({{"Amiga limits: 453 at most up", 3, {{0, ch0.Note(0x50, 1).Command(Cmd('F'), 0x40)}}, {856, 600, 453}}},
                16);
}

TEST(TrackerS3MCommands, VibratoArpeggioAndTonePortamento) {
  ExpectPeriods({
      // sine 0, 97, 180 (positions 0, 8, 16) x depth 4 >> 5
      {"H44 on the ticks after the first", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('H'), 0x44)}}, {1712, 1712, 1724, 1734}},
      {"U44: four times finer", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('U'), 0x44)}}, {1712, 1712, 1715, 1717}},
      {"a row without a command puts the base period back", 3,
       {{0, ch0.Note(kC4, 1).Command(Cmd('H'), 0x44)}, {1, ch0}}, {1712, 1712, 1724, 1712}},
      // the ramp: 0, -224, -192 at positions 0, 8, 16
      {"S31 makes the vibrato a ramp", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('S'), 0x31)}, {1, ch0.Command(Cmd('H'), 0x44)}},
       {1712, 1712, 1712, 1712, 1712, 1712, 1684, 1688}},
      {"J47 on every tick: C, E, G", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('J'), 0x47)}}, {1712, 1356, 1140, 1712}},
      {"J carries the octave: B + 1 is C-5", 2, {{0, ch0.Note(0x4B, 1).Command(Cmd('J'), 0x10)}}, {907, 856}},
      {"G10 slides 64 a tick to C-5", 4, {{0, ch0.Note(kC4, 1)}, {1, ch0.Note(0x50, 0).Command(Cmd('G'), 0x10)}},
       {1712, 1712, 1712, 1712, 1712, 1648, 1584, 1520}},
  });
}

// The glissando rounds to the nearest semitone.
TEST(TrackerS3MCommands, GlissandoRoundsTheToneSlide) {
  ExpectPeriods({{"S11 then G40: 1712 - 256 = 1456 plays as D#-4 (1440)", 2,
                  {{0, ch0.Note(kC4, 1).Command(Cmd('S'), 0x11)}, {1, ch0.Note(0x50, 0).Command(Cmd('G'), 0x40)}},
                  {1712, 1712, 1712, 1440}}});
}

TEST(TrackerS3MCommands, TremorRetriggerAndTremolo) {
  ExpectVolumes({
      // Off for y + 1 ticks, on for x + 1 (the note's row had a command, so
      // the tremor starts on).
      {"I21", 6, {{0, ch0.Note(kC4, 1).Command(Cmd('A'), 6)}, {1, ch0.Command(Cmd('I'), 0x21)}},
       {32, 32, 32, 32, 32, 32, 0, 0, 32, 32, 32, 0}},
      {"Q62: every 2 ticks, x 10/16, counting tick 0", 6, {{0, ch0.Note(kC4, 1).Command(Cmd('Q'), 0x62)}},
       {32, 32, 20, 20, 12, 12}},
      {"Q11: every tick, -1", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('Q'), 0x11)}}, {32, 31, 30}},
      {"Q21: -2", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('Q'), 0x21)}}, {32, 30, 28}},
      {"QF1 doubles, held at 63", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('Q'), 0xF1)}}, {32, 63, 63}},
      // sine 0, 180, 255 (positions 0, 16, 32... by speed 8) x 8 >> 7
      {"R88 on the row's volume", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('R'), 0x88)}}, {32, 32, 43, 47}},
  });
}

TEST(TrackerS3MCommands, CutDelayAndGlobalVolume) {
  ExpectPeriods({
      {"SC2 stops the voice at tick 2", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('S'), 0xC2)}}, {1712, 1712, 0, 0}},
      {"SC0 never cuts", 3, {{0, ch0.Note(kC4, 1).Command(Cmd('S'), 0xC0)}}, {1712, 1712, 1712}},
      {"SD2 plays the note at tick 2", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('S'), 0xD2)}}, {0, 0, 1712, 1712}},
      {"SD5 past the row: never", 4, {{0, ch0.Note(kC4, 1).Command(Cmd('S'), 0xD5)}}, {0, 0, 0, 0, 0}},
  });
  ExpectVolumes({
      // V20 halves the global volume on tick 1; a channel takes it only
      // when its volume is next set.
      {"V20", 2, {{0, ch0.Note(kC4, 1).Volume(62).Command(Cmd('V'), 0x20)}, {1, ch0.Volume(62)}}, {62, 62, 31, 31}},
      {"V at speed 1 never acts", 1, {{0, ch0.Note(kC4, 1).Volume(62).Command(Cmd('V'), 0x20)}, {1, ch0.Volume(62)}},
       {62, 62}},
  });
}

// ---- samples and voices ----

// Instrument 2 without a loop: 3000 points at volume 50.
S3MBuilder TwoSamples() {
  S3MBuilder song = Song(2);
  S3MBuilder::Instrument &other = song.instruments[1];
  other.volume = 50;
  other.flags = 0;
  other.data.assign(3000, 0xC0);
  return song;
}

// An instrument without a note sets the volume at once and the sample at
// the next note.
TEST(TrackerS3MVoices, AnInstrumentWithoutANoteChangesTheSampleAtTheNextNote) {
  S3MBuilder song = TwoSamples();
  Put(song, 0, 0, ch0.Note(kC4, 1));
  Put(song, 0, 1, ch0.Note(255, 2));
  Put(song, 0, 2, ch0.Note(kC4, 0));
  const std::vector<Tick> ticks = Play(song, 6);
  const int instruments[] = {1, 1, 1, 1, 2, 2}, volumes[] = {32, 32, 50, 50, 50, 50};
  for (size_t i = 0; i < 6; i++) {
    EXPECT_EQ(ticks[i].voices[0].instrument, instruments[i]) << i;
    EXPECT_EQ(ticks[i].voices[0].volume, Reported(volumes[i])) << i;
    EXPECT_TRUE(ticks[i].voices[0].active) << i;
  }
}

// The places in the Gravis' memory the tracker writes into its sample
// records, for every sample of a song built here: the Sound Blaster
// driver's 1 for each sample in use, or the Gravis' own places.
enum class Driver { kNone, kSoundBlaster, kGravis };

void SaveWith(S3MBuilder &song, Driver driver) {
  uint16_t place = 1;
  for (S3MBuilder::Instrument &ins : song.instruments) {
    ins.gusAddress = driver == Driver::kNone ? 0 : place;
    if (driver == Driver::kGravis) place = uint16_t(place + 0x240);
  }
}

const char *NameOf(Driver d) {
  return d == Driver::kNone ? "no driver known" : d == Driver::kSoundBlaster ? "Sound Blaster" : "Gravis";
}

// Oxx: past the end of a sample without a loop the voice stays silent;
// past a loop's end it plays in the loop, whichever driver saved the file
// (the Sound Blaster would stay silent; both peers play the Gravis way).
TEST(TrackerS3MVoices, OffsetsPastTheEnd) {
  struct Case {
    const char *what;
    uint8_t instrument, offset;
    bool active;
  };
  const Case cases[] = {
      {"within the sample", 2, 0x00, true},
      {"past a sample of 3000 points (and the 32 the fade adds) without a loop", 2, 0x0C, false},
      {"past a loop's end", 1, 0x20, true},
  };
  for (const Driver driver : {Driver::kNone, Driver::kSoundBlaster, Driver::kGravis})
    for (const Case &c : cases) {
      S3MBuilder song = TwoSamples();
      SaveWith(song, driver);
      Put(song, 0, 0, ch0.Note(kC4, c.instrument).Command(Cmd('O'), c.offset));
      const std::vector<Tick> ticks = Play(song, 2);
      ASSERT_EQ(ticks.size(), 2u);
      for (const Tick &t : ticks) EXPECT_EQ(t.voices[0].active, c.active) << c.what << ", " << NameOf(driver);
    }
}

// A file saved with the Gravis driver is timed as the tracker timed that
// card: the PC's timer chip at tempo x 2 / 5 Hz in whole hertz (19 at
// least), its divisor 1193180 / Hz, a tick that many counts of its
// 1193182 Hz clock (st3play, settempo). Any other file: rate x 2.5 / tempo.
TEST(TrackerS3MTiming, AGravisFilesTicksComeFromTheTimerChipInWholeHertz) {
  struct Case {
    uint8_t tempo;
    Driver driver;
    uint32_t firstTick;  // frames at 44,100 Hz
  };
  const Case cases[] = {
      {125, Driver::kGravis, 881},        // 50 Hz: 23863 counts, 881.98 frames
      {131, Driver::kGravis, 848},        // 52.4 Hz taken as 52: 22945 counts, 848.05 frames
      {40, Driver::kGravis, 2321},        // 16 Hz raised to 19: 62799 counts
      {131, Driver::kSoundBlaster, 841},  // 44100 x 2.5 / 131 = 841.6
      {131, Driver::kNone, 841},
  };
  for (const Case &c : cases) {
    S3MBuilder song = TwoSamples();
    SaveWith(song, c.driver);
    song.tempo = c.tempo;
    const std::vector<Tick> ticks = Play(song, 2);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].frames, c.firstTick) << int(c.tempo) << ", " << NameOf(c.driver);
  }
}

// The stereo image per card: the Gravis pans a voice at 3 of 16 with each
// side at the square root of its share (sqrt(12/15) against sqrt(3/15),
// 6 dB; st3play, gus_gf1.c), where the linear law of the other families
// would give 12 dB; a file saved with the Sound Blaster driver is mixed as
// it was, with that driver's pans.
TEST(TrackerS3MVoices, TheGravisPansEachSideAtTheSquareRootOfItsShare) {
  struct Case {
    Driver driver;
    double leftOverRightDb;
  };
  for (const Case &c : {Case{Driver::kGravis, 6.02}, Case{Driver::kNone, 6.02}}) {
    S3MBuilder song = TwoSamples();
    SaveWith(song, c.driver);
    song.masterVolume = 0xB0;  // stereo
    song.channels = S3MBuilder::MakeChannels(1);
    song.instruments[1].data.assign(4096, 0xFF);
    Put(song, 0, 0, ch0.Note(kC4, 2));
    std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
    StreamSettings stream;
    stream.channels = 2;
    rules->Start(stream, LiveSettings{});
    ASSERT_NE(rules->Step(true), 0u);
    const double left = rules->TickFrames()[0], right = rules->TickFrames()[1];
    ASSERT_GT(right, 0) << NameOf(c.driver);
    EXPECT_NEAR(20 * std::log10(left / right), c.leftOverRightDb, 0.1) << NameOf(c.driver);
  }
}

// Which files the tracker provably saved with its Sound Blaster driver: its
// own (tracker id 1), with two PCM samples or more whose places are all 1,
// or all 0 in version 3.00 (which wrote no places). Where st3play and
// libopenmpt part (a single sample, 0 in a later version), the file plays
// the Gravis way, as libxmp plays every file.
TEST(TrackerS3MVoices, TheDriverThatSavedTheFile) {
  struct Sample {
    uint8_t type;
    uint16_t place;
  };
  struct Case {
    const char *what;
    uint16_t version;
    std::vector<Sample> samples;
    bool soundBlaster, gravis;
  };
  const Case cases[] = {
      {"3.20, two samples at 1", 0x1320, {{1, 1}, {1, 1}}, true, false},
      {"3.01, an empty slot between", 0x1301, {{1, 1}, {0, 0}, {1, 1}}, true, false},
      {"3.00 wrote 0 for every sample", 0x1300, {{1, 0}, {1, 0}}, true, false},
      {"the Gravis' places", 0x1320, {{1, 1}, {1, 0x240}}, false, true},
      {"one sample tells nothing", 0x1320, {{1, 1}}, false, false},
      {"an AdLib instrument is no second sample", 0x1320, {{1, 1}, {2, 0}}, false, false},
      {"an AdLib instrument's place is not read", 0x1320, {{1, 1}, {2, 0x500}, {1, 1}}, true, false},
      {"0 in 3.20: another tracker posing as it", 0x1320, {{1, 0}, {1, 0}}, false, false},
      {"0 in 3.01", 0x1301, {{1, 0}, {1, 0}}, false, false},
      {"another tracker's 1s", 0x3216, {{1, 1}, {1, 1}}, false, false},
  };
  for (const Case &c : cases) {
    S3MBuilder song = Song();
    song.trackerVersion = c.version;
    song.instruments.clear();
    for (const Sample &smp : c.samples) {
      S3MBuilder::Instrument ins;
      ins.type = smp.type;
      ins.gusAddress = smp.place;
      if (smp.type == 1) ins.data.assign(64, 0x80);
      song.instruments.push_back(ins);
    }
    const SourceSong source = SourceOf(song.Build().bytes);
    EXPECT_EQ(st321::SavedWithTheSoundBlasterDriver(source), c.soundBlaster) << c.what;
    EXPECT_EQ(st321::SavedWithTheGravisDriver(source), c.gravis) << c.what;
  }
}

// An instrument without a note (or beside a tone portamento) in a file
// saved with the Sound Blaster driver: the voice reads the new sample at
// once from the point it has reached, and is silent when that is past the
// new sample's end; with the Gravis' the old sample plays on. Either way
// the next note starts the new sample from its beginning. Sample 1 holds
// +32, sample 2 +16 for 200 points and +112 behind them, sample 3 a loop
// of 200 points of +112; at speed 2 the voice stands at point 334 when the
// second row starts. The level is that of the first frame of each row,
// over the first row's.
TEST(TrackerS3MVoices, TheSoundBlasterSwapsTheSampleAtOnce) {
  struct Case {
    const char *what;
    Driver driver;
    Event swap;
    int instrument;  // the voice's, on the second row
    bool active;
    double levels[2];  // on the second row and after the next note
  };
  const Event porta = ch0.Note(kC4 + 2, 2).Command(Cmd('G'), 0x01);
  const Case cases[] = {
      {"Sound Blaster", Driver::kSoundBlaster, ch0.Note(255, 2), 2, true, {3.5, 0.5}},
      {"Gravis", Driver::kGravis, ch0.Note(255, 2), 1, true, {1, 0.5}},
      {"neither proven: Gravis", Driver::kNone, ch0.Note(255, 2), 1, true, {1, 0.5}},
      {"Sound Blaster, past the new end", Driver::kSoundBlaster, ch0.Note(255, 3), 3, false, {0, 3.5}},
      {"Gravis, past the new end", Driver::kGravis, ch0.Note(255, 3), 1, true, {1, 3.5}},
      {"Sound Blaster, tone portamento", Driver::kSoundBlaster, porta, 2, true, {3.5, 0.5}},
      {"Gravis, tone portamento", Driver::kGravis, porta, 1, true, {1, 0.5}},
  };
  for (const Case &c : cases) {
    S3MBuilder song = Song(2);
    song.instruments[1].flags = 0;
    song.instruments[1].data.assign(4096, 0xF0);
    std::fill_n(song.instruments[1].data.begin(), 200, 0x90);
    song.instruments[1].volume = 32;
    S3MBuilder::Instrument loop = song.instruments[1];
    loop.flags = 1;
    loop.data.assign(200, 0xF0);
    loop.loopEnd = 200;
    song.instruments.push_back(loop);
    SaveWith(song, c.driver);
    Put(song, 0, 0, ch0.Note(kC4, 1));
    Put(song, 0, 1, c.swap);
    Put(song, 0, 2, ch0.Note(kC4, 0));
    std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
    rules->Start(StreamSettings{}, LiveSettings{});
    std::vector<double> firstFrames;
    std::vector<VoiceReport> voices;
    for (int tick = 0; tick < 6; tick++) {
      ASSERT_NE(rules->Step(true), 0u) << c.what;
      firstFrames.push_back(rules->TickFrames()[0]);
      voices.push_back(rules->Voice(0));
    }
    ASSERT_GT(firstFrames[0], 0) << c.what;
    EXPECT_EQ(voices[2].instrument, c.instrument) << c.what;
    EXPECT_EQ(voices[2].active, c.active) << c.what;
    EXPECT_NEAR(firstFrames[2] / firstFrames[0], c.levels[0], 0.02) << c.what;
    EXPECT_NEAR(firstFrames[4] / firstFrames[0], c.levels[1], 0.02) << c.what;
  }
}

TEST(TrackerS3MVoices, StereoFromTheChannelSettingsAndPans) {
  struct Case {
    const char *what;
    uint8_t master, setting;
    int tablePan;  // -1 no table
    uint8_t command;
    int pan;
  };
  const Case cases[] = {
      {"a left channel", 0xB0, 0, -1, 0, 3 * 17},
      {"a right channel", 0xB0, 9, -1, 0, 12 * 17},
      {"a stored pan", 0xB0, 0, 0x25, 0, 5 * 17},
      {"a stored pan without bit 0x20 is not used", 0xB0, 9, 0x05, 0, 12 * 17},
      {"S8x", 0xB0, 0, -1, 0x8F, 255},
      {"a mono song", 0x30, 9, 0x25, 0x8F, 128},
  };
  for (const Case &c : cases) {
    S3MBuilder song = Song(1);
    song.masterVolume = c.master;
    song.channels = S3MBuilder::MakeChannels(1);
    song.channels[0] = c.setting;
    if (c.tablePan >= 0) {
      song.pans = std::array<uint8_t, 32>{};
      (*song.pans)[c.setting] = uint8_t(c.tablePan);
    }
    Put(song, 0, 0, c.command ? ch0.Note(kC4, 1).Command(Cmd('S'), c.command) : ch0.Note(kC4, 1));
    const std::vector<Tick> ticks = Play(song, 1);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].voices[0].pan, c.pan) << c.what;
  }
}

// The header's master volume sets the song's level as the peers play it:
// a full-scale point at full volume comes out at the mixer's level (9725)
// x P / 77.9, P the master volume in stereo and 8/11 of it in mono, after
// the tracker's loader has mended the byte; a file the tracker saved with
// its Gravis driver (a sample's place in the card's memory above 1) plays
// at 48 whatever the byte. The stereo flag places the left channel at 3.
TEST(TrackerS3MVoices, TheMasterVolumeSetsTheSongsLevel) {
  struct Case {
    const char *what;
    uint8_t stored;
    uint16_t sampleFormat;
    double preamp;
    bool stereo;
    uint16_t version = 0x1320;
    uint16_t gusAddress = 1;  // of the second sample; the first's is 1
    // A stereo song played the Gravis way: its voice at 3 of 16 under the
    // card's square-root law, mono at (324 + 162) / 2 of 256, and the half
    // dB the family gives back for that law.
    double panLaw = 1;
  };
  const double gravisPans = 243.0 / 256 * std::pow(10.0, 50 / 2000.0);
  const Case cases[] = {
      {"stereo 48, the tracker's default", 0xB0, 2, 48, true},
      {"mono 48", 0x30, 2, 48 * 8.0 / 11, false},
      {"0: mono 48", 0x00, 2, 48 * 8.0 / 11, false},
      {"stereo without a volume: 48", 0x80, 2, 48, true},
      {"the loudest", 0xFF, 2, 127, true},
      {"below 16: 16", 0x88, 2, 16, true},
      {"2 is mono 32", 0x02, 2, 32 * 8.0 / 11, false},
      {"18 is stereo 32", 0x12, 2, 32, true},
      {"the old format's 5 is mono 96", 0x05, 1, 96 * 8.0 / 11, false},
      {"the old format's 7 is mono 127", 0x07, 1, 127 * 8.0 / 11, false},
      {"the old format's 8 and up as they stand", 0x90, 1, 16, true},
      {"saved with the Gravis driver: 48", 0x30, 2, 48, false, 0x1320, 0x0101},
      {"saved with the Gravis driver, stereo 16: 48", 0x90, 2, 48, true, 0x1301, 0x0240, gravisPans},
      {"another tracker's places are not the Gravis'", 0x30, 2, 48 * 8.0 / 11, false, 0x3216, 0x0101},
  };
  for (const Case &c : cases) {
    S3MBuilder song = Song(1);
    song.masterVolume = c.stored;
    song.sampleFormat = c.sampleFormat;
    song.channels = S3MBuilder::MakeChannels(1);
    song.trackerVersion = c.version;
    song.instruments[0].gusAddress = 1;
    song.instruments[1].gusAddress = c.gusAddress;
    song.instruments[1].data.assign(4096, c.sampleFormat == 1 ? 0x7F : 0xFF);  // +127 either way
    Put(song, 0, 0, ch0.Note(kC4, 2));
    std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
    rules->Start(StreamSettings{}, LiveSettings{});
    ASSERT_NE(rules->Step(true), 0u);
    const double expected = 9725 * c.preamp / 77.9 * c.panLaw;
    EXPECT_NEAR(rules->TickFrames()[0], expected, expected * 0.001 + 1) << c.what;
    EXPECT_EQ(rules->Voice(0).pan, c.stereo ? 3 * 17 : 128) << c.what;
  }
}

// Header flag 8: a channel at volume 0 whose rows hold nothing for three
// rows shuts down on the third.
TEST(TrackerS3MVoices, ZeroVolumeChannelsShutDownWithFlag8) {
  for (const uint16_t flags : {uint16_t(0), uint16_t(8)}) {
    S3MBuilder song = Song(1);
    song.flags = flags;
    Put(song, 0, 0, ch0.Note(kC4, 1).Volume(0));
    const std::vector<Tick> ticks = Play(song, 5);
    const bool active[] = {true, true, true, flags == 0, flags == 0};
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(ticks[i].voices[0].active, active[i]) << "flags " << flags << ", tick " << i;
  }
}

TEST(TrackerS3MVoices, FrequencyIsTheClockOverThePeriod) {
  S3MBuilder song = Song(1);
  song.instruments[0].c4Speed = 16726;  // twice 8363: an octave up
  Put(song, 0, 0, ch0.Note(kC4, 1));
  const std::vector<Tick> ticks = Play(song, 1);
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].voices[0].period, 856);
  EXPECT_EQ(ticks[0].voices[0].frequency, 14317056 / 856);
}

// The render limit stops a pass before the tick that would cross it, with
// the state of the tick before.
TEST(TrackerS3MVoices, TheRenderLimitStopsBeforeTheTickThatCrossesIt) {
  S3MBuilder song = Song(1);
  std::unique_ptr<Rules> rules = RulesFor(song.Build().bytes);
  StreamSettings stream;
  stream.limitFrames = 882 * 3 + 10;
  const std::vector<Tick> ticks = Play(*rules, 100, stream);
  EXPECT_EQ(ticks.size(), 3u);
  EXPECT_TRUE(rules->LimitReached());
  EXPECT_EQ(rules->Position().row, 2);
  EXPECT_EQ(rules->Name(), "tracker (Scream Tracker 3.21)");
}

// ---- libxmp's player tests ----

std::string PeerTestsDir() { return std::string(QAV_CORPUS_DIR) + "/../peertests"; }

std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct PeerLine {
  int time, row, frame, chan, period, note, ins, vol;
};

// The voices of one frame as libxmp's data lists them.
struct PeerFrame {
  int time, row, frame;
  std::vector<PeerLine> voices;
};

std::vector<PeerFrame> ReadPeerData(const std::string &path) {
  std::ifstream in(path);
  std::vector<PeerFrame> frames;
  std::string text;
  while (std::getline(in, text)) {
    std::istringstream fields(text);
    PeerLine l{};
    if (!(fields >> l.time >> l.row >> l.frame >> l.chan >> l.period >> l.note >> l.ins >> l.vol)) continue;
    if (frames.empty() || frames.back().time != l.time || frames.back().row != l.row || frames.back().frame != l.frame)
      frames.push_back({l.time, l.row, l.frame, {}});
    frames.back().voices.push_back(l);
  }
  return frames;
}

// The first difference between libxmp's frames and ours, or "": each of
// its frames is matched to our tick that ends at the same millisecond
// (within 2) with the same row and tick; each voice it lists must sound in
// ours with its period within 0.6% (ours in ST3 units, four times libxmp's
// Amiga ones) and its volume within one step. A voice it lists at volume 0
// (a cut note plays on there) may be silent in ours.
std::string CompareWithPeer(const std::vector<uint8_t> &bytes, const std::vector<PeerFrame> &peer) {
  const SourceSong source = SourceOf(bytes);
  std::map<int, int> ourChannel;  // libxmp's (the file's) channel -> ours
  for (int fc = 0, n = 0; fc < 32; fc++)
    if (source.channelSettings[fc] < 16) ourChannel[fc] = n++;
  std::unique_ptr<Rules> rules = RulesFor(bytes);
  if (!rules) return "no rules";
  const std::vector<Tick> ticks = Play(*rules, 200000);
  std::vector<double> endMs;
  double frames = 0;
  for (const Tick &t : ticks) endMs.push_back((frames += t.frames) * 1000.0 / 44100);

  size_t cursor = 0;
  for (const PeerFrame &f : peer) {
    size_t at = ticks.size();
    for (size_t k = cursor; k < ticks.size() && endMs[k] <= f.time + 2; k++)
      if (std::fabs(endMs[k] - f.time) <= 2 && ticks[k].at.row == f.row && ticks[k].at.tick == f.frame) {
        at = k;
        break;
      }
    std::ostringstream where;
    where << "libxmp's frame at " << f.time << " ms (row " << f.row << ", tick " << f.frame << ")";
    if (at == ticks.size()) {
      where << ": no tick of ours there";
      if (cursor < ticks.size())
        where << " (ours next: row " << ticks[cursor].at.row << " tick " << ticks[cursor].at.tick << " ending at "
              << endMs[cursor] << " ms)";
      return where.str();
    }
    cursor = at + 1;
    for (const PeerLine &l : f.voices) {
      if (!ourChannel.count(l.chan)) return where.str() + ": a channel we do not play";
      const VoiceReport &v = ticks[at].voices[size_t(ourChannel[l.chan])];
      const double theirs = l.period / 4096.0, ours = v.period / 4.0;
      std::ostringstream what;
      what << " channel " << l.chan << ": period " << ours << " against " << theirs << ", volume " << v.volume
           << " against " << l.vol / 16.0 << (v.active ? "" : ", ours silent");
      if (l.vol == 0 && (!v.active || v.volume == 0)) continue;
      if (!v.active || std::fabs(ours - theirs) > theirs * 0.006 || std::abs(v.volume * 16 - l.vol) > 16)
        return where.str() + what.str();
    }
  }
  return "";
}

TEST(TrackerS3MPeerTests, LibxmpsFramesAgreeWithOurTicks) {
  const std::string dir = PeerTestsDir();
  std::ifstream list(dir + "/tests.tsv");
  if (!list) GTEST_SKIP() << "no peer tests at " << dir << ": libxmp's S3M cases are not compared";
  // The cases we do not match, and why: these test a reading that is not
  // Scream Tracker 3.21's.
  const std::map<std::string, std::string> known = {
      {"pattern_loop_imf.s3m", "Imago Orpheus per-channel loops (cwtv 0x2100): ST3 has one loop for the song"},
      {"pattern_loop_imf_breakjump.s3m", "Imago Orpheus per-channel loops (cwtv 0x2100)"},
      {"pattern_loop_mpt.s3m", "OpenMPT's own S3M loop reading; ST3 shares one loop counter between channels"},
      {"pattern_loop_st301.s3m", "Scream Tracker 3.01's loops (cwtv 0x1301), not 3.21's"},
      {"pattern_loop_st301_breakjump.s3m", "Scream Tracker 3.01's loops (cwtv 0x1301), not 3.21's"},
  };
  std::string line;
  int compared = 0;
  while (std::getline(list, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
    if (f.size() < 6 || f[1] != "S3M" || f[5].empty()) continue;
    const std::string module = f[4].substr(f[4].find('/') + 1), data = f[5].substr(f[5].find('/') + 1);
    const std::vector<uint8_t> bytes = ReadFile(dir + "/data/" + module);
    const std::vector<PeerFrame> frames = ReadPeerData(dir + "/data/" + data);
    ASSERT_FALSE(bytes.empty()) << module;
    ASSERT_FALSE(frames.empty()) << data;
    const std::string difference = CompareWithPeer(bytes, frames);
    compared++;
    if (known.count(module)) {
      std::printf("  %s: not matched (%s)%s%s\n", module.c_str(), known.at(module).c_str(),
                  difference.empty() ? ", yet it matches" : ": ", difference.c_str());
      continue;
    }
    EXPECT_EQ(difference, "") << module;
  }
  EXPECT_GT(compared, 0) << "tests.tsv lists no S3M case with data";
}

// ---- every file, as an S3M ----

// Every corpus file, S3M or not, through the S3M reader and the rules, for
// a bounded number of ticks, mixed in stereo with cubic interpolation:
// nothing may crash, hang or read outside its data (the sanitizer build
// checks the last).
TEST(TrackerS3MCorpus, EveryFilePlaysAsAnS3MWithoutFault) {
  const std::vector<qavtest::CorpusEntry> files = qavtest::CorpusFilesOfFormat("");
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QAV_CORPUS_DIR << ": the real-file run is not made";
  for (const qavtest::CorpusEntry &e : files) {
    const std::vector<uint8_t> bytes = ReadFile(e.Path());
    std::unique_ptr<Rules> rules = RulesFor(bytes);
    ASSERT_TRUE(rules) << e.name;
    StreamSettings stream;
    stream.channels = 2;
    LiveSettings live;
    live.interpolation = Interpolation::kCubic;
    rules->Start(stream, live);
    const size_t limit = e.format == "S3M" ? 3000 : 300;
    size_t ticks = 0;
    while (ticks < limit && rules->Step(true) != 0) {
      for (int c = 0; c < rules->Channels(); c++) {
        const VoiceReport v = rules->Voice(c);
        ASSERT_GE(v.volume, 0) << e.name;
        ASSERT_LE(v.volume, 64) << e.name;
      }
      ticks++;
    }
    const TickPosition p = rules->Position();
    EXPECT_GE(p.row, 0) << e.name;
    EXPECT_LT(p.row, 64) << e.name;
  }
}

}  // namespace
