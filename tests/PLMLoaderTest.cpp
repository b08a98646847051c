// PLM loader: header, the three tables, sample records and data, the song
// length, the placement of order entries into the one song-long pattern, the
// console lines of a load and a render through the program, on files built
// in code.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/builders/ExampleSongs.h"
#include "tests/builders/PLMBuilder.h"
#include "tests/LoaderHarness.h"
#include "tests/ScratchDir.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"

namespace {

using FileCell = PLMBuilder::Cell;
using Entry = PLMBuilder::Entry;
using Pattern = PLMBuilder::Pattern;
using Sample = PLMBuilder::Sample;

// Compares the data byte even when no effect is set, so a leftover value under an empty effect
// counts as a difference. The overlap tests rely on that.
bool SameCell(const _QAVNote &a, const _QAVNote &b) {
  return a.note == b.note && a.sample == b.sample && a.volume == b.volume && a.effect == b.effect &&
         a.data == b.data;
}

// Puts the numbers in the same order as the initialisers in the expected tables, so a failure
// message can be held against a table row directly.
std::string Describe(const _QAVNote &n) {
  return "{" + std::to_string(n.note) + ", " + std::to_string(n.sample) + ", " + std::to_string(n.volume) +
         ", " + std::to_string(n.effect) + ", " + std::to_string(n.data) + "}";
}

// The placement the way a reader of the format would write it: every entry
// in table order, every cell read into one buffer that keeps its bytes where
// the file ends, every cell inside the grid written and listed at once.
struct ReferenceSong {
  // Stays at 1 or more even when the file has no channels and tracks is empty, which is why the
  // grid comparison treats that case apart.
  unsigned numRows = 0;
  std::vector<std::vector<_QAVNote>> tracks;
  std::string placementLines;

  // Works in two passes: the first finds the song length so the grid can be sized, the second
  // writes cells and lines. The buffers start as zeros, so whatever a short file cannot supply
  // reads as zero until a first successful read fills them.
  explicit ReferenceSong(const std::vector<uint8_t> &bytes) {
    ByteReader file(bytes);
    uint8_t header[98] = {};
    file.read(header, 98);
    // The order table starts at the offset held in byte 4 of the header, not necessarily right
    // behind the 98 bytes just read.
    file.seek(header[4]);
    const unsigned channels = header[54], numPatterns = header[93];
    // The entry count is 16 bits, low byte first: bytes 0x02 0x01 give 258 entries.
    const unsigned numEntries = header[94] | header[95] << 8;
    // An order entry takes four bytes: the row as a 16-bit value, then the channel, then the
    // pattern index. A pattern offset is a 32-bit value. The two tables follow each other, so they
    // must be read in this order.
    std::vector<uint8_t> orders(4 * numEntries), offsets(4 * numPatterns);
    file.read(orders.data(), orders.size());
    file.read(offsets.data(), offsets.size());
    // An index beyond the offset table gives 0, the same as a pattern that is not stored, so both
    // cases are skipped by one test below.
    auto offsetOf = [&](unsigned q) {
      return q < numPatterns ? LoadU32LE(&offsets[4 * q]) : 0u;
    };

    // The length is the larger of the highest entry row and the furthest pattern end. A 16-row
    // pattern at row 64 gives 80, while an entry at row 100 whose pattern is not stored still
    // gives 100.
    unsigned rows = 0;
    // Declared outside the loop on purpose: when a pattern header lies past the end of the file,
    // the row count of the header read before it stays in force.
    uint8_t lengthHeader[32] = {};
    for (unsigned k = 0; k < numEntries; k++) rows = std::max(rows, unsigned(LoadU16LE(&orders[4 * k])));
    for (unsigned k = 0; k < numEntries; k++) {
      if (offsetOf(orders[4 * k + 3]) == 0) continue;
      file.seek(offsetOf(orders[4 * k + 3]));
      file.read(lengthHeader, 32);
      rows = std::max(rows, LoadU16LE(&orders[4 * k]) + unsigned(lengthHeader[4]));
    }
    // The upper cap comes before the lower bound, so a pattern of 64 rows at row 65500 gives 65535
    // instead of 65564, and a song without entries still gets one row.
    numRows = std::max(1u, std::min(rows, 65535u));
    tracks.assign(channels, std::vector<_QAVNote>(numRows));

    // Both buffers outlive the entry loop, so a read past the end repeats the last header or cell,
    // even one left by an earlier entry. Clearing them per entry would change the result for
    // truncated files.
    uint8_t patternHeader[32] = {}, cell[5] = {};
    for (unsigned k = 0; k < numEntries; k++) {
      const uint8_t *e = &orders[4 * k];
      const unsigned x = LoadU16LE(e), y = e[2], q = e[3];
      // The line is added before the offset is tested, so an entry whose pattern is not stored is
      // still listed, without effects.
      placementLines += "Order[" + std::to_string(k) + "] (" + std::to_string(x) + "," + std::to_string(y) +
                        ") " + std::to_string(q) + "\n";
      if (offsetOf(q) == 0) continue;
      file.seek(offsetOf(q));
      file.read(patternHeader, 32);
      // Header byte 4 is the number of rows and byte 5 the number of channels. Cells are stored
      // row by row, so the channel loop must be the inner one.
      for (unsigned l = 0; l < patternHeader[4]; l++)
        for (unsigned b = 0; b < patternHeader[5]; b++) {
          // The read comes before the bounds test because a dropped cell still takes up its five
          // bytes; skipping it first would shift all later cells of the pattern.
          file.read(cell, 5);
          if (y + b >= channels || x + l >= numRows) continue;
          _QAVNote &n = tracks[y + b][x + l];
          // The high nibble counts twelves and the low nibble is added to it, with notes starting
          // at 1. 0x25 gives 2 * 12 + 5 + 1 = 30 and 0xAB gives 132, the highest note kept; 0xB1
          // would be 134 and becomes no note, as does a zero byte.
          const unsigned note = (cell[0] >> 4) * 12u + (cell[0] & 15) + 1;
          n.note = cell[0] == 0 || note > 132 ? 255 : uint16_t(note);
          n.sample = cell[1];
          // Effects 0 and 13 both count as no effect. The cell's data byte is then ignored, so the
          // data of an earlier cell at this place survives.
          if (cell[3] != 0 && cell[3] != 13) {
            n.effect = cell[3];
            n.data = cell[4];
            char line[32];
            // The effect is printed in hex and its data in decimal: 0x0C with 0x20 becomes "Effect
            // C 32". The longest line, "Effect FF 255", fits the buffer easily.
            std::snprintf(line, sizeof line, "Effect %X %i\n", unsigned(cell[3]), int(cell[4]));
            placementLines += line;
          } else {
            // Unlike volume and data, the effect is overwritten even when the new cell has none.
            n.effect = 255;
          }
          // 0xFF stands for no volume and leaves the earlier one in place; 0 is a real volume and
          // is written.
          if (cell[2] != 0xFF) n.volume = cell[2];
        }
    }
  }
};

// Keeps the size of the loaded bytes next to the results of the base fixture, so the shape check
// can relate the sample data to the file it came from. Tests call Load first, then the shape
// check, then look at single cells.
class PLMLoad : public LoaderTest<LoaderPLM> {
 protected:
  // Set by Load and used as the upper limit for the sample bytes; bytes loaded through the base
  // class directly would leave it out of date.
  size_t fileSize = 0;

  // Hides the base version so that the size is recorded before the bytes are passed on.
  void Load(const std::vector<uint8_t> &bytes) {
    fileSize = bytes.size();
    LoaderTest::Load(bytes);
  }

  // A cell of the song's one pattern.
  const _QAVNote &At(size_t track, size_t row) const { return Cell(0, track, row); }
  // Returns 0 for a song without channels, as there is no track to ask. Otherwise the first track
  // answers for the rest, whose equal length the shape check asserts.
  unsigned Rows() const {
    const std::vector<_QAVTrack> &tracks = transfer.patterns.at(0).tracks;
    return tracks.empty() ? 0 : tracks[0].numRows;
  }
  // The console from the first placement line on.
  std::string PlacementLines() const {
    // A load without entries prints no such line and gives an empty string, which matches the
    // empty text the reference builds for it.
    const size_t first = console.find("Order[");
    return first == std::string::npos ? "" : console.substr(first);
  }

  // What every load must hand the player, however damaged the file.
  void ExpectConsistentShape() const {
    // The song plays as one order that points at pattern 0, because the whole order table has
    // already been flattened into that pattern.
    EXPECT_EQ(song.numPatterns, 1);
    EXPECT_EQ(song.numOrders, 1);
    EXPECT_EQ(song.orders[0], 0);
    // An assertion here, since the next line indexes the vector. It ends this function but not the
    // calling test, so loops over many files ask for fatal failures themselves.
    ASSERT_EQ(transfer.patterns.size(), 1u);
    const _QAVPattern &grid = transfer.patterns[0];
    ASSERT_EQ(grid.tracks.size(), song.numChannels);
    for (const _QAVTrack &t : grid.tracks) {
      ASSERT_GE(t.numRows, 1);
      ASSERT_EQ(t.numRows, grid.tracks[0].numRows);
      ASSERT_EQ(t.notes.size(), t.numRows);
      // A note outside the playable range must already have been turned into the empty marker by
      // the load.
      for (const _QAVNote &n : t.notes)
        ASSERT_TRUE((n.note >= 1 && n.note <= kMaxNote) || n.note == kNoNote) << "note " << n.note;
    }
    // The sample count of the song includes samples that ended up without data, so their records
    // must be present in the list too.
    ASSERT_EQ(transfer.samples.size(), song.numSamples);
    uint64_t sampleBytes = 0;
    for (const _QAVSample &s : transfer.samples) {
      EXPECT_EQ(s.length, s.data.size());
      EXPECT_EQ(s.bits, 8);
      sampleBytes += s.length;
    }
    // Holds even when several offsets name one record: the sum over all samples is limited, not
    // just the length of each one.
    EXPECT_LE(sampleBytes, fileSize);
  }

  // The grid and placement lines agree with placing every entry in order.
  void ExpectSameAsPlacingInOrder(const std::vector<uint8_t> &bytes) const {
    // Built from the same bytes as the load, including any cut, so the two must also agree on what
    // missing bytes turn into.
    const ReferenceSong reference(bytes);
    ASSERT_EQ(transfer.patterns.at(0).tracks.size(), reference.tracks.size());
    // Without tracks Rows() gives 0 while the reference still counts at least one row, so
    // comparing them would fail for no reason.
    if (!reference.tracks.empty()) {
      ASSERT_EQ(Rows(), reference.numRows);
    }
    for (size_t c = 0; c < reference.tracks.size(); c++)
      for (size_t r = 0; r < reference.numRows; r++)
        ASSERT_TRUE(SameCell(At(c, r), reference.tracks[c][r]))
            << "track " << c << " row " << r << ": " << Describe(At(c, r)) << " instead of "
            << Describe(reference.tracks[c][r]);
    // Compared as one text, so the order of the lines and the place of each effect behind its
    // entry matter as well.
    EXPECT_EQ(PlacementLines(), reference.placementLines);
  }
};

// Every cell of a pattern of the given size set to `cell`.
Pattern Filled(uint8_t rows, uint8_t channels, FileCell cell) {
  Pattern p(rows, channels);
  for (unsigned r = 0; r < rows; r++)
    for (unsigned c = 0; c < channels; c++) p.Set(r, c, cell);
  return p;
}

// Follows one small song through the whole console output. The exact text fixes the sequence of
// the steps, the hex sample lengths and the effects listed under their entries.
TEST_F(PLMLoad, SmallLoadPrintsEveryLineAndFillsTheSong) {
  PLMBuilder b;
  b.name = "Small load";
  b.channels = 4;
  b.speed = 3;
  b.tempo = 140;
  Sample lead;
  lead.name = "lead";
  lead.data = {0x00, 0x80, 0xFF, 0x7F, 0x10};
  Sample gap;
  gap.name = "gap";
  // A length of 0x030C030C marks a sample without data; the console still prints the stored
  // number, in hex.
  gap.length = 0x030C030C;
  b.samples = {lead, gap};
  // The second cell has effect 13, so it adds no effect line to the expected output.
  b.patterns = {Pattern(2, 2).Set(0, 0, {0x40, 1, 0xFF, 0x0F, 0x03}).Set(1, 1, {0x25, 2, 0x20, 0x0D, 0x05}),
                Pattern(1, 1).Set(0, 0, {0x10, 1, 0x30, 0x04, 0x12})};
  // Entries are row, channel, pattern. The stored patterns end at row 2, so the last entry alone
  // stretches the song, to 5 rows.
  b.orders = {{0, 0, 0}, {1, 3, 1}, {1, 3, 1}, {5, 0, 7}};

  Load(b.Build().bytes);

  // The repeated entry lists its effect again; pattern 7 is not stored.
  EXPECT_EQ(console,
            "Reading data...\n"
            "Reading orders...\n"
            "Reading pattern offsets...\n"
            "Reading sample offsets...\n"
            "Reading sample data for 2 samples...\n"
            "Sample name: 'lead' Length: 5\n"
            "Sample name: 'gap' Length: 30C030C\n"
            "Last order 5, last index 7\n"
            "Order[0] (0,0) 0\n"
            "Effect F 3\n"
            "Order[1] (1,3) 1\n"
            "Effect 4 18\n"
            "Order[2] (1,3) 1\n"
            "Effect 4 18\n"
            "Order[3] (5,0) 7\n");
  EXPECT_EQ(song.name, "Small load");
  EXPECT_EQ(song.numChannels, 4);
  EXPECT_EQ(song.numSamples, 2);
  EXPECT_EQ(song.initialSpeed, 3);
  EXPECT_EQ(song.initialTempo, 140);
  ExpectConsistentShape();
  EXPECT_EQ(Rows(), 5u);  // M, the row of the last entry, is the larger
  EXPECT_EQ(At(0, 0).note, 49);
  EXPECT_EQ(At(0, 0).effect, 15);
  EXPECT_EQ(At(1, 1).volume, 0x20);
  // Pattern 1 was placed at channel 3, so its only cell lands on track 3: 0x10 gives 1 * 12 + 0 +
  // 1 = 13.
  EXPECT_EQ(At(3, 1).note, 13);
  EXPECT_TRUE(IsEmptyCell(At(3, 0)));
  EXPECT_TRUE(IsEmptyCell(At(0, 4)));
}

TEST_F(PLMLoad, CellBytesDecodeOverAnEarlierCell) {
  // Pattern 0 lays down a cell with volume 40 and data 0x77; pattern 1's
  // cell goes over it, so what it leaves alone shows.
  const FileCell under = {0x30, 2, 40, 0x01, 0x77};
  // Each case gives the later cell, the merged result and the effect line it should add. A volume
  // of 40 or data of 0x77 in the result comes from the cell underneath.
  struct Case {
    FileCell cell;
    uint16_t note;
    uint8_t sample, volume, effect, data;
    const char *line;
  } cases[] = {
      {{0x25, 3, 0xFF, 0x04, 0x12}, 30, 3, 40, 4, 0x12, "Effect 4 18\n"},
      {{0x00, 0, 0x20, 0x0D, 0x05}, kNoNote, 0, 32, kNoEffect, 0x77, ""},
      {{0x10, 1, 0x00, 0x00, 0x09}, 13, 1, 0, kNoEffect, 0x77, ""},  // volume 0 is a volume
      {{0x40, 1, 64, 0x0C, 0x20}, 49, 1, 64, 12, 0x20, "Effect C 32\n"},
      {{0x01, 1, 0xFF, 0x0E, 0xD3}, 2, 1, 40, 14, 0xD3, "Effect E 211\n"},
      {{0xAB, 1, 0xFF, 0x00, 0x00}, 132, 1, 40, kNoEffect, 0x77, ""},      // the top of the table
      {{0xB1, 1, 0xFF, 0x00, 0x00}, kNoNote, 1, 40, kNoEffect, 0x77, ""},  // 134: past it
      {{0xFF, 9, 0xFF, 0xFF, 0x00}, kNoNote, 9, 40, 0xFF, 0x00, "Effect FF 0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Describe(_QAVNote{c.note, c.sample, c.volume, c.effect, c.data}));
    PLMBuilder b;
    b.channels = 1;
    b.patterns = {Pattern(1, 1).Set(0, 0, under), Pattern(1, 1).Set(0, 0, c.cell)};
    b.orders = {{0, 0, 0}, {0, 0, 1}};
    Load(b.Build().bytes);
    const _QAVNote &n = At(0, 0);
    EXPECT_EQ(n.note, c.note);
    EXPECT_EQ(n.sample, c.sample);
    EXPECT_EQ(n.volume, c.volume);
    EXPECT_EQ(n.effect, c.effect);
    EXPECT_EQ(n.data, c.data);
    // The first effect line belongs to the lower cell, whose data 0x77 prints as 119; what the
    // case's own cell adds comes last.
    EXPECT_EQ(PlacementLines(), std::string("Order[0] (0,0) 0\nEffect 1 119\nOrder[1] (0,0) 1\n") + c.line);
  }
}

TEST_F(PLMLoad, IdenticalEntriesInARowListTheirEffectsEveryTime) {
  // Pattern 0 lists one effect (F 3) of its two cells; pattern 1 is not
  // stored, so its entries list nothing however often they come.
  PLMBuilder b;
  b.channels = 2;
  b.patterns = {Pattern(1, 2).Set(0, 0, {0x40, 1, 0xFF, 0x0F, 0x03}).Set(0, 1, {0x41, 2, 0x20, 0x0D, 0x05}),
                Pattern(1, 1)};
  // The entries at row 1 then place nothing but still print their order lines.
  b.patterns[1].stored = false;
  b.orders = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 1}, {1, 0, 1}};
  const std::vector<uint8_t> bytes = b.Build().bytes;

  Load(bytes);

  EXPECT_EQ(PlacementLines(),
            "Order[0] (0,0) 0\nEffect F 3\n"
            "Order[1] (0,0) 0\nEffect F 3\n"
            "Order[2] (0,0) 0\nEffect F 3\n"
            "Order[3] (1,0) 1\n"
            "Order[4] (1,0) 1\n");
  EXPECT_TRUE(SameCell(At(0, 0), {49, 1, kNoVolume, 15, 3}));
  // The file holds data 5 for this cell, but effect 13 drops it, and no earlier cell had set any,
  // so 0 remains.
  EXPECT_TRUE(SameCell(At(1, 0), {50, 2, 0x20, kNoEffect, 0}));
  ExpectSameAsPlacingInOrder(bytes);
}

// The printed pair starts as row 0, index 0 and changes for a strictly higher row. That is why
// entries at row 0 leave the index at 0 whatever pattern they name, and why the first of two equal
// rows wins. Rows are counted separately: in the tie case the second entry reaches 10 + 64 = 74.
TEST_F(PLMLoad, LastOrderLineAndSongLength) {
  // Patterns: 0 has 64 rows, 1 has 16, 2 has 200 but no stored data.
  struct Case {
    const char *what;
    std::vector<Entry> orders;
    const char *line;
    unsigned rows;
  } cases[] = {
      {"no entries", {}, "Last order 0, last index 0\n", 1},
      {"M 0 and no stored pattern: one empty row", {{0, 0, 2}, {0, 1, 9}}, "Last order 0, last index 0\n", 1},
      {"M 0, a pattern at row 0", {{0, 0, 1}}, "Last order 0, last index 0\n", 16},
      {"ties keep the earliest entry", {{10, 0, 1}, {10, 0, 0}, {4, 0, 0}}, "Last order 10, last index 1\n", 74},
      {"the last pattern placed reaches past M", {{0, 0, 0}, {64, 0, 1}}, "Last order 64, last index 1\n", 80},
      {"entries naming no stored pattern add no rows", {{100, 0, 2}, {20, 1, 5}}, "Last order 100, last index 2\n", 100},
      {"capped at 65535 rows", {{65500, 0, 0}}, "Last order 65500, last index 0\n", 65535},
      {"M itself at the cap", {{3, 0, 0}, {65535, 0, 1}}, "Last order 65535, last index 1\n", 65535},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b;
    b.channels = 2;
    Pattern absent(200, 2);
    absent.stored = false;
    b.patterns = {Pattern(64, 2), Pattern(16, 2), absent};
    b.orders = c.orders;
    Load(b.Build().bytes);
    // Includes the sample line in front of the expected one, which pins the order line to the
    // place right after the sample section.
    EXPECT_NE(console.find(std::string("Reading sample data for 0 samples...\n") + c.line), std::string::npos) << console;
    EXPECT_EQ(Rows(), c.rows);
    ExpectConsistentShape();
  }
}

// Two entries share row 64 on different channels, so both must be placed although the console
// names just the first of them. The grid is 64 + 64 = 128 rows long.
TEST_F(PLMLoad, ThreeEntriesTwoOfThemAtTheLastRow) {
  PLMBuilder b;
  b.channels = 8;
  // Every cell names its pattern as sample and its row as volume.
  b.patterns.resize(4);
  // Pattern 0 stays at its default and no entry names it, so a cell with sample 0 can be told from
  // a cell that was placed.
  for (uint8_t p = 1; p <= 3; p++) {
    b.patterns[p] = Pattern(64, 4);
    for (uint8_t r = 0; r < 64; r++)
      for (unsigned c = 0; c < 4; c++) b.patterns[p].Set(r, c, {0x40, p, r, 0, 0});
  }
  b.orders = {{0, 0, 2}, {64, 0, 1}, {64, 4, 3}};

  Load(b.Build().bytes);

  EXPECT_NE(console.find("Last order 64, last index 1\nOrder[0] (0,0) 2\nOrder[1] (64,0) 1\nOrder[2] (64,4) 3\n"),
            std::string::npos)
      << console;
  ExpectConsistentShape();
  ASSERT_EQ(Rows(), 128u);
  for (unsigned c = 0; c < 8; c++)
    for (unsigned r = 0; r < 128; r++) {
      // The upper half holds pattern 2 on the first four channels and nothing beside it; the lower
      // half holds patterns 1 and 3 side by side.
      const uint8_t expected = r < 64 ? (c < 4 ? 2 : 0) : (c < 4 ? 1 : 3);
      ASSERT_EQ(At(c, r).sample, expected) << "track " << c << " row " << r;
      if (expected != 0) {
        // The volume names the row inside the pattern, so grid row 100 must show 100 - 64 = 36.
        ASSERT_EQ(At(c, r).volume, r % 64) << "track " << c << " row " << r;
      }
    }
}

// Channels 6 and 7 take the first two columns; the other two would land on 8 and 9 and are
// dropped, not wrapped round to the left.
TEST_F(PLMLoad, ChannelOffsetSixPutsTwoOfFourChannelsIntoEight) {
  PLMBuilder b;
  b.channels = 8;
  Pattern p(2, 4);
  for (uint8_t c = 0; c < 4; c++) p.Set(0, c, {0x40, uint8_t(c + 1), 0xFF, 0x0C, uint8_t(10 + c)});
  // Lies in the second row, behind the two dropped cells of the first. It arrives with the right
  // note only if those cells were still stepped over in the data.
  p.Set(1, 1, {0x41, 2, 20, 0, 0});
  b.patterns = {p};
  b.orders = {{0, 6, 0}};

  Load(b.Build().bytes);

  ExpectConsistentShape();
  EXPECT_EQ(At(6, 0).sample, 1);
  EXPECT_EQ(At(7, 0).sample, 2);
  EXPECT_EQ(At(7, 0).data, 11);
  EXPECT_EQ(At(7, 1).note, 50);
  for (unsigned c = 0; c < 6; c++)
    for (unsigned r = 0; r < 2; r++) EXPECT_TRUE(IsEmptyCell(At(c, r))) << "track " << c << " row " << r;
  // The dropped channels list no effects.
  EXPECT_EQ(PlacementLines(), "Order[0] (0,6) 0\nEffect C 10\nEffect C 11\n");
}

TEST_F(PLMLoad, OverlapKeepsEarlierVolumeAndDataWhereTheLaterCellHasNone) {
  PLMBuilder b;
  b.channels = 4;
  b.patterns = {Filled(3, 3, {0x30, 1, 40, 0x0A, 0x22}),
                Pattern(2, 2)
                    .Set(0, 0, {0x35, 2, 0xFF, 0x0D, 0x99})   // no volume, no effect
                    .Set(0, 1, {0x00, 0, 0xFF, 0x00, 0x00})   // blank: only the note, sample and effect go
                    .Set(1, 0, {0x36, 3, 50, 0x03, 0x44})     // everything
                    .Set(1, 1, {0x37, 0, 0, 0x00, 0x55})};    // volume 0, no effect
  // The second pattern is shifted by one row and one channel, so its cell (0, 0) meets track 1,
  // row 1 of the first.
  b.orders = {{0, 0, 0}, {1, 1, 1}};

  Load(b.Build().bytes);

  ExpectConsistentShape();
  // Notes are worked out from the bytes: 0x35 gives 3 * 12 + 5 + 1 = 42. Where the later cell has
  // no effect, 0x22 stays from the first pattern, not the 0x99 or 0x55 the later cell stores.
  struct { unsigned track, row; _QAVNote cell; } expected[] = {
      {1, 1, {42, 2, 40, kNoEffect, 0x22}},
      {2, 1, {kNoNote, 0, 40, kNoEffect, 0x22}},
      {1, 2, {43, 3, 50, 3, 0x44}},
      {2, 2, {44, 0, 0, kNoEffect, 0x22}},
      {0, 0, {37, 1, 40, 10, 0x22}},  // only the first entry
      {3, 2, {kNoNote, 0, kNoVolume, kNoEffect, 0}},  // neither
  };
  for (auto e : expected)
    EXPECT_TRUE(SameCell(At(e.track, e.row), e.cell))
        << "track " << e.track << " row " << e.row << ": " << Describe(At(e.track, e.row));
  ExpectSameAsPlacingInOrder(b.Build().bytes);
}

// With no channels each cell falls outside the grid, so the stored effect is not listed, while
// both order lines still appear.
TEST_F(PLMLoad, NoChannelsGiveNoTracksButEveryLine) {
  PLMBuilder b;
  b.channels = 0;
  b.patterns = {Pattern(2, 2).Set(0, 0, {0x40, 1, 20, 0x0F, 0x04})};
  b.orders = {{0, 0, 0}, {4, 0, 0}};

  Load(b.Build().bytes);

  ExpectConsistentShape();
  EXPECT_TRUE(transfer.patterns[0].tracks.empty());
  EXPECT_EQ(PlacementLines(), "Order[0] (0,0) 0\nOrder[1] (4,0) 0\n");
}

TEST_F(PLMLoad, TwelveEntriesAreAllPlacedTheLastOneToo) {
  PLMBuilder b;
  b.channels = 1;
  // Each entry writes its own row with its own sample number, so an entry that is left out shows
  // up as sample 0 in that row.
  for (uint8_t k = 0; k < 12; k++) {
    b.patterns.push_back(Pattern(1, 1).Set(0, 0, {0x40, uint8_t(k + 1), 0xFF, 0, 0}));
    b.orders.push_back({k, 0, k});
  }

  Load(b.Build().bytes);

  ExpectConsistentShape();
  ASSERT_EQ(Rows(), 12u);
  for (unsigned k = 0; k < 12; k++) EXPECT_EQ(At(0, k).sample, k + 1) << "entry " << k;
}

TEST_F(PLMLoad, SampleRecordsGiveNameRateLoopsVolumeAndSignedData) {
  PLMBuilder b;
  Sample lead;
  // Fills the name field to its last byte with no terminator, so the name has to be ended by the
  // field's length.
  lead.name = "a name of all thirty-two bytes!!";
  lead.data = {0x00, 0x80, 0xFF, 0x7F};
  lead.loopStart = 1;
  lead.loopEnd = 3;
  lead.volume = 48;
  lead.rate = 22050;
  Sample empty;
  empty.name = "empty";
  // The bytes behind this record must not leak into the sample. Its loop end is still taken over
  // as stored, though the length becomes 0.
  empty.length = 0x030C030C;
  empty.loopEnd = 9;
  empty.data = {0x11, 0x22};  // stored behind the record, but not read
  Sample quiet;
  quiet.name = "quiet";
  quiet.data = {0x81};
  // Zero must come through as silence and not be taken for a missing volume.
  quiet.volume = 0;
  b.samples = {lead, empty, quiet};

  Load(b.Build().bytes);

  EXPECT_NE(console.find("Sample name: 'a name of all thirty-two bytes!!' Length: 4\n"
                         "Sample name: 'empty' Length: 30C030C\n"
                         "Sample name: 'quiet' Length: 1\n"),
            std::string::npos)
      << console;
  ExpectConsistentShape();
  ASSERT_EQ(transfer.samples.size(), 3u);
  const _QAVSample &s = transfer.samples[0];
  EXPECT_EQ(s.name, lead.name);
  EXPECT_EQ(s.length, 4u);
  // Stored bytes are unsigned around 0x80 and are moved down by 128: 0x00 becomes -128, 0xFF
  // becomes 127 and 0x7F becomes -1.
  EXPECT_EQ(s.data, std::vector<int8_t>({-128, 0, 127, -1}));
  EXPECT_EQ(s.loopStart, 1u);
  EXPECT_EQ(s.loopEnd, 3u);
  EXPECT_EQ(s.volume, 48);
  EXPECT_EQ(s.finetune, 0);
  EXPECT_EQ(s.c4Speed, 22050u);
  EXPECT_EQ(transfer.samples[1].name, "empty");
  EXPECT_EQ(transfer.samples[1].length, 0u);
  EXPECT_EQ(transfer.samples[1].loopEnd, 9u);
  EXPECT_EQ(transfer.samples[2].data, std::vector<int8_t>({1}));
  EXPECT_EQ(transfer.samples[2].volume, 0);
}

TEST_F(PLMLoad, SampleDataCutShortByTheEndOfTheFile) {
  // Sample 0 asks for 100 bytes, the file keeps `kept` of them.
  struct Case {
    const char *what;
    size_t kept;
    bool secondRecordPastTheEnd;
    uint32_t length0, length1;
  } cases[] = {
      {"data cut short", 10, false, 10, 0},
      {"no data left", 0, false, 0, 0},
      {"a record past the end reads as zeros", 30, true, 30, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b;
    Sample first;
    first.name = "first";
    first.length = 100;
    first.loopStart = 4;
    first.loopEnd = 90;
    for (int i = 0; i < 100; i++) first.data.push_back(uint8_t(i));
    Sample second;
    second.name = "second";
    second.data = {1, 2, 3};
    b.samples = {first, second};
    PLMBuilder::Image image = b.Build();
    // Offsets are four bytes each, so + 4 is the entry of the second sample; it now points far
    // past the end.
    if (c.secondRecordPastTheEnd) PLMBuilder::Put32(image.bytes, image.sampleOffsetsAt + 4, 0xFFFFFF00);
    // A record takes 71 bytes before its data begins, so the cut leaves exactly the kept number of
    // data bytes.
    image.bytes.resize(image.recordAt[0] + 71 + c.kept);

    Load(image.bytes);

    ExpectConsistentShape();
    ASSERT_EQ(transfer.samples.size(), 2u);
    const _QAVSample &s = transfer.samples[0];
    EXPECT_EQ(s.length, c.length0);
    // The stored byte is i itself, and adding 128 modulo 256 gives its signed form: 0 turns into
    // -128 and 9 into -119.
    for (uint32_t i = 0; i < s.length; i++) EXPECT_EQ(s.data[i], int8_t(uint8_t(i + 128))) << i;
    EXPECT_EQ(s.loopStart, 4u);  // loop points as stored
    EXPECT_EQ(s.loopEnd, 90u);
    EXPECT_EQ(transfer.samples[1].length, c.length1);
    if (c.secondRecordPastTheEnd) {
      EXPECT_EQ(transfer.samples[1].name, "");
      // The console shows the stored length, 100 as hex 64, not the 30 bytes that were found.
      EXPECT_NE(console.find("Sample name: 'first' Length: 64\nSample name: '' Length: 0\n"), std::string::npos);
    }
  }
}

TEST_F(PLMLoad, SampleRecordsCutShortReadZerosNotTheRecordBefore) {
  // Three records; the damage leaves the first whole. A record's missing
  // bytes read as zero, so nothing of an earlier record shows in a later one.
  struct Case {
    const char *what;
    bool cutInsideSecond;  // else the third record's offset lies past the end
    const char *lines;
    const char *secondName;
    uint16_t secondRate;
    uint32_t secondLength;
  } cases[] = {
      {"file cut after 3 bytes of the second record's name", true,
       "Sample name: 'first record' Length: 4\nSample name: 'sec' Length: 0\nSample name: '' Length: 0\n",
       "sec", 0, 0},
      {"third record's offset past the end", false,
       "Sample name: 'first record' Length: 4\nSample name: 'second' Length: 3\nSample name: '' Length: 0\n",
       "second", 11025, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PLMBuilder b;
    Sample first;
    first.name = "first record";
    first.data = {0x90, 0x90, 0x90, 0x90};
    first.loopStart = 1;
    first.loopEnd = 3;
    first.volume = 40;
    first.rate = 22050;
    Sample second;
    second.name = "second";
    second.data = {0x80, 0x80, 0x80};
    second.rate = 11025;
    Sample third;
    third.name = "third";
    third.data = {0x80};
    b.samples = {first, second, third};
    PLMBuilder::Image image = b.Build();
    if (c.cutInsideSecond) {
      // The name starts 6 bytes into the record, so three of its letters remain. The third record
      // lies behind the cut and is read as zeros too.
      image.bytes.resize(image.recordAt[1] + 6 + 3);
    } else {
      PLMBuilder::Put32(image.bytes, image.sampleOffsetsAt + 8, 0xFFFFFF00);
    }

    Load(image.bytes);

    ExpectConsistentShape();
    EXPECT_NE(console.find(c.lines), std::string::npos) << console;
    ASSERT_EQ(transfer.samples.size(), 3u);
    EXPECT_EQ(transfer.samples[0].length, 4u);
    const _QAVSample &s = transfer.samples[1];
    EXPECT_EQ(s.name, c.secondName);
    EXPECT_EQ(s.length, c.secondLength);
    EXPECT_EQ(s.c4Speed, c.secondRate);
    EXPECT_EQ(s.loopStart, 0u);
    EXPECT_EQ(s.loopEnd, 0u);
    // A cut record has no volume byte left, hence 0. The whole one shows 64, the builder's value
    // when a test sets none.
    EXPECT_EQ(s.volume, c.cutInsideSecond ? 0 : 64);
    const _QAVSample &empty = transfer.samples[2];
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.length, 0u);
    EXPECT_TRUE(empty.data.empty());
    EXPECT_EQ(empty.loopStart, 0u);
    EXPECT_EQ(empty.loopEnd, 0u);
    EXPECT_EQ(empty.c4Speed, 0u);
    EXPECT_EQ(empty.volume, 0);
  }
}

// All 30 offsets name one record of 300 bytes. Copying it each time would give 9000 bytes, more
// than the file holds, so the size limit in the shape check is what this test puts to work.
TEST_F(PLMLoad, SamplesSharingOneRecordNeverTakeMoreThanTheFile) {
  PLMBuilder b;
  b.samples.resize(30);
  b.samples[0].data.assign(300, 0xC0);
  PLMBuilder::Image image = b.Build();
  for (size_t s = 1; s < 30; s++)
    PLMBuilder::Put32(image.bytes, image.sampleOffsetsAt + 4 * s, uint32_t(image.recordAt[0]));

  Load(image.bytes);

  ExpectConsistentShape();
  // The first sample gets its full data; later ones may be shorter, so just the bytes they do hold
  // are checked, each 0xC0 - 0x80 = 0x40.
  EXPECT_EQ(transfer.samples[0].length, 300u);
  for (const _QAVSample &s : transfer.samples)
    for (int8_t v : s.data) ASSERT_EQ(v, 0x40);
}

TEST_F(PLMLoad, RichSongMatchesPlacingEveryEntryInOrder) {
  const std::vector<uint8_t> bytes = examplesongs::PLMSong();
  Load(bytes);
  ExpectConsistentShape();
  EXPECT_EQ(Rows(), 130u);  // pattern 1 placed at row 60 reaches past M, 66
  ExpectSameAsPlacingInOrder(bytes);
}

TEST_F(PLMLoad, RandomOverlapsMatchPlacingEveryEntryInOrder) {
  // A fixed seed, so that a failing round can be repeated.
  std::mt19937 random(7);
  auto below = [&](unsigned n) { return unsigned(random() % n); };
  for (int round = 0; round < 20; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    PLMBuilder b;
    b.channels = uint8_t(1 + below(16));
    // Row counts at the edges of 64 and 128 and at the ends of the byte range, to make patterns
    // begin and stop in many different places over each other.
    const uint8_t rowChoices[] = {1, 2, 63, 64, 65, 127, 128, 200, 255};
    for (int p = 0; p < 6; p++) {
      Pattern pattern(rowChoices[below(9)], uint8_t(1 + below(9)));
      for (unsigned r = 0; r < pattern.rows; r++)
        for (unsigned c = 0; c < pattern.channels; c++)
          if (below(3) != 0)
            pattern.Set(r, c, {uint8_t(below(4) ? below(0xB0) : 0), uint8_t(below(5)),
                               uint8_t(below(2) ? 0xFF : below(65)), uint8_t(below(4) ? below(16) : 13),
                               uint8_t(below(256))});
      pattern.stored = below(8) != 0;
      b.patterns.push_back(pattern);
    }
    for (int k = 0; k < 30; k++) {
      const unsigned choice = below(6);
      if (k > 0 && choice == 0) {
        b.orders.push_back(b.orders.back());  // the same entry again at once
      } else if (k > 0 && choice == 1) {
        b.orders.push_back(b.orders[below(unsigned(b.orders.size()))]);  // and later
      } else {
        // Channels up to 19 and pattern indexes up to 7 go beyond the grid of at most 16 channels
        // and the 6 patterns, so some entries are clipped and some place nothing.
        b.orders.push_back({uint16_t(below(300)), uint8_t(below(20)), uint8_t(below(8))});
      }
    }
    std::vector<uint8_t> bytes = b.Build().bytes;
    // Rounds 3, 7, 11 and so on lose up to nearly half their bytes, which brings in the rule that
    // cells past the end repeat the last one read.
    if (round % 4 == 3) bytes.resize(bytes.size() - below(unsigned(bytes.size() / 2)));  // some cells past the end
    Load(bytes);
    ExpectConsistentShape();
    ExpectSameAsPlacingInOrder(bytes);
    // A failed assertion inside the helpers returns from the helper alone; without this the
    // remaining rounds would go on and bury the first failure.
    if (HasFatalFailure()) return;
  }
}

// Runs from an empty file up to and including the full size. Each cut must still load, and the
// last pass leaves the whole song in place for the checks after the loop.
TEST_F(PLMLoad, EveryTruncationLoadsLikePlacingInOrder) {
  const std::vector<uint8_t> full = examplesongs::PLMSong();
  for (size_t size = 0; size <= full.size(); size++) {
    SCOPED_TRACE("file cut to " + std::to_string(size) + " bytes");
    const std::vector<uint8_t> cut(full.begin(), full.begin() + size);
    Load(cut);
    ExpectConsistentShape();
    ExpectSameAsPlacingInOrder(cut);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(transfer.samples.size(), 2u);
  EXPECT_EQ(transfer.samples[0].data, std::vector<int8_t>({0, 32, 64, 96, 127, 96, 64, 32}));
  EXPECT_EQ(transfer.samples[0].loopEnd, 8u);
}

TEST_F(PLMLoad, CountsLargerThanTheFileReadAsZeroEntries) {
  // 65535 entries claimed, two stored: the order table takes the rest of the
  // file, so the offset tables read as zero and no pattern is reached.
  PLMBuilder b;
  b.channels = 255;
  b.orders = {{3, 0, 0}, {65535, 254, 0}};
  // Overrides the real number of entries. The table would need 4 * 65535 = 262140 bytes, so
  // everything from the third entry on reads as row 0, channel 0, pattern 0.
  b.orderCount = 65535;
  b.patternCount = 255;
  b.sampleCount = 255;

  Load(b.Build().bytes);

  ExpectConsistentShape();
  EXPECT_NE(console.find("Last order 65535, last index 0\n"), std::string::npos);
  EXPECT_NE(console.find("Order[1] (65535,254) 0\nOrder[2] (0,0) 0\n"), std::string::npos);
  EXPECT_NE(console.find("Order[65534] (0,0) 0\n"), std::string::npos);
  // The second entry alone sets this length through its row, as no pattern adds to it.
  EXPECT_EQ(Rows(), 65535u);
  EXPECT_TRUE(IsEmptyCell(At(254, 65534)));
}

// Not compared with the reference, which would step through 65535 * 65025 cells, over four
// billion, and knows no limit on the listing.
TEST_F(PLMLoad, LargePatternsPlacedAgainAndAgainStayQuickAndStopListing) {
  // 65535 entries alternate between two rows, each placing a pattern of
  // 255 x 255 cells into 255 channels. The file ends after two cells, so
  // every later cell repeats the second one; the first 1048576 cells placed
  // are listed, then the listing stops.
  PLMBuilder b;
  b.channels = 255;
  Pattern big(255, 255);
  big.Set(0, 0, {0x40, 1, 30, 0x0C, 0x10}).Set(0, 1, {0x41, 2, 0xFF, 0x00, 0x00});
  b.patterns = {big};
  for (unsigned k = 0; k < 65535; k++) b.orders.push_back({uint16_t(k % 2), 0, 0});
  PLMBuilder::Image image = b.Build();
  // Keeps the 32-byte pattern header and two cells of five bytes.
  image.bytes.resize(image.patternAt[0] + 32 + 10);

  Load(image.bytes);

  ExpectConsistentShape();
  ASSERT_EQ(Rows(), 256u);
  EXPECT_NE(console.find("Order[0] (0,0) 0\nEffect C 16\nOrder[1] (1,0) 0\nEffect C 16\nOrder[2] (0,0) 0\n"),
            std::string::npos);
  // One entry places 65025 cells, so 16 entries make 1040400 and the limit is crossed within the
  // seventeenth. The message must come once, and order lines must carry on after it to the last
  // entry.
  const size_t stop = console.find("Effect lines stop after 1048576 placed cells\n");
  EXPECT_NE(stop, std::string::npos);
  EXPECT_EQ(console.find("Effect lines stop", stop + 1), std::string::npos);
  EXPECT_NE(console.find("Order[65534] (0,0) 0\n"), std::string::npos);
  // The last entry, at row 0, reads its two cells from the file and repeats
  // the second; where its cell has no volume or effect, a row-1 entry's
  // first cell keeps them.
  EXPECT_TRUE(SameCell(At(0, 0), {49, 1, 30, 12, 0x10}));
  EXPECT_TRUE(SameCell(At(0, 1), {50, 2, 30, kNoEffect, 0x10}));
  // The one cell with a volume lands on track 0 alone, so on the other tracks volume and data were
  // never set.
  EXPECT_TRUE(SameCell(At(1, 0), {50, 2, kNoVolume, kNoEffect, 0}));
  EXPECT_TRUE(SameCell(At(254, 255), {50, 2, kNoVolume, kNoEffect, 0}));
}

TEST(PLMProgram, RendersTheWholeGrid) {
  // An 8-row pattern placed at rows 0 and 8 on two channels: 16 rows of 6
  // ticks of 882 samples.
  PLMBuilder b;
  b.name = "render";
  b.channels = 2;
  Sample tone;
  tone.name = "tone";
  // A square wave: after conversion the two halves are 64 and -64, so the output cannot be all
  // zeros if the note is played.
  for (int i = 0; i < 32; i++) tone.data.push_back(uint8_t(i < 16 ? 0xC0 : 0x40));
  tone.loopEnd = 32;
  b.samples = {tone};
  b.patterns = {Pattern(8, 1).Set(0, 0, {0x40, 1, 0xFF, 0, 0})};
  // The second placement uses channel 1, so the rendering has to cover both the later rows and the
  // other track.
  b.orders = {{0, 0, 0}, {8, 1, 0}};

  qavtest::ScratchDir dir;
  dir.Write("SONG.PLM", b.Build().bytes);
  const qavtest::ProgramRun run = dir.Program("SONG.PLM");
  const std::string &out = run.out;
  const std::string pcm = dir.Read("QAVOUT.RAW");

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Two bytes are written per sample, and the length covers the full grid, including the rows
  // after each note that hold nothing.
  ASSERT_EQ(pcm.size(), 16u * 6 * 882 * 2);
  EXPECT_NE(pcm.find_first_not_of('\0'), std::string::npos);
  const size_t start = out.find("Loading file");
  ASSERT_NE(start, std::string::npos) << out;
  // The text from here on contains a measured time and differs between runs, so the exact
  // comparison ends just before it.
  const size_t clock = out.find("That took ");
  ASSERT_NE(clock, std::string::npos) << out;
  EXPECT_EQ(out.substr(start, clock - start),
            "Loading file 'SONG.PLM'\n"
            "Parsing original data and converting to QAV...\n"
            "Reading data...\n"
            "Reading orders...\n"
            "Reading pattern offsets...\n"
            "Reading sample offsets...\n"
            "Reading sample data for 1 samples...\n"
            "Sample name: 'tone' Length: 20\n"
            "Last order 8, last index 0\n"
            "Order[0] (0,0) 0\n"
            "Order[1] (8,1) 0\n"
            "Processing order [0/1]\n");
  // The 16 * 6 * 882 = 84672 samples last a little under two seconds, and the program prints whole
  // seconds, rounded down.
  EXPECT_NE(out.find("Generated 1 seconds of music\n", clock), std::string::npos) << out;
}

}  // namespace
