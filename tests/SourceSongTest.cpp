// The MOD as stored, for the tracker rules: raw fields as the file holds
// them, every signature's layout, and a loader that changes nothing for the
// classic song whether it keeps the record or not.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "tests/CorpusIndex.h"
#include "tests/tracker/TrackerHarness.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/TrackedModBuilder.h"

namespace {

using modbuilder::ModBuilder;

TEST(SourceSong, SignaturesChooseTheLayout) {
  struct Case {
    const char *signature;  // empty: the 15-sample layout
    unsigned cellsPerRow;   // as the builder writes the file
    unsigned channels, samples;
  };
  const Case cases[] = {
      {"M.K.", 4, 4, 31}, {"M!K!", 4, 4, 31}, {"FLT4", 4, 4, 31}, {"6CHN", 6, 6, 31},
      {"8CHN", 8, 8, 31}, {"CD81", 8, 8, 31}, {"FA06", 6, 6, 31}, {"", 4, 4, 15},
  };
  for (const Case &c : cases) {
    ModBuilder mod;
    if (*c.signature)
      mod.Signature(c.signature, c.cellsPerRow);
    else
      mod.FifteenSamples();
    mod.Orders({0}).Cell(0, 63, c.cellsPerRow - 1, 0x123, 0x1F, 0xE, 0xD4);
    const SourceSong song = qavtest::SourceOf(mod.Build());
    EXPECT_EQ(song.signature, c.signature);
    EXPECT_EQ(song.channels, c.channels) << c.signature;
    EXPECT_EQ(song.samples.size(), c.samples) << c.signature;
    ASSERT_EQ(song.patterns.size(), 1u) << c.signature;
    const SourceCell &cell = song.Cell(0, 63, c.channels - 1);
    EXPECT_EQ(cell.period, 0x123) << c.signature;
    EXPECT_EQ(cell.sample, 0x1F) << c.signature;
    EXPECT_EQ(cell.effect, 0xE) << c.signature;
    EXPECT_EQ(cell.param, 0xD4) << c.signature;
  }
}

// StarTrekker's 8 channels: two stored 4-channel halves per pattern, named
// by even order entries.
TEST(SourceSong, Flt8JoinsItsHalves) {
  ModBuilder mod;
  mod.Signature("FLT8", 4).Orders({0, 2});
  mod.Cell(1, 5, 3, 428, 1, 0xC, 0x20).Cell(2, 0, 0, 214, 2).Cell(3, 0, 0, 0, 0);
  const SourceSong song = qavtest::SourceOf(mod.Build());
  EXPECT_EQ(song.channels, 8u);
  ASSERT_EQ(song.patterns.size(), 2u);
  EXPECT_EQ(song.orders[0], 0);
  EXPECT_EQ(song.orders[1], 1);
  EXPECT_EQ(song.Cell(0, 5, 7).period, 428);
  EXPECT_EQ(song.Cell(1, 0, 0).period, 214);
}

// Mod's Grave's 8 channels under "M.K." show only in the file's size and a
// restart byte of 0.
TEST(SourceSong, ModsGraveFilesAreReadAsEightChannels) {
  struct Case {
    uint8_t restart;
    unsigned cellsPerRow, channels;
  };
  for (const Case c : {Case{0, 8, 8}, Case{127, 8, 4}, Case{0, 4, 4}}) {
    ModBuilder mod;
    mod.Signature("M.K.", c.cellsPerRow).Restart(c.restart).Orders({0, 1});
    mod.Sample(1).Data({1, 2, 3, 4});
    EXPECT_EQ(qavtest::SourceOf(mod.Build()).channels, c.channels) << int(c.restart) << ", " << c.cellsPerRow;
  }
}

// SoundTracker 2.6 and Ice Tracker files: each position's pattern is
// put together from the four tracks its table names. Tables that do not
// hold leave the file to the 15-sample reading.
TEST(SourceSong, TrackedFilesJoinTheirTracks) {
  struct Case {
    const char *what;
    std::string magic;
    std::vector<std::array<uint8_t, 4>> positions;
    int trackCount;        // -1: the tracks written (3)
    uint8_t unusedNumber;  // position 100's first track, outside the song
    bool tracked;
  };
  const Case cases[] = {
      {"Ice Tracker", "IT10", {{0, 1, 2, 1}, {2, 2, 0, 1}}, -1, 0, true},
      {"SoundTracker 2.6", std::string("MTN\0", 4), {{0, 1, 2, 1}, {2, 2, 0, 1}}, -1, 0, true},
      {"a song track past the count", "IT10", {{0, 1, 2, 3}}, -1, 0, false},
      {"an unused track at the count", "IT10", {{0, 1, 2, 1}}, -1, 3, true},
      {"an unused track past the count", "IT10", {{0, 1, 2, 1}}, -1, 4, false},
      {"no positions", "IT10", {}, -1, 0, false},
      {"another magic", "IT11", {{0, 1, 2, 1}}, -1, 0, false},
  };
  for (const Case &c : cases) {
    modbuilder::TrackedModBuilder mod;
    mod.Magic(c.magic);
    for (const auto &position : c.positions) mod.Position(position);
    mod.Track(0, 5, 428, 1, 0xC, 0x20).Track(2, 63, 214, 31, 0xF, 0x42);
    mod.Sample(31).Data({1, 2, 3, 4});
    std::vector<uint8_t> bytes = mod.Build();
    bytes[952 + 100 * 4] = c.unusedNumber;
    const SourceSong song = qavtest::SourceOf(bytes);
    if (!c.tracked) {
      EXPECT_EQ(song.samples.size(), 15u) << c.what;
      continue;
    }
    EXPECT_EQ(song.signature, c.magic) << c.what;
    EXPECT_EQ(song.channels, 4u) << c.what;
    ASSERT_EQ(song.samples.size(), 31u) << c.what;
    ASSERT_EQ(song.patterns.size(), c.positions.size()) << c.what;
    EXPECT_EQ(song.songLength, c.positions.size()) << c.what;
    for (size_t p = 0; p < c.positions.size(); p++) {
      EXPECT_EQ(song.orders[p], p) << c.what;
      for (unsigned ch = 0; ch < 4; ch++) {
        const unsigned track = c.positions[p][ch];
        EXPECT_EQ(song.Cell(unsigned(p), 5, ch).period, track == 0 ? 428 : 0) << c.what << " " << p << "/" << ch;
        EXPECT_EQ(song.Cell(unsigned(p), 63, ch).param, track == 2 ? 0x42 : 0) << c.what << " " << p << "/" << ch;
      }
    }
    EXPECT_EQ(song.samples[30].data, (std::vector<int8_t>{1, 2, 3, 4})) << c.what;
  }
}

TEST(SourceSong, KeepsTheFieldsAsStored) {
  ModBuilder mod;
  mod.Title("raw").Orders({1, 0, 1}).Restart(127);
  mod.Order(100, 3);  // behind the song length, still counted
  mod.Sample(1).Data({1, 2, 3, 4, 5, 6}).Loop(1, 2);
  mod.Sample(1).volume = 0;
  mod.Sample(1).finetune = 0x1F;  // kept whole: His Master's NoiseTracker uses five bits
  mod.Sample(2).volume = 70;
  mod.Sample(3).lengthWords = 500;  // more than the file holds
  mod.Sample(3).data = {9, 9};
  mod.Cell(0, 1, 2, 430, 0, 0, 0);
  const SourceSong song = qavtest::SourceOf(mod.Build());
  EXPECT_EQ(song.title, "raw");
  EXPECT_EQ(song.songLength, 3);
  EXPECT_EQ(song.restart, 127);
  ASSERT_EQ(song.orders.size(), 128u);
  EXPECT_EQ(song.orders[100], 3);
  EXPECT_EQ(song.patterns.size(), 4u);
  EXPECT_EQ(song.samples[0].volume, 0);
  EXPECT_EQ(song.samples[0].finetune, 0x1F);
  EXPECT_EQ(song.samples[0].repeatStartWords, 1);
  EXPECT_EQ(song.samples[0].repeatLengthWords, 2);
  EXPECT_EQ(song.samples[0].data, (std::vector<int8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(song.samples[1].volume, 70);
  EXPECT_EQ(song.samples[2].lengthWords, 500);
  EXPECT_EQ(song.samples[2].data.size(), 2u);  // only what is there
  EXPECT_EQ(song.Cell(0, 1, 2).period, 430);   // not matched to a table
}

// What the classic loader makes, as bytes, to compare two loads.
std::string ClassicImage(const std::vector<uint8_t> &bytes, SourceSong *sink) {
  _QAVSong song;
  _QAVTransfer transfer;
  transfer.song = &song;
  LoaderMOD loader;
  loader.console.SendTo(nullptr, nullptr);
  loader.source = sink;
  ByteReader reader(bytes);
  loader.Decode(reader, &transfer);
  std::string image = song.name + char(song.numChannels) + char(song.numSamples) + char(song.numPatterns) +
                      char(song.numOrders) + std::string(reinterpret_cast<const char *>(song.orders), 256);
  for (const _QAVSample &s : transfer.samples)
    image += s.name + std::to_string(s.length) + "/" + std::to_string(s.loopStart) + "/" + std::to_string(s.loopEnd) +
             "/" + std::to_string(s.volume) + std::string(s.data.begin(), s.data.end());
  for (const _QAVPattern &p : transfer.patterns)
    for (const _QAVTrack &t : p.tracks)
      for (const _QAVNote &n : t.notes) image += std::to_string(n.note) + char(n.sample) + char(n.effect) + char(n.data);
  return image;
}

TEST(SourceSong, TheClassicSongIsTheSameWithTheRecordKept) {
  std::vector<std::vector<uint8_t>> files;
  ModBuilder mod;
  mod.Orders({0, 1}).Sample(1).Data({1, 2, 3, 4}).Loop(0, 2);
  mod.Cell(1, 3, 2, 428, 1, 0xA, 0x0F);
  files.push_back(mod.Build());
  files.push_back(std::vector<uint8_t>(files[0].begin(), files[0].begin() + 1500));  // cut short
  for (const qavtest::CorpusEntry &e : qavtest::CorpusFilesOfFormat("MOD")) {
    std::ifstream in(e.Path(), std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const std::vector<uint8_t> &bytes : files) {
    SourceSong kept;
    EXPECT_EQ(ClassicImage(bytes, nullptr), ClassicImage(bytes, &kept));
    EXPECT_EQ(kept.format, SourceFormat::kMOD);
  }
}

}  // namespace
