// The pattern view: orders, rows and cells against the bytes that built
// them, in each format and under both rules, and the instruments apart
// from the samples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "qav/qav.hpp"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/MTMBuilder.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/Module669Builder.h"
#include "tests/builders/PLMBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tests/builders/XMBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Owns one module for the length of a scope. Create gets exactly one option, so the count of 1
// must follow the array if it grows. A refused module leaves m null, which tests check before use,
// and the destructor still hands that null to destroy. Copying is deleted because two copies would
// destroy the same handle.
struct Loaded {
  qav_module *m = nullptr;
  Loaded(const Bytes &bytes, const char *name, int playback) {
    const qav_option rules[] = {{QAV_SETTING_PLAYBACK, playback}};
    m = qav_module_create(bytes.data(), bytes.size(), name, rules, 1, nullptr, nullptr, nullptr);
  }
  ~Loaded() { qav_module_destroy(m); }
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
};

// One cell and what both readings of it must give: the fields through qav_module_pattern_cell and
// the text through qav_module_format_cell. The param counts only when effect is 0 or more.
struct ExpectedCell {
  int pattern, row, channel;
  qav_cell cell;  // note, instrument, volume, effect, param
  const char *text;
};

// An order that names no pattern is expected as -1. The vectors' sizes matter too: ExpectLayout
// takes the first index past each as one the module must refuse.
struct FormatCase {
  const char *name;
  Bytes bytes;
  std::vector<int> orderPatterns;  // qav_module_order_pattern for each order
  std::vector<int> rows;           // qav_module_pattern_rows for each pattern
  std::vector<ExpectedCell> cells;
  bool classicPlays = true;        // the classic rules only describe an XM
};

// Cell takes pattern, row, channel, period, instrument, effect and param. Period 428 is note 25,
// so 1712, four times as long, lies two octaves lower at note 1. Orders name patterns 0 and 1,
// which makes two patterns in the file.
Bytes ModFixture() {
  modbuilder::ModBuilder mod;
  mod.Signature("M.K.", 4).Orders({1, 0, 1});
  mod.Sample(1).Data(examplesongs::Saw(32));
  mod.Cell(0, 0, 0, 428, 1, 0xA, 0x0F);  // C-2, the reference pitch
  mod.Cell(0, 1, 3, 430, 2, 0x0, 0x00);  // off the table: the nearest note; 000 is no effect
  mod.Cell(1, 63, 1, 57, 31, 0x0, 0x37); // octave 4, halved; arpeggio 037 is an effect
  mod.Cell(1, 2, 2, 1712, 0, 0xF, 0x06); // octave 0, doubled
  return mod.Build();
}

// With file channel 1 off, events on file channels 2 and 3 are expected on song channels 1 and 2.
// Orders 254 and 255 stay in the list but name no pattern. A note byte holds the octave above the
// semitone: 0x40 gives 4 * 12 + 0 + 1 = 49, and 0x9B gives 9 * 12 + 11 + 1 = 120.
Bytes S3MFixture() {
  S3MBuilder s3m;
  s3m.channels = S3MBuilder::MakeChannels(4);
  s3m.channels[1] = 0xFF;  // file channel 1 off: file channel 2 is the song's channel 1
  s3m.orders = {0, 254, 1, 255};
  s3m.instruments.push_back(S3MBuilder::Instrument{"one", examplesongs::Saw(32), {}, 0, 0, 64, 0, 8363, 1, 0, {}});
  S3MBuilder::Pattern first, second;
  first.rows.resize(64);
  first.rows[0] = {S3MBuilder::Event(0).Note(0x40, 1).Volume(40).Command(1, 0x0F),
                   S3MBuilder::Event(2).Note(0xFE, 0).Command(20, 0x80)};
  first.rows[63] = {S3MBuilder::Event(3).Volume(0)};
  // Only five rows are given, yet the case expects 64 from qav_module_pattern_rows, as for a full
  // pattern.
  second.rows.resize(5);
  second.rows[4] = {S3MBuilder::Event(0).Note(0x9B, 12)};
  s3m.patterns = {first, second};
  return s3m.Build().bytes;
}

// The effect byte splits into command and param: 0x23 is effect 2 with param 3, and 0xFF is no
// effect at all. VolumeOnly leaves note and instrument empty, so a cell with a volume alone is
// covered too.
Bytes Fixture669() {
  Module669Builder b;
  b.SetOrders({0, 1});
  b.samples.push_back({"one", examplesongs::Saw(32)});
  b.patterns.resize(2);
  b.patterns[0].At(0, 0) = Module669Builder::Note(24, 1, 15, 0x23);
  b.patterns[0].At(1, 7) = Module669Builder::VolumeOnly(8);
  b.patterns[1].At(63, 3) = Module669Builder::Note(0, 64, 0, 0xFF);
  return b.Build().bytes;
}

Bytes MTMFixture() {
  MTMBuilder b;
  b.samples.push_back({"one", examplesongs::Saw(32)});
  b.tracks.resize(2);
  b.tracks[0][0] = MTMBuilder::Cell(24, 1, 0xC, 0x30);
  b.tracks[1][9] = MTMBuilder::Cell(12, 63, 0x0, 0x00);
  // Tracks are numbered from 1 here and 0 is the empty track. So track 2 is heard on channel 2 of
  // pattern 0 and on channel 3 of pattern 1, and the same cell is expected in both places.
  b.patterns = {{1, 0, 2}, {0, 0, 0, 2}};
  b.orders[0] = 1;
  b.orders[1] = 0;
  // This is the index of the last order, not a count: 1 makes two orders.
  b.lastOrder = 1;
  return b.Build().bytes;
}

// The first pattern packs its four cells row by row, each as a flag byte and then only the fields
// present: five after 0x9F, two after 0x85 and 0x98, none after 0x80. The second has no cell data
// but must still show its 16 rows. One instrument holds two samples and the other none, so the two
// numberings cannot be confused.
Bytes XMFixture() {
  XMBuilder xm;
  xm.channels = 2;
  xm.songLength = 2;
  xm.orders[0] = 0;
  xm.orders[1] = 1;
  // Row 0: C-4 instrument 1 level 0x40 (stored 0x50) effect A0F; key-off
  // with a volume slide down. Row 1: a vibrato effect 4 alone; nothing.
  xm.patterns = {XMBuilder::Pattern{2,
                                    {0x9F, 49, 1, 0x50, 0x0A, 0x0F, 0x85, 97, 0x62, 0x98, 0x04, 0x21, 0x80},
                                    {}},
                 XMBuilder::Pattern{16, {}, {}}};
  XMBuilder::Instrument lead;
  lead.name = "lead";
  lead.samples = {XMBuilder::Sample{"attack", examplesongs::Saw(16), {}},
                  XMBuilder::Sample{"body", examplesongs::Square(16), {}}};
  XMBuilder::Instrument empty;
  empty.name = "empty";
  xm.instruments = {lead, empty};
  return xm.Build().bytes;
}

// Both orders place the one 16-row pattern. It is two channels wide in a song of eight, so a query
// for channel 6 is inside the song but outside the pattern, and must give an empty cell, not an
// error. Volume 0xFF means none.
Bytes PLMFixture() {
  PLMBuilder b;
  b.channels = 8;
  b.patterns.emplace_back(16, 2);
  b.patterns[0].Set(0, 0, {0x40, 1, 32, 0x0A, 0x06}).Set(15, 1, {0x00, 0, 0xFF, 0x0B, 0x01});
  b.orders = {{0, 0, 0}, {16, 4, 0}};
  b.samples.push_back(PLMBuilder::Sample{"one", examplesongs::Saw(32), {}});
  return b.Build().bytes;
}

// Notes count semitones from 1 at C-0, with 0 for no note, so 25 is C-2 and 49 is C-4. Text
// follows each format's own style: volume 40 prints as 40 in an S3M, while 32 prints as 20 in a
// PLM.
std::vector<FormatCase> Cases() {
  // Marks a missing volume, effect or order pattern. It cannot be 0, since volume 0 and effect 0
  // are real values: the S3M cell at row 63 sets volume 0 and the MOD has an arpeggio 0. A missing
  // instrument is 0 instead.
  const int none = -1;
  return {
      {"SONG.MOD", ModFixture(), {1, 0, 1}, {64, 64}, {
           {0, 0, 0, {25, 1, none, 0xA, 0x0F}, "C-2 01 A0F"},
           {0, 1, 3, {25, 2, none, none, 0}, "C-2 02 000"},
           {1, 63, 1, {60, 31, none, 0x0, 0x37}, "B-4 1F 037"},
           {1, 2, 2, {1, 0, none, 0xF, 0x06}, "C-0 00 F06"},
           {1, 0, 0, {0, 0, none, none, 0}, "--- 00 000"},
       }},
      {"SONG.S3M", S3MFixture(), {0, none, 1, none}, {64, 64}, {
           {0, 0, 0, {49, 1, 40, 1, 0x0F}, "C-4 01 40 A0F"},
           {0, 0, 1, {QAV_NOTE_CUT, 0, none, 20, 0x80}, "^^^ .. .. T80"},
           {0, 63, 2, {0, 0, 0, none, 0}, "... .. 00 ..."},
           {1, 4, 0, {120, 12, none, none, 0}, "B-9 12 .. ..."},
       }},
      {"SONG.669", Fixture669(), {0, 1}, {64, 64}, {
           {0, 0, 0, {25, 1, 15, 2, 3}, "C-2 01 F C3"},
           {0, 1, 7, {0, 0, 8, none, 0}, "... .. 8 .."},
           {1, 63, 3, {1, 64, 0, none, 0}, "C-0 64 0 .."},
           {1, 5, 5, {0, 0, none, none, 0}, "... .. . .."},
       }},
      {"SONG.MTM", MTMFixture(), {1, 0}, {64, 64}, {
           {0, 0, 0, {25, 1, none, 0xC, 0x30}, "C-2 01 C30"},
           {0, 0, 1, {0, 0, none, none, 0}, "--- 00 000"},
           {0, 9, 2, {13, 63, none, none, 0}, "C-1 3F 000"},
           {1, 9, 3, {13, 63, none, none, 0}, "C-1 3F 000"},
       }},
      {"SONG.XM", XMFixture(), {0, 1}, {2, 16}, {
           {0, 0, 0, {49, 1, 0x50, 0xA, 0x0F}, "C-4 01 40 A0F"},
           {0, 0, 1, {QAV_NOTE_OFF, 0, 0x62, none, 0}, "=== .. -2 ..."},
           {0, 1, 0, {0, 0, none, 4, 0x21}, "--- .. .. 421"},
           {0, 1, 1, {0, 0, none, none, 0}, "--- .. .. ..."},
       }, false},
      {"SONG.PLM", PLMFixture(), {0, 0}, {16}, {
           {0, 0, 0, {49, 1, 32, 0x0A, 0x06}, "C-4 01 20 0A06"},
           {0, 15, 1, {0, 0, none, 0x0B, 0x01}, "... .. .. 0B01"},
           {0, 3, 6, {0, 0, none, none, 0}, "... .. .. ...."},  // past the pattern's two channels
       }},
  };
}

// Checks sizes and limits first, then each listed cell. An ASSERT here leaves only this function,
// so the caller goes on to its next case.
void ExpectLayout(const FormatCase &c, qav_module *m) {
  if (std::string(c.name) != "SONG.PLM") {  // a PLM's order count is its grid's one
    ASSERT_EQ(qav_module_orders(m), int(c.orderPatterns.size()));
  }
  for (size_t order = 0; order < c.orderPatterns.size(); order++)
    EXPECT_EQ(qav_module_order_pattern(m, int(order)), c.orderPatterns[order]) << "order " << order;
  // Order -1 and the first order past the end must give the outside value.
  EXPECT_EQ(qav_module_order_pattern(m, -1), QAV_ORDER_OUTSIDE);
  EXPECT_EQ(qav_module_order_pattern(m, int(c.orderPatterns.size())), QAV_ORDER_OUTSIDE);
  for (size_t p = 0; p < c.rows.size(); p++) EXPECT_EQ(qav_module_pattern_rows(m, int(p)), c.rows[p]) << "pattern " << p;
  EXPECT_EQ(qav_module_pattern_rows(m, int(c.rows.size())), 0);
  EXPECT_EQ(qav_module_pattern_rows(m, -1), 0);
  for (const ExpectedCell &e : c.cells) {
    SCOPED_TRACE("pattern " + std::to_string(e.pattern) + " row " + std::to_string(e.row) + " channel " +
                 std::to_string(e.channel));
    qav_cell got{};
    ASSERT_EQ(qav_module_pattern_cell(m, e.pattern, e.row, e.channel, &got), QAV_OK);
    EXPECT_EQ(got.note, e.cell.note);
    EXPECT_EQ(got.instrument, e.cell.instrument);
    EXPECT_EQ(got.volume, e.cell.volume);
    EXPECT_EQ(got.effect, e.cell.effect);
    if (e.cell.effect >= 0) {
      EXPECT_EQ(got.param, e.cell.param);
    }
    // Wide enough for the longest expected text, 14 characters, so the length and the string are
    // compared without any cut.
    char text[32];
    EXPECT_EQ(qav_module_format_cell(m, e.pattern, e.row, e.channel, text, sizeof text), std::strlen(e.text));
    EXPECT_STREQ(text, e.text);
  }
}

// The same expectations serve both rules, because the rules decide how a module plays and not what
// its cells hold.
TEST(PatternView, CellsReadAsTheBytesThatBuiltThemUnderBothRules) {
  for (const FormatCase &c : Cases())
    for (int playback : {QAV_PLAYBACK_CLASSIC, QAV_PLAYBACK_TRACKER}) {
      if (playback == QAV_PLAYBACK_CLASSIC && !c.classicPlays) continue;
      SCOPED_TRACE(std::string(c.name) + (playback ? " tracker" : " classic"));
      Loaded song(c.bytes, c.name, playback);
      ASSERT_NE(song.m, nullptr);
      ExpectLayout(c, song.m);
    }
}

// Each row of the table breaks one index and keeps the other two valid. The MOD has 2 patterns of
// 64 rows and 4 channels, so 2, 64 and 4 are the first values past the end.
TEST(PatternView, QueriesOutsideTheSongAreRefused) {
  Loaded song(ModFixture(), "SONG.MOD", QAV_PLAYBACK_CLASSIC);
  qav_cell cell{};
  const struct {
    int pattern, row, channel;
  } outside[] = {{-1, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 64, 0}, {0, 0, -1}, {0, 0, 4}};
  for (const auto &o : outside) {
    EXPECT_EQ(qav_module_pattern_cell(song.m, o.pattern, o.row, o.channel, &cell), QAV_ERROR_ARGUMENT);
    // Filled beforehand, so the empty string below proves that a refused call still writes the
    // terminator.
    char text[8] = "x";
    EXPECT_EQ(qav_module_format_cell(song.m, o.pattern, o.row, o.channel, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");
  }
  EXPECT_EQ(qav_module_pattern_cell(song.m, 0, 0, 0, nullptr), QAV_ERROR_ARGUMENT);
  EXPECT_EQ(qav_module_pattern_cell(nullptr, 0, 0, 0, &cell), QAV_ERROR_ARGUMENT);
  EXPECT_EQ(qav_module_order_pattern(nullptr, 0), QAV_ORDER_OUTSIDE);
  EXPECT_EQ(qav_module_pattern_rows(nullptr, 0), 0);
}

TEST(PatternView, TextIsCutToTheBufferAndReportsItsFullLength) {
  Loaded song(ModFixture(), "SONG.MOD", QAV_PLAYBACK_CLASSIC);
  // Room for four characters and the terminator. The call still reports 10, the length of "C-2 01
  // A0F", so a caller can tell that text was cut.
  char text[5] = "xxxx";
  EXPECT_EQ(qav_module_format_cell(song.m, 0, 0, 0, text, sizeof text), 10u);
  EXPECT_STREQ(text, "C-2 ");
  // With no buffer and size 0 the call only measures.
  EXPECT_EQ(qav_module_format_cell(song.m, 0, 0, 0, nullptr, 0), 10u);
}

TEST(PatternView, TheCppHandleReadsTheSameCells) {
  const Bytes bytes = XMFixture();
  // Tracker rules are needed here, since the classic ones refuse to play an XM.
  qav::Module xm = qav::Module::Create(bytes.data(), bytes.size(), "SONG.XM", {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}});
  ASSERT_TRUE(xm);
  EXPECT_EQ(xm.OrderPattern(1), 1);
  EXPECT_EQ(xm.PatternRows(1), 16);
  EXPECT_EQ(xm.Cell(0, 0, 0).note, 49);
  EXPECT_EQ(xm.Cell(0, 2, 0).volume, -1);  // outside: an empty cell
  EXPECT_EQ(xm.CellText(0, 0, 1), "=== .. -2 ...");
  EXPECT_EQ(xm.CellText(5, 0, 0), "");
  EXPECT_EQ(xm.InstrumentName(1), "lead");
  EXPECT_EQ(xm.Instruments(), 2);
}

// Both numberings start at 1 and run separately: "attack" and "body" are samples 1 and 2 though
// they share instrument 1, and "empty" adds an instrument but no sample. Numbers outside the range
// give an empty string rather than null, since a null would fail EXPECT_STREQ.
TEST(Instruments, AnXMNamesItsInstrumentsAndItsSamplesApart) {
  Loaded xm(XMFixture(), "SONG.XM", QAV_PLAYBACK_TRACKER);
  ASSERT_NE(xm.m, nullptr);
  EXPECT_EQ(qav_module_instruments(xm.m), 2);
  EXPECT_STREQ(qav_module_instrument_name(xm.m, 1), "lead");
  EXPECT_STREQ(qav_module_instrument_name(xm.m, 2), "empty");
  EXPECT_STREQ(qav_module_instrument_name(xm.m, 3), "");
  EXPECT_STREQ(qav_module_instrument_name(xm.m, 0), "");
  EXPECT_EQ(qav_module_samples(xm.m), 2);
  EXPECT_STREQ(qav_module_sample_name(xm.m, 1), "attack");
  EXPECT_STREQ(qav_module_sample_name(xm.m, 2), "body");
}

TEST(Instruments, FormatsWithoutInstrumentsHaveNone) {
  for (const FormatCase &c : Cases()) {
    // Skips the XM, the one case with instruments. The flag really tells which rules play the
    // file, so a new case with instruments that the classic rules do play would need another test
    // here.
    if (!c.classicPlays) continue;
    for (int playback : {QAV_PLAYBACK_CLASSIC, QAV_PLAYBACK_TRACKER}) {
      Loaded song(c.bytes, c.name, playback);
      EXPECT_EQ(qav_module_instruments(song.m), 0) << c.name;
      EXPECT_STREQ(qav_module_instrument_name(song.m, 1), "") << c.name;
    }
  }
  EXPECT_EQ(qav_module_instruments(nullptr), 0);
}

}  // namespace
