// 669 loader: cell decoding and its debug lines, the order count, samples
// and their data, files that end early, and a render through the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/PitchTables.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "tests/LoaderHarness.h"
#include "tests/ProgramHarness.h"
#include "tests/builders/Module669Builder.h"

namespace {

using CellBytes = Module669Builder::CellBytes;

std::string DebugLine(int note, int sample, int volume, int command, int data) {
  char line[96];
  std::snprintf(line, sizeof line, "Period: %i  Sample: %i  Volume: %i  Command: %i  Data: %i\n", note,
                sample, volume, command, data);
  return line;
}

// Line n of a console, counted from 0, with its end.
std::string Line(const std::string &console, size_t n) {
  size_t start = 0;
  for (size_t i = 0; i < n && start != std::string::npos; i++) {
    start = console.find('\n', start);
    if (start != std::string::npos) start++;
  }
  if (start == std::string::npos || start >= console.size()) return "";
  return console.substr(start, console.find('\n', start) + 1 - start);
}

// What a kEmpty cell prints.
const std::string kEmptyLine = DebugLine(255, 0, 255, 0, 0);

// The console of a load: the progress line, then one line per cell, row by
// row, channel 0 first; `lines` replaces the lines of the cells it names.
std::string LoadConsole(unsigned patterns, const std::vector<std::pair<unsigned, std::string>> &lines) {
  std::vector<std::string> cells(patterns * 512, kEmptyLine);
  for (const auto &line : lines) cells.at(line.first) = line.second;
  std::string console = "Reading data...\n";
  for (const std::string &cell : cells) console += cell;
  return console;
}

class Load669 : public LoaderTest<Loader669> {
 protected:
  // What every load must hand the player, however damaged the file.
  void ExpectConsistentSong() const {
    ASSERT_EQ(transfer.patterns.size(), song.numPatterns);
    ASSERT_EQ(transfer.samples.size(), song.numSamples);
    EXPECT_EQ(song.numChannels, 8);
    for (const _QAVPattern &p : transfer.patterns) {
      ASSERT_EQ(p.tracks.size(), 8u);
      for (const _QAVTrack &t : p.tracks) {
        ASSERT_EQ(t.numRows, 64);
        ASSERT_EQ(t.notes.size(), 64u);
        for (const _QAVNote &n : t.notes) {
          EXPECT_TRUE((n.note >= 25 && n.note <= 88) || n.note == kNoNote) << "note " << n.note;
          EXPECT_LE(n.sample, 64);
          EXPECT_EQ(n.effect, kNoEffect);
          EXPECT_EQ(n.data, 0);
        }
      }
    }
    for (const _QAVSample &s : transfer.samples) {
      EXPECT_EQ(s.length, s.data.size());
      EXPECT_EQ(s.loopEnd, 0u);
    }
    // Every pattern cell prints one line.
    size_t lines = 0;
    for (char c : console) lines += c == '\n';
    EXPECT_EQ(lines, 1 + 512u * song.numPatterns);
  }
};

TEST_F(Load669, CellBytesGiveNoteSampleVolumeAndTheirDebugLine) {
  struct {
    CellBytes bytes;
    uint16_t note;
    uint8_t sample, volume;
    int command, data;
  } cases[] = {
      {{0xFE, 0x37, 0x13}, kNoNote, 0, 28, 1, 3},  // volume only
      {{0xFF, 0x37, 0x34}, kNoNote, 0, kNoVolume, 3, 4},
      {{0x00, 0x0F, 0xFF}, 25, 1, 60, 0, 0},       // the lowest note; no command
      {{0xFB, 0xFF, 0x52}, 87, 64, 60, 5, 2},
      {{0xFD, 0x00, 0xFF}, 88, 17, 0, 0, 0},       // the highest note
      // Note value 24 sounds the sample at its own rate, as a MOD's 428 does.
      {{0x60, 0x10, 0x0F}, 49, 2, 0, 0, 15},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.bytes[0]) << " " << int(c.bytes[1]) << " "
                                    << int(c.bytes[2]));
    Module669Builder b;
    b.patterns.resize(1);
    b.patterns[0].At(0, 0) = c.bytes;
    Load(b.Build().bytes);

    const _QAVNote &cell = Cell(0, 0, 0);
    EXPECT_EQ(cell.note, c.note);
    EXPECT_EQ(cell.sample, c.sample);
    EXPECT_EQ(cell.volume, c.volume);
    EXPECT_EQ(cell.effect, kNoEffect);  // the command is printed, not played
    EXPECT_EQ(cell.data, 0);
    EXPECT_EQ(Line(console, 1), DebugLine(c.note, c.sample, c.volume, c.command, c.data));
  }
  EXPECT_EQ(PeriodTable[49 - 1], 4 * 428);
}

TEST_F(Load669, OrderCountIsEveryEntryOtherThan255) {
  struct {
    const char *what;
    std::vector<uint8_t> orders;  // the rest of the 128 entries are 255
    unsigned numOrders;
  } cases[] = {
      {"entries behind the first end marker count", {0, 1, 255, 2}, 3},
      {"an end marker first", {255, 7}, 1},
      {"all end markers", {}, 0},
      {"all 128 entries", std::vector<uint8_t>(128, 0), 128},
  };
  for (const auto &c : cases) {
    Module669Builder b;
    std::copy(c.orders.begin(), c.orders.end(), b.orders.begin());
    Load(b.Build().bytes);
    EXPECT_EQ(song.numOrders, c.numOrders) << c.what;
    for (size_t i = 0; i < 128; i++) EXPECT_EQ(song.orders[i], b.orders[i]) << c.what << ", entry " << i;
  }
}

TEST_F(Load669, SmallSongFillsSongSamplesCellsAndConsole) {
  Module669Builder b;
  b.message = std::string(108, 'm');  // a full field has no terminator
  b.SetOrders({1, 0});
  b.samples = {{"thirteen char", {0x00, 0x80, 0xFF, 0x7F}, {}, 1, 3},  // loop points are ignored
               {"short", {0x40}}};
  b.patterns.resize(2);
  b.patterns[0].At(0, 7) = Module669Builder::Note(30, 2, 9, 0xD1);
  b.patterns[0].At(1, 0) = Module669Builder::VolumeOnly(0);
  b.patterns[1].At(63, 7) = Module669Builder::Note(0, 1, 15);
  Load(b.Build().bytes);

  EXPECT_EQ(console, LoadConsole(2, {{7, DebugLine(55, 2, 36, 13, 1)},
                                     {8, DebugLine(255, 0, 0, 0, 0)},
                                     {512 + 511, DebugLine(25, 1, 60, 0, 0)}}));
  EXPECT_EQ(song.name, std::string(108, 'm'));
  EXPECT_EQ(song.numChannels, 8);
  EXPECT_EQ(song.numSamples, 2);
  EXPECT_EQ(song.numPatterns, 2);
  EXPECT_EQ(song.numOrders, 2);
  EXPECT_EQ(song.initialSpeed, 6);
  EXPECT_EQ(song.initialTempo, 125);
  EXPECT_TRUE(song.comment.empty());

  const _QAVSample &first = transfer.samples.at(0);
  EXPECT_EQ(first.name, "thirteen char");
  EXPECT_EQ(first.length, 4u);
  EXPECT_EQ(first.data, (std::vector<int8_t>{-128, 0, 127, -1}));  // stored unsigned
  EXPECT_EQ(first.c4Speed, 8363u);
  EXPECT_EQ(first.volume, 0);
  EXPECT_EQ(first.finetune, 0);
  EXPECT_EQ(first.loopStart, 0u);
  EXPECT_EQ(first.loopEnd, 0u);
  EXPECT_EQ(first.bits, 8);
  EXPECT_EQ(transfer.samples.at(1).data, (std::vector<int8_t>{-64}));

  EXPECT_EQ(Cell(0, 7, 0).note, 55);
  EXPECT_EQ(Cell(0, 7, 0).volume, 36);
  EXPECT_EQ(Cell(0, 0, 1).volume, 0);
  EXPECT_EQ(Cell(1, 7, 63).sample, 1);
  EXPECT_EQ(Cell(0, 0, 0).note, kNoNote);
  ExpectConsistentSong();
}

TEST_F(Load669, PartsFollowEachOtherWhateverTheCounts) {
  struct {
    const char *what;
    size_t samples, patterns;
  } cases[] = {
      {"no samples: the patterns begin at 497", 0, 1},
      {"no patterns: the data begin behind the records", 2, 0},
      {"both", 2, 2},
  };
  for (const auto &c : cases) {
    Module669Builder b;
    for (size_t i = 0; i < c.samples; i++)
      b.samples.push_back({"s" + std::to_string(i), i == 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x90, 0x91}});
    b.patterns.resize(c.patterns);
    if (c.patterns) b.patterns.back().At(0, 0) = Module669Builder::Note(9, 3, 2);
    Load(b.Build().bytes);

    ExpectConsistentSong();
    if (c.patterns) {
      EXPECT_EQ(Cell(c.patterns - 1, 0, 0).note, 34) << c.what;
    }
    if (c.samples) {
      // A sample of length 0 takes no byte, so the next one gets its own.
      EXPECT_TRUE(transfer.samples[0].data.empty()) << c.what;
      EXPECT_EQ(transfer.samples[1].data, (std::vector<int8_t>{16, 17})) << c.what;
    }
  }
}

TEST_F(Load669, SampleDataIsCutWhereTheFileEnds) {
  struct {
    const char *what;
    std::vector<uint32_t> lengths;
    size_t bytesHeld;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"the second sample is cut, the third gets nothing", {100, 100, 100}, 150, {100, 50, 0}},
      {"a length of 4 GiB keeps what is there", {0xFFFFFFFF, 10}, 30, {30, 0}},
      {"nothing held", {5}, 0, {0}},
  };
  for (const auto &c : cases) {
    Module669Builder b;
    for (uint32_t length : c.lengths) b.samples.push_back({"", {}, length});
    b.samples[0].data.resize(c.bytesHeld);
    for (size_t i = 0; i < c.bytesHeld; i++) b.samples[0].data[i] = uint8_t(i);
    Load(b.Build().bytes);

    ExpectConsistentSong();
    for (size_t i = 0; i < c.kept.size(); i++) EXPECT_EQ(transfer.samples[i].length, c.kept[i]) << c.what << ", sample " << i;
    // The bytes are taken in file order across the samples.
    int8_t next = -128;
    for (const _QAVSample &s : transfer.samples)
      for (int8_t point : s.data) EXPECT_EQ(point, next++) << c.what;
  }
}

TEST_F(Load669, FileEndingAnywhereLoadsWithAConsistentSong) {
  Module669Builder b;
  b.SetOrders({0, 1, 0});
  b.samples = {{"one", std::vector<uint8_t>(20, 0xA0)}, {"two", std::vector<uint8_t>(8, 0x10)}};
  b.patterns.resize(2);
  b.patterns[0].At(0, 0) = Module669Builder::Note(12, 2, 5, 0x31);
  b.patterns[0].At(0, 1) = Module669Builder::Note(40, 1, 3, 0x42);
  b.patterns[1].At(5, 5) = Module669Builder::VolumeOnly(7);
  const Module669Builder::Image image = b.Build();
  const size_t cell01 = image.patternAt[0] + 3;  // row 0, channel 1
  const size_t cuts[] = {0, 1, 111, 112, 300, 497, 497 + 30, image.patternAt[0], cell01 + 1, cell01 + 2,
                         image.patternAt[1] + 700, image.dataAt[0], image.dataAt[1] + 3, image.bytes.size()};
  for (size_t size : cuts) {
    SCOPED_TRACE("file cut to " + std::to_string(size) + " bytes");
    Load(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + size));
    ExpectConsistentSong();
  }

  // A cell cut short keeps the bytes of the cell before it, and every cell
  // after it reads nothing new.
  Load(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + cell01 + 1));
  const _QAVNote cut = Cell(0, 1, 0);
  EXPECT_EQ(cut.note, 40 + 25);
  EXPECT_EQ(cut.sample, 2);
  EXPECT_EQ(cut.volume, 20);
  EXPECT_EQ(Cell(1, 7, 63).note, cut.note);
  EXPECT_EQ(Line(console, 2), DebugLine(65, 2, 20, 3, 1));
  EXPECT_TRUE(transfer.samples[0].data.empty());

  // A header cut inside the order list: the missing entries read as 0 and
  // count, and no record, pattern or sample byte is there.
  Load(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + 120));
  EXPECT_EQ(song.numOrders, 3 + 121);
  EXPECT_EQ(transfer.samples.at(1).name, "");
  EXPECT_EQ(Cell(1, 0, 0).note, 25);  // a zeroed cell is note 0 of sample 1
}

class Render669 : public program::ProgramTest {};

TEST_F(Render669, PlaysTheOrdersUpToTheFirstEndMarker) {
  Module669Builder b;
  b.SetOrders({1, 0, 255, 1});
  b.samples = {{"tone", std::vector<uint8_t>(4000, 0xF0)}};
  b.patterns.resize(2);
  b.patterns[1].At(0, 3) = Module669Builder::Note(24, 1, 15);
  Write("TUNE.669", b.Build().bytes);

  const program::ProgramRun run = Program("TUNE.669");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // 2 patterns of 64 rows of 6 ticks of 882 samples: 15.36 seconds.
  EXPECT_EQ(program::WithoutClockLines(run.out),
            program::ExpectedConsole("TUNE.669", LoadConsole(2, {{512 + 3, DebugLine(49, 1, 60, 0, 0)}}),
                                     "Processing order [0/3]\nProcessing order [1/3]\nProcessing order [2/3]\n",
                                     15));
  const std::string pcm = program::ReadFile(Path("QAVOUT.RAW"));
  ASSERT_EQ(pcm.size(), 2u * 64 * 6 * 882 * 2);
  EXPECT_NE(pcm.find_first_not_of('\0'), std::string::npos) << "the note is heard";
}

}  // namespace
