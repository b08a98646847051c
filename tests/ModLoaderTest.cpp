// The MOD loader, on files built byte by byte with ModBuilder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/PitchTables.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "tests/builders/ModBuilder.h"

using modbuilder::CellBytes;
using modbuilder::ModBuilder;

namespace {

// A song decoded from bytes; the transfer record points at its own header.
struct Loaded {
  _QAVSong song;
  _QAVTransfer transfer;

  // The song pointer has to be set before Decode, which fills the header through it.
  explicit Loaded(std::vector<uint8_t> bytes) {
    transfer.song = &song;
    ByteReader reader(std::move(bytes));
    LoaderMOD().Decode(reader, &transfer);
  }
  // A copy's transfer.song would still point at the song of the object it was copied from.
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;

  // Arguments go pattern, row, channel, while the storage nests pattern, track, row. The at()
  // calls make an index outside the decoded song throw instead of reading stray memory.
  const _QAVNote &At(unsigned pattern, unsigned row, unsigned channel) const {
    return transfer.patterns.at(pattern).tracks.at(channel).notes.at(row);
  }
  // Samples are numbered from 1, as in the cells; number 0 wraps to a huge index and at() throws.
  const _QAVSample &Sample(unsigned number) const { return transfer.samples.at(number - 1); }
};

std::vector<int8_t> Points(std::initializer_list<int> values) {
  std::vector<int8_t> points;
  for (int v : values) points.push_back(int8_t(v));
  return points;
}

// Takes the expected values as unsigned so that table entries and literals of different widths can
// be passed alike.
void ExpectCell(const _QAVNote &cell, unsigned note, unsigned sample, unsigned effect,
                unsigned data) {
  EXPECT_EQ(cell.note, note);
  EXPECT_EQ(cell.sample, sample);
  EXPECT_EQ(cell.effect, effect);
  EXPECT_EQ(cell.data, data);
  EXPECT_EQ(cell.volume, kNoVolume);  // MOD has no volume column
}

}  // namespace

TEST(ModLoader, KnownSignaturesGiveThirtyOneSamplesAndTheirChannelCount) {
  struct {
    const char *signature;
    unsigned channels;
  } cases[] = {{"M.K.", 4}, {"6CHN", 6}, {"FLT8", 8}, {"8CHN", 8}, {"FLT4", 4}};
  for (auto c : cases) {
    SCOPED_TRACE(c.signature);
    const unsigned last = c.channels - 1;
    ModBuilder mod;
    // Two orders naming patterns 0 and 1 make the file hold two patterns. A pattern takes 64 rows
    // x 4 bytes x channels, so 1024 bytes with 4 channels and 2048 with 8.
    mod.Signature(c.signature, c.channels).Orders({0, 1});
    // Markers at the far corners of both patterns: a wrong row width moves them.
    mod.Cell(0, 0, last, 428, 2, 0xC, 0x30);
    mod.Cell(1, 0, 0, 113, 3, 0xA, 0x01);
    mod.Cell(1, 63, last, 856, 31, 0xF, 0x06);
    // The data of the last sample lie behind both patterns, so they come out right only if the
    // loader consumed exactly the bytes of this channel count.
    mod.Sample(31).name = "last";
    mod.Sample(31).Data({5, 6, 7, 8});

    Loaded got(mod.Build());
    EXPECT_EQ(got.song.numSamples, 31);
    ASSERT_EQ(got.transfer.samples.size(), 31u);
    EXPECT_EQ(got.song.numChannels, c.channels);
    EXPECT_EQ(got.song.numPatterns, 2);
    ASSERT_EQ(got.transfer.patterns.size(), 2u);
    for (const _QAVPattern &pattern : got.transfer.patterns) {
      ASSERT_EQ(pattern.tracks.size(), c.channels);
      for (const _QAVTrack &track : pattern.tracks) {
        EXPECT_EQ(track.numRows, 64);
        EXPECT_EQ(track.notes.size(), 64u);
      }
    }
    ExpectCell(got.At(0, 0, last), 49, 2, 0xC, 0x30);
    ExpectCell(got.At(1, 0, 0), 72, 3, 0xA, 0x01);
    ExpectCell(got.At(1, 63, last), 37, 31, 0xF, 0x06);
    EXPECT_EQ(got.Sample(31).name, "last");
    EXPECT_EQ(got.Sample(31).data, Points({5, 6, 7, 8}));
  }
}

TEST(ModLoader, AnyOtherSignatureMeansTheFifteenSampleLayout) {
  // The zero signature needs its explicit length, because a string built from a plain literal
  // would stop at the first zero byte.
  const std::string cases[] = {std::string("\0\0\0\0", 4), "M.K!", "m.k.", "4CHN", "M!K!"};
  for (const std::string &signature : cases) {
    SCOPED_TRACE("signature '" + signature + "'");
    ModBuilder mod;
    mod.FifteenSamples().Title("old").Orders({0});
    mod.Sample(15).name = "fifteenth";
    mod.Sample(15).Data({9, 8, 7, 6});
    mod.Cell(0, 0, 0, 856, 15, 0xA, 0x01);
    // Here offset 1080 is pattern data, 480 bytes in: row 30, channel 0.
    const CellBytes sig{uint8_t(signature[0]), uint8_t(signature[1]), uint8_t(signature[2]),
                        uint8_t(signature[3])};
    mod.RawCell(0, 30, 0, sig);
    std::vector<uint8_t> bytes = mod.Build();
    // 20 title bytes, 15 records of 30 bytes, 2 single bytes and 128 order entries make 600; with
    // 31 records the same sum is 1080, where the signature then stands.
    ASSERT_EQ(mod.PatternOffset(), 600u);
    ASSERT_EQ(std::memcmp(&bytes[1080], signature.data(), 4), 0);

    Loaded got(std::move(bytes));
    EXPECT_EQ(got.song.numSamples, 15);
    ASSERT_EQ(got.transfer.samples.size(), 15u);
    EXPECT_EQ(got.song.numChannels, 4);
    EXPECT_EQ(got.song.numPatterns, 1);
    EXPECT_EQ(got.song.numOrders, 1);
    EXPECT_EQ(got.song.name, "old");
    ExpectCell(got.At(0, 0, 0), 37, 15, 0xA, 0x01);
    const _QAVNote &atSignature = got.At(0, 30, 0);
    // The signature bytes must come back as an ordinary cell. For "M.K!", 'M' is 0x4D and 'K' is
    // 0x4B, so the sample is 0x40 | 0x04 = 0x44, the effect 0xB and the data 0x21.
    EXPECT_EQ(atSignature.sample, (sig[0] & 0xF0) | (sig[2] >> 4));
    EXPECT_EQ(atSignature.effect, sig[2] & 0x0F);
    EXPECT_EQ(atSignature.data, sig[3]);
    EXPECT_EQ(got.Sample(15).name, "fifteenth");
    EXPECT_EQ(got.Sample(15).data, Points({9, 8, 7, 6}));
  }
}

// The pattern count comes from all 128 entries, the number of orders from the song length byte
// alone. An entry of 9 at position 100 means ten patterns even when two orders are played;
// ignoring it would start the sample data too early. End markers are skipped, and a table with
// nothing else still gives one pattern.
TEST(ModLoader, PatternCountIsTheHighestOrderEntryPlusOne) {
  struct Entry {
    unsigned position;
    uint8_t pattern;
  };
  struct {
    const char *what;
    uint8_t fill;  // every entry before the listed ones are set
    std::vector<Entry> entries;
    uint8_t songLength;
    unsigned patterns;
  } cases[] = {
      {"128 zero entries", 0, {}, 1, 1},
      {"highest entry behind the song length", 0, {{0, 0}, {1, 2}, {100, 9}}, 2, 10},
      {"highest entry in the last position", 0, {{127, 9}}, 1, 10},
      {"end markers are not patterns", 0, {{0, 1}, {1, kOrderEnd}, {2, 0}, {127, kOrderEnd}}, 3, 2},
      {"nothing but end markers", kOrderEnd, {}, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ModBuilder mod;
    // The fill has to come first, since the listed entries overwrite parts of it.
    for (unsigned i = 0; i < 128; i++) mod.Order(i, c.fill);
    for (Entry e : c.entries) mod.Order(e.position, e.pattern);
    mod.SongLength(c.songLength);
    // The last pattern's last cell and the sample data behind it show that
    // exactly this many patterns were read.
    mod.Cell(c.patterns - 1, 63, 3, 428, 1, 0xC, 0x40);
    mod.Sample(1).Data({0x11, 0x22});
    // Checks the builder before the loader: a file with another number of patterns would make the
    // results below meaningless.
    ASSERT_EQ(mod.PatternCount(), c.patterns);

    Loaded got(mod.Build());
    EXPECT_EQ(got.song.numPatterns, c.patterns);
    ASSERT_EQ(got.transfer.patterns.size(), c.patterns);
    EXPECT_EQ(got.song.numOrders, c.songLength);
    // Entries behind the song length and end markers are kept in the table as stored.
    for (Entry e : c.entries) EXPECT_EQ(got.song.orders[e.position], e.pattern);
    ExpectCell(got.At(c.patterns - 1, 63, 3), 49, 1, 0xC, 0x40);
    EXPECT_EQ(got.Sample(1).data, Points({0x11, 0x22}));
  }
}

// The loop end is (start + length) x 2 in bytes: start 10 and length 20 give 20 and 60. A length
// of one word or less gives loop end 0, which stands for no loop, whatever the start is.
TEST(ModLoader, LoopPointsAreWordsDoubledAndShortRepeatsDoNotLoop) {
  struct {
    uint16_t startWords, lengthWords;
    uint32_t loopStart, loopEnd;
  } cases[] = {
      {10, 20, 20, 60},
      {0, 1, 0, 0},        // one word: no loop
      {0, 0, 0, 0},        // nothing to repeat
      {5, 1, 10, 0},       // the start is kept, but nothing loops
      {0, 2, 0, 4},        // the shortest loop
      {0x0100, 0x0080, 512, 768},  // big-endian words
  };
  ModBuilder mod;
  unsigned number = 1;
  for (auto c : cases) {
    // 0x0200 words are 1024 bytes, beyond the furthest loop end of 768, so the loops under test
    // fit inside the sample. No data are supplied; the declared length is kept all the same.
    mod.Sample(number).lengthWords = 0x0200;
    mod.Sample(number++).Loop(c.startWords, c.lengthWords);
  }
  Loaded got(mod.Build());
  number = 1;
  for (auto c : cases) {
    SCOPED_TRACE("repeat start " + std::to_string(c.startWords) + ", length " +
                 std::to_string(c.lengthWords));
    const _QAVSample &s = got.Sample(number++);
    EXPECT_EQ(s.loopStart, c.loopStart);
    EXPECT_EQ(s.loopEnd, c.loopEnd);
    EXPECT_EQ(s.length, 1024u);
  }
}

// A stored 0 cannot ask for silence: it comes back as 64, the same as a stored 64, while other
// values pass unchanged.
TEST(ModLoader, VolumeZeroMeansFullVolume) {
  struct {
    uint8_t stored, volume;
  } cases[] = {{0, 64}, {64, 64}, {1, 1}, {32, 32}};
  ModBuilder mod;
  unsigned number = 1;
  for (auto c : cases) mod.Sample(number++).volume = c.stored;
  Loaded got(mod.Build());
  number = 1;
  for (auto c : cases) EXPECT_EQ(got.Sample(number++).volume, c.volume) << "stored " << int(c.stored);
}

// The high nibble is dropped before anything uses the byte: 0xF7 & 0x0F is 7, and 0x10 becomes 0.
// The stored finetune and the rate must both come from the masked value.
TEST(ModLoader, FinetuneIsTheLowNibbleAndSetsTheRate) {
  struct {
    uint8_t stored, finetune;
  } cases[] = {{0xF7, 7}, {0x07, 7}, {0x08, 8}, {0x0F, 15}, {0x10, 0}, {0x00, 0}};
  ModBuilder mod;
  unsigned number = 1;
  for (auto c : cases) mod.Sample(number++).finetune = c.stored;
  Loaded got(mod.Build());
  number = 1;
  for (auto c : cases) {
    SCOPED_TRACE("stored finetune " + std::to_string(c.stored));
    const _QAVSample &s = got.Sample(number++);
    EXPECT_EQ(s.finetune, c.finetune);
    EXPECT_EQ(s.c4Speed, FinetoHz(c.finetune));
  }
  EXPECT_EQ(got.Sample(1).c4Speed, 8757u);  // 0xF7 must not reach FinetoHz whole
}

// 0xFFFF words are 131070 bytes, which does not fit 16 bits, so the doubling needs a wider type.
// That word reads the same in either byte order; 0x0102 does not: swapped it would be 0x0201, or
// 1026 bytes instead of 516.
TEST(ModLoader, LengthWordCountsWordsUpToTheFullSixteenBits) {
  std::vector<uint8_t> longest(131070);
  for (size_t i = 0; i < longest.size(); i++) longest[i] = uint8_t(i * 7 + 3);
  std::vector<uint8_t> bigEndian(516, 0x55);
  bigEndian.back() = 0x66;
  ModBuilder mod;
  mod.Sample(1).Data(longest);
  mod.Sample(2).Data(bigEndian);
  mod.Sample(3).Data({0x12, 0x34});
  ASSERT_EQ(mod.Sample(1).lengthWords, 0xFFFF);
  ASSERT_EQ(mod.Sample(2).lengthWords, 0x0102);

  Loaded got(mod.Build());
  const _QAVSample &s = got.Sample(1);
  EXPECT_EQ(s.length, 131070u);
  ASSERT_EQ(s.data.size(), 131070u);
  // The loaded bytes are signed and the source is not: the last byte, 238, is held as -18, so
  // comparing without the cast would fail.
  EXPECT_EQ(uint8_t(s.data.front()), longest.front());
  EXPECT_EQ(uint8_t(s.data.back()), longest.back());
  EXPECT_EQ(got.Sample(2).length, 516u);
  EXPECT_EQ(got.Sample(2).data.back(), 0x66);
  EXPECT_EQ(got.Sample(3).data, Points({0x12, 0x34}));  // read from the right offset
}

// The bytes are taken over bit for bit: 0x80 is -128 and 0x00 stays 0. Treating them as unsigned,
// as the MTM tests expect for their format, would turn 0x00 into -128.
TEST(ModLoader, SampleBytesAreAlreadySigned) {
  ModBuilder mod;
  mod.Sample(1).Data({0x00, 0x80, 0xFF, 0x7F});
  Loaded got(mod.Build());
  EXPECT_EQ(got.Sample(1).data, Points({0, -128, -1, 127}));
  EXPECT_EQ(got.Sample(1).bits, 8);
}

// A period matches an entry when they differ by at most 1, and the last match counts. Notes are
// numbered from 1, so entry i is note i + 1, less 24 for the two octaves: entry 60 gives 37 and
// entry 111 gives 88. A period that matches no entry leaves the cell without a note.
TEST(ModLoader, PeriodNamesTheNoteTwoOctavesBelowTheEntryItMatches) {
  // 46 lies within 1 of two entries, 47 and 45; the later one wins.
  ASSERT_EQ(PeriodTable[110], 47);
  ASSERT_EQ(PeriodTable[111], 45);
  struct {
    unsigned period;
    uint16_t note;
  } cases[] = {
      {856, 37}, {857, 37}, {855, 37},  // within 1 of entry 60
      {428, 49}, {113, 72},
      {46, 88},                          // entry 111, not 110
      {16, 107},                         // within 1 of four entries, 127 to 130
      {14, 108},                         // the last entry
      {0, kNoNote},                      // no period: no note
      {430, kNoNote},                    // between 428 and 453, near neither
      {4095, kNoNote},
  };
  ModBuilder mod;
  unsigned row = 0;
  for (auto c : cases) mod.Cell(0, row++, 1, c.period, 1);
  Loaded got(mod.Build());
  row = 0;
  // EXPECT_EQ evaluates its arguments once, so row++ may stand inside it; in the streamed message
  // it would run only on a failure.
  for (auto c : cases) EXPECT_EQ(got.At(0, row++, 1).note, c.note) << "period " << c.period;
}

// The period is the low nibble of b0 followed by b1; the sample number is the high nibble of b0
// over the high nibble of b2; the low nibble of b2 is the effect and b3 its data. So 13 58 FF FF
// gives period 0x358 = 856, sample 0x1F, effect 15. A sample number of 0xF0 is passed on although
// there are just 31 samples.
TEST(ModLoader, CellFieldsAreSplitAcrossTheFourBytes) {
  struct {
    CellBytes bytes;
    unsigned note, sample, effect, data;
  } cases[] = {
      {{0x10, 0x00, 0x0C, 0x20}, kNoNote, 16, 12, 0x20},
      {{0x00, 0x00, 0x00, 0x00}, kNoNote, 0, 0, 0},  // an empty cell is arpeggio 0
      {{0x13, 0x58, 0xFF, 0xFF}, 37, 31, 15, 0xFF},  // period 0x358 below sample nibble 1
      {{0xF1, 0xAC, 0x03, 0x05}, 49, 0xF0, 3, 5},    // period 0x1AC, sample from b0 alone
      {{0x00, 0x71, 0x40, 0x00}, 72, 4, 0, 0},       // sample from b2 alone
  };
  ModBuilder mod;
  unsigned row = 0;
  for (auto c : cases) {
    // Raw bytes bypass the builder's own packing, and row % 4 spreads the cells over the four
    // channels.
    mod.RawCell(0, row, row % 4, c.bytes);
    row++;
  }
  Loaded got(mod.Build());
  row = 0;
  for (auto c : cases) {
    SCOPED_TRACE("row " + std::to_string(row));
    ExpectCell(got.At(0, row, row % 4), c.note, c.sample, c.effect, c.data);
    row++;
  }
}

TEST(ModLoader, TextFieldsStopAtTheirWidth) {
  ModBuilder mod;
  // The first sample name follows the title directly, so reading past the 20 bytes would append an
  // 'a'.
  mod.Title("ABCDEFGHIJKLMNOPQRST");         // 20 bytes, no terminator
  mod.Sample(1).name = "abcdefghijklmnopqrstuv";  // 22 bytes, no terminator
  mod.Sample(1).Data({1, 2});                // a non-zero length word follows the name
  mod.Sample(2).name = "kick";
  Loaded got(mod.Build());
  EXPECT_EQ(got.song.name, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(got.Sample(1).name, "abcdefghijklmnopqrstuv");
  EXPECT_EQ(got.Sample(2).name, "kick");
  // The MOD header stores neither speed nor tempo; the loader has to supply these starting values.
  EXPECT_EQ(got.song.initialSpeed, 6);
  EXPECT_EQ(got.song.initialTempo, 125);
}

TEST(ModLoader, MissingSampleDataReadsAsSilenceOfTheDeclaredLength) {
  ModBuilder mod;
  // Data also sets lengthWords, so the larger declared length has to be assigned after it.
  mod.Sample(1).Data({1, 2, 3, 4});
  mod.Sample(1).lengthWords = 8;  // declares 16 bytes, the file holds 4
  mod.Sample(2).lengthWords = 4;  // declares 8 bytes, the file holds none
  Loaded got(mod.Build());
  // The declared length stands and the rest is filled with zeros, whereas the MTM loader shortens
  // a sample to what the file holds.
  EXPECT_EQ(got.Sample(1).length, 16u);
  EXPECT_EQ(got.Sample(1).data, Points({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(got.Sample(2).length, 8u);
  EXPECT_EQ(got.Sample(2).data, std::vector<int8_t>(8, 0));
}

// A read past the end leaves the cell bytes of the previous read in place. After 10 00 0C 20 the
// file offers just 03 58, so the second cell is decoded from 03 58 0C 20: period 856, note 37,
// sample 0, effect 12, data 0x20.
TEST(ModLoader, CellsPastTheEndOfTheFileKeepTheLastBytesRead) {
  ModBuilder mod;
  mod.RawCell(0, 0, 0, {0x10, 0x00, 0x0C, 0x20});
  mod.RawCell(0, 0, 1, {0x03, 0x58, 0x00, 0x00});
  mod.Sample(1).lengthWords = 2;
  std::vector<uint8_t> bytes = mod.Build();
  bytes.resize(mod.PatternOffset() + 6);  // the file ends halfway through the second cell

  Loaded got(std::move(bytes));
  ExpectCell(got.At(0, 0, 0), kNoNote, 16, 12, 0x20);
  // Two new bytes over the first cell's last two, then nothing new at all.
  ExpectCell(got.At(0, 0, 1), 37, 0, 12, 0x20);
  // The last cell of the pattern repeats the same four bytes, since no read after the second cell
  // brought anything new.
  ExpectCell(got.At(0, 63, 3), 37, 0, 12, 0x20);
  // Sample data behave differently from cells: what is missing reads as zero, not as leftover
  // bytes.
  EXPECT_EQ(got.Sample(1).data, std::vector<int8_t>(4, 0));
}

// 100 bytes cover the title (20), two whole sample records (to 80) and 20 bytes of the third.
// Orders and signature are absent, so the order entries read as 0 and one pattern results.
TEST(ModLoader, FileEndingInsideTheHeaderStillGivesAPlayableSong) {
  ModBuilder mod;
  mod.Title("cut short");
  mod.Sample(1).name = "first";
  mod.Sample(1).Data({1, 2, 3, 4, 5, 6});
  const std::vector<uint8_t> whole = mod.Build();
  struct {
    const char *what;
    size_t size;
  } cases[] = {{"empty file", 0}, {"inside the third sample record", 100}};
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    Loaded got(std::vector<uint8_t>(whole.begin(), whole.begin() + c.size));
    // Without a signature this is the 15-sample layout.
    EXPECT_EQ(got.song.numSamples, 15);
    EXPECT_EQ(got.song.numChannels, 4);
    EXPECT_EQ(got.song.numPatterns, 1);
    ASSERT_EQ(got.transfer.patterns.size(), 1u);
    ASSERT_EQ(got.transfer.samples.size(), 15u);
    // No cell bytes were read at all, so the cells are decoded from zeros: no note, and effect 0
    // with data 0.
    ExpectCell(got.At(0, 63, 3), kNoNote, 0, 0, 0);
    if (c.size >= 100) {
      EXPECT_EQ(got.song.name, "cut short");
      EXPECT_EQ(got.Sample(1).name, "first");
      EXPECT_EQ(got.Sample(1).length, 6u);
      // The record with the length 6 was inside the file but the data were not, so they come out
      // as six zeros.
      EXPECT_EQ(got.Sample(1).data, std::vector<int8_t>(6, 0));
    } else {
      EXPECT_EQ(got.song.name, "");
      EXPECT_EQ(got.Sample(1).length, 0u);
    }
  }
}
