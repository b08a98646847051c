// MTM loader: track cells, patterns assembled from shared tracks, the header
// counts, samples and their data, files that end early or claim more than
// they hold, and a render through the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "engine/PitchTables.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "tests/LoaderHarness.h"
#include "tests/ProgramHarness.h"
#include "tests/builders/MTMBuilder.h"

namespace {

using CellBytes = MTMBuilder::CellBytes;

// A stored cell of zero bytes: no note, and effect 0 with data 0.
bool IsZeroCell(const _QAVNote &n) {
  return n.note == kNoNote && n.sample == 0 && n.volume == kNoVolume && n.effect == 0 && n.data == 0;
}

// A track whose row r holds pitch r + 1 of sample `sample`, so that every
// cell tells which track and row it came from.
MTMBuilder::Track MarkedTrack(unsigned sample) {
  MTMBuilder::Track track{};
  for (unsigned r = 0; r < 64; r++) track[r] = MTMBuilder::Cell(r % 63 + 1, sample, 0xC, r);
  return track;
}

class LoadMTM : public LoaderTest<LoaderMTM> {
 protected:
  // Whether a loaded track holds the cells of MarkedTrack(sample).
  bool HoldsMarkedTrack(size_t pattern, size_t channel, unsigned sample) const {
    for (unsigned r = 0; r < 64; r++) {
      const _QAVNote &n = Cell(pattern, channel, r);
      if (n.note != r % 63 + 1 + 25 || n.sample != sample || n.effect != kSetVolume || n.data != r) return false;
    }
    return true;
  }

  // What every load must hand the player, however damaged the file.
  void ExpectConsistentSong() const {
    EXPECT_EQ(console, "");
    ASSERT_EQ(transfer.samples.size(), song.numSamples);
    const bool built = transfer.patterns.size() == song.numPatterns;
    ASSERT_TRUE(built || (song.numPatterns == 0 && transfer.patterns.size() == 256));
    for (const _QAVPattern &p : transfer.patterns) {
      ASSERT_EQ(p.tracks.size(), built ? song.numChannels : 0u);
      for (const _QAVTrack &t : p.tracks) {
        ASSERT_EQ(t.numRows, 64);
        ASSERT_EQ(t.notes.size(), 64u);
        for (const _QAVNote &n : t.notes) {
          EXPECT_TRUE((n.note >= 26 && n.note <= 88) || n.note == kNoNote) << "note " << n.note;
          EXPECT_LE(n.sample, 63);
          EXPECT_EQ(n.volume, kNoVolume);
        }
      }
    }
    for (const _QAVSample &s : transfer.samples) EXPECT_EQ(s.length, s.data.size());
  }
};

TEST_F(LoadMTM, TrackCellsDecodeByTheCellTable) {
  struct {
    CellBytes bytes;
    uint16_t note;
    uint8_t sample, effect, data;
  } cases[] = {
      {{0x00, 0x00, 0x00}, kNoNote, 0, 0, 0x00},
      {{0x04, 0x1A, 0x35}, 26, 1, kVolSlide, 0x30},  // a slide up drops the slide down
      {{0x04, 0x1A, 0x05}, 26, 1, kVolSlide, 0x05},
      {{0x04, 0x1A, 0xF0}, 26, 1, kVolSlide, 0xF0},
      {{0x04, 0x1C, 0x35}, 26, 1, kSetVolume, 0x35},  // other effects keep both nibbles
      {{0xFF, 0xFF, 0x00}, 88, 63, kSetSpeedTempo, 0x00},
      {{0x03, 0x0D, 0x20}, kNoNote, 48, kPatternBreak, 0x20},  // a sample without a note
      // Pitch 24 sounds the sample at its own rate, as a MOD's 428 does.
      {{0x60, 0x20, 0x00}, 49, 2, kArpeggio, 0x00},
  };
  MTMBuilder b;
  b.channels = 1;
  b.tracks.resize(1);
  for (size_t r = 0; r < std::size(cases); r++) b.tracks[0][r] = cases[r].bytes;
  b.patterns = {{1}};
  Load(b.Build().bytes);

  ExpectConsistentSong();
  for (size_t r = 0; r < std::size(cases); r++) {
    const _QAVNote &cell = Cell(0, 0, r);
    SCOPED_TRACE(testing::Message() << "row " << r);
    EXPECT_EQ(cell.note, cases[r].note);
    EXPECT_EQ(cell.sample, cases[r].sample);
    EXPECT_EQ(cell.volume, kNoVolume);
    EXPECT_EQ(cell.effect, cases[r].effect);
    EXPECT_EQ(cell.data, cases[r].data);
  }
  EXPECT_EQ(PeriodTable[49 - 1], 4 * 428);
}

TEST_F(LoadMTM, PatternsNameTheirTracksAndEveryOtherNumberGivesAnEmptyTrack) {
  MTMBuilder b;
  b.channels = 34;  // beyond the 32 track numbers a pattern holds
  b.tracks = {MarkedTrack(1), MarkedTrack(2), MTMBuilder::Track{}};
  MTMBuilder::Sequence first{};
  first[0] = 2;
  first[1] = 0;   // no track
  first[2] = 4;   // past the three stored tracks
  first[3] = 3;   // a stored track of zero bytes
  first[31] = 1;
  MTMBuilder::Sequence second{};
  second[0] = 2;  // tracks are shared between patterns
  second[5] = 2;  // and between channels
  b.patterns = {first, second};
  Load(b.Build().bytes);

  ExpectConsistentSong();
  EXPECT_EQ(song.numPatterns, 2);
  EXPECT_EQ(song.numChannels, 34);
  EXPECT_TRUE(HoldsMarkedTrack(0, 0, 2));
  EXPECT_TRUE(HoldsMarkedTrack(0, 31, 1));
  EXPECT_TRUE(HoldsMarkedTrack(1, 0, 2));
  EXPECT_TRUE(HoldsMarkedTrack(1, 5, 2));
  for (unsigned r = 0; r < 64; r++) {
    SCOPED_TRACE(testing::Message() << "row " << r);
    for (size_t channel : {1, 2, 4, 30, 32, 33}) EXPECT_TRUE(IsEmptyCell(Cell(0, channel, r))) << channel;
    EXPECT_TRUE(IsZeroCell(Cell(0, 3, r)));
    EXPECT_TRUE(IsEmptyCell(Cell(1, 1, r)));
  }
}

TEST_F(LoadMTM, WholeFileFillsSongSamplesAndComment) {
  MTMBuilder b;
  b.name = std::string(20, 'n');  // a full field has no terminator
  b.channels = 2;
  b.lastOrder = 2;
  b.orders[0] = 1;
  b.orders[1] = 0;
  b.orders[2] = 1;
  b.orders[127] = 9;
  b.tracks = {MarkedTrack(1)};
  b.patterns = {{1, 1}, {0, 1}};
  b.comment = {'h', 'i', 0, '!'};
  MTMBuilder::Sample lead{std::string(22, 'L'), {0x00, 0x80, 0xFF, 0x7F, 0x01}};
  lead.loopStart = 1;
  lead.loopEnd = 4;
  lead.finetune = 5;
  lead.volume = 48;
  MTMBuilder::Sample quiet{"quiet", {0x81}};
  quiet.volume = 0;
  b.samples = {lead, quiet};
  Load(b.Build().bytes);

  ExpectConsistentSong();  // also: the loader prints nothing
  EXPECT_EQ(song.name, std::string(20, 'n'));
  EXPECT_EQ(song.numChannels, 2);
  EXPECT_EQ(song.numSamples, 2);
  EXPECT_EQ(song.numPatterns, 2);
  EXPECT_EQ(song.numOrders, 3);
  EXPECT_EQ(song.initialSpeed, 6);
  EXPECT_EQ(song.initialTempo, 125);
  for (size_t i = 0; i < 128; i++) EXPECT_EQ(song.orders[i], b.orders[i]) << "entry " << i;
  EXPECT_EQ(song.comment, (std::vector<uint8_t>{'h', 'i', 0, '!'}));

  const _QAVSample &s = transfer.samples.at(0);
  EXPECT_EQ(s.name, std::string(22, 'L'));
  EXPECT_EQ(s.length, 5u);
  EXPECT_EQ(s.data, (std::vector<int8_t>{-128, 0, 127, -1, -127}));  // stored unsigned
  EXPECT_EQ(s.loopStart, 1u);
  EXPECT_EQ(s.loopEnd, 4u);
  EXPECT_EQ(s.finetune, 5);
  EXPECT_EQ(s.c4Speed, 8651u);
  EXPECT_EQ(s.volume, 48);
  EXPECT_EQ(s.bits, 8);
  EXPECT_EQ(transfer.samples.at(1).name, "quiet");
  EXPECT_EQ(transfer.samples.at(1).data, (std::vector<int8_t>{1}));
  EXPECT_EQ(transfer.samples.at(1).volume, 0);

  EXPECT_TRUE(HoldsMarkedTrack(0, 0, 1));
  EXPECT_TRUE(HoldsMarkedTrack(0, 1, 1));
  EXPECT_TRUE(IsEmptyCell(Cell(1, 0, 0)));
  EXPECT_TRUE(HoldsMarkedTrack(1, 1, 1));
}

TEST_F(LoadMTM, FinetuneByteGivesTheRate) {
  struct { uint8_t finetune; uint32_t c4Speed; } cases[] = {
      {0, 8363}, {1, 8413}, {7, 8757}, {8, 7895}, {15, 8280}, {16, 8363}, {255, 8363},
  };
  for (auto c : cases) {
    MTMBuilder b;
    b.samples = {{"", {0x80}}};
    b.samples[0].finetune = c.finetune;
    Load(b.Build().bytes);
    EXPECT_EQ(transfer.samples.at(0).c4Speed, c.c4Speed) << "finetune " << int(c.finetune);
    EXPECT_EQ(transfer.samples.at(0).finetune, c.finetune);
  }
}

TEST_F(LoadMTM, CountsWrapAtEightBits) {
  struct { const char *what; uint8_t lastOrder; unsigned numOrders; } cases[] = {
      {"one order", 0, 1},
      {"the last order number 255 leaves nothing to play", 255, 0},
      {"127", 127, 128},
  };
  for (auto c : cases) {
    MTMBuilder b;
    b.lastOrder = c.lastOrder;
    b.patterns = {{}};
    Load(b.Build().bytes);
    EXPECT_EQ(song.numOrders, c.numOrders) << c.what;
  }
}

TEST_F(LoadMTM, NoChannelsGivePatternsWithoutTracks) {
  MTMBuilder b;
  b.channels = 0;
  b.tracks = {MarkedTrack(1)};
  b.patterns = {{1, 1}, {1}};
  b.samples = {{"", {0x90}}};
  Load(b.Build().bytes);

  ExpectConsistentSong();
  ASSERT_EQ(transfer.patterns.size(), 2u);
  for (const _QAVPattern &p : transfer.patterns) EXPECT_TRUE(p.tracks.empty());
  EXPECT_EQ(transfer.samples.at(0).data, (std::vector<int8_t>{16}));
}

TEST_F(LoadMTM, LastPatternNumber255BuildsNoPatternAndReadsNoSequencingTable) {
  MTMBuilder b;
  b.channels = 2;
  b.lastPattern = 255;
  b.tracks = {MarkedTrack(1)};
  b.patterns = {{1, 1}};  // written, but the header does not count it
  b.commentLength = 4;
  b.samples = {{"", {0x90, 0x91}}};
  const MTMBuilder::Image image = b.Build();
  Load(image.bytes);

  ExpectConsistentSong();
  EXPECT_EQ(song.numPatterns, 0);
  ASSERT_EQ(transfer.patterns.size(), 256u);
  for (const _QAVPattern &p : transfer.patterns) EXPECT_TRUE(p.tracks.empty());
  // The comment and the sample data are read from where the table begins.
  EXPECT_EQ(song.comment, (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(transfer.samples.at(0).data, (std::vector<int8_t>{-128, -128}));
}

TEST_F(LoadMTM, EmptyCommentReadsNoByte) {
  MTMBuilder b;
  b.patterns = {{}};
  b.samples = {{"", {0x90, 0x91}}};
  Load(b.Build().bytes);
  EXPECT_TRUE(song.comment.empty());
  EXPECT_EQ(transfer.samples.at(0).data, (std::vector<int8_t>{16, 17}));
}

TEST_F(LoadMTM, CountsPastTheEndOfTheFileKeepOnlyWhatItHolds) {
  // Each table of the file in turn claims more than is left; what the file
  // lacks reads as zero bytes, and nothing is kept that the file does not hold.
  MTMBuilder b;
  b.channels = 3;
  b.tracks = {MarkedTrack(1), MarkedTrack(2)};
  b.patterns = {{1, 2, 2}};
  b.comment = {'a', 'b', 'c'};
  b.samples = {{"", std::vector<uint8_t>(100, 0xC0)}, {"", std::vector<uint8_t>(100, 0xC0)}};
  const MTMBuilder::Image image = b.Build();

  {
    SCOPED_TRACE("the file ends inside the tracks, so no track number is there");
    Load(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + image.tracksAt + 192 + 30));
    ExpectConsistentSong();
    ASSERT_EQ(song.numPatterns, 1);
    for (size_t channel = 0; channel < 3; channel++)
      for (unsigned r = 0; r < 64; r++) EXPECT_TRUE(IsEmptyCell(Cell(0, channel, r))) << "row " << r;
    EXPECT_TRUE(song.comment.empty());
  }
  {
    SCOPED_TRACE("the sequencing table ends after one track number");
    Load(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + image.sequenceAt + 2));
    ExpectConsistentSong();
    EXPECT_TRUE(HoldsMarkedTrack(0, 0, 1));
    for (unsigned r = 0; r < 64; r++) EXPECT_TRUE(IsEmptyCell(Cell(0, 2, r))) << "row " << r;
  }
  {
    SCOPED_TRACE("the comment is cut short");
    Load(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + image.commentAt + 2));
    EXPECT_EQ(song.comment, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_TRUE(transfer.samples.at(0).data.empty());
  }
  {
    SCOPED_TRACE("the sample data are cut short");
    Load(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + image.dataAt[1] + 40));
    EXPECT_EQ(transfer.samples.at(0).length, 100u);
    EXPECT_EQ(transfer.samples.at(1).length, 40u);
    for (int8_t v : transfer.samples.at(1).data) EXPECT_EQ(v, 0x40);
  }
  {
    SCOPED_TRACE("65535 tracks, a 65535-byte comment and 4 GiB samples in a short file");
    MTMBuilder huge = b;
    huge.trackCount = 0xFFFF;
    huge.commentLength = 0xFFFF;
    huge.lastPattern = 254;
    for (MTMBuilder::Sample &s : huge.samples) s.length = 0xFFFFFFFF;
    const std::vector<uint8_t> bytes = huge.Build().bytes;
    Load(bytes);
    ExpectConsistentSong();
    EXPECT_EQ(song.numPatterns, 255);
    // The tracks took the rest of the file, so no pattern found a track number.
    EXPECT_TRUE(IsEmptyCell(Cell(0, 0, 0)));
    EXPECT_TRUE(IsEmptyCell(Cell(254, 2, 63)));
    EXPECT_TRUE(song.comment.empty());
    EXPECT_TRUE(transfer.samples.at(0).data.empty());
  }
}

TEST_F(LoadMTM, FileEndingAnywhereLoadsWithAConsistentSong) {
  MTMBuilder b;
  b.channels = 2;
  b.lastOrder = 1;
  b.orders[1] = 1;
  b.tracks = {MarkedTrack(3), MarkedTrack(1)};
  b.patterns = {{1, 2}, {2, 0}};
  b.comment = {'x', 'y'};
  b.samples = {{"one", {1, 2, 3}}, {"two", std::vector<uint8_t>(9, 0xEE)}, {"three", {}}};
  const std::vector<uint8_t> full = b.Build().bytes;
  for (size_t size = 0; size <= full.size(); size++) {
    SCOPED_TRACE("file cut to " + std::to_string(size) + " bytes");
    Load(std::vector<uint8_t>(full.begin(), full.begin() + size));
    ExpectConsistentSong();
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(HoldsMarkedTrack(1, 0, 1));
  EXPECT_EQ(transfer.samples.at(1).data, std::vector<int8_t>(9, 0x6E));
}

class RenderMTM : public program::ProgramTest {};

TEST_F(RenderMTM, PlaysEveryOrderAndPrintsOnlyTheOrderLines) {
  MTMBuilder b;
  b.channels = 4;
  b.lastOrder = 2;
  b.orders[0] = 0;
  b.orders[1] = 1;
  b.orders[2] = 0;
  b.tracks.resize(2);
  b.tracks[0][0] = MTMBuilder::Cell(24, 1);
  b.tracks[1][0] = MTMBuilder::Cell(0, 0, 0xF, 3);  // speed 3 from this row on
  b.patterns = {{1}, {2, 1}};
  b.samples = {{"tone", std::vector<uint8_t>(3000, 0xF0)}};
  b.samples[0].loopStart = 1000;
  b.samples[0].loopEnd = 3000;
  Write("TUNE.MTM", b.Build().bytes);

  const program::ProgramRun run = Program("TUNE.MTM");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Orders 0 and 1 at speed 6 and 3 of 64 rows; order 2 keeps speed 3:
  // 64 x (6 + 3 + 3) ticks of 882 samples, 15.36 seconds.
  EXPECT_EQ(program::WithoutClockLines(run.out),
            program::ExpectedConsole("TUNE.MTM", "",
                                     "Processing order [0/3]\nProcessing order [1/3]\nProcessing order [2/3]\n",
                                     15));
  const std::string pcm = program::ReadFile(Path("QAVOUT.RAW"));
  ASSERT_EQ(pcm.size(), 64u * 12 * 882 * 2);
  EXPECT_NE(pcm.substr(pcm.size() - 2), std::string(2, '\0')) << "the looped note is still heard";
}

}  // namespace
