// Subsongs: files built with two songs in one order list, under the rules
// that play them apart; the length, seeks, repeats and position of the
// subsong chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tests/builders/XMBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Song {
  qav_module *m = nullptr;
  Song(const Bytes &bytes, const char *name, int playback, std::vector<qav_option> options = {}) {
    options.push_back({QAV_SETTING_PLAYBACK, playback});
    m = qav_module_create(bytes.data(), bytes.size(), name, options.data(), options.size(), nullptr, nullptr,
                          nullptr);
  }
  ~Song() { qav_module_destroy(m); }
  Song(const Song &) = delete;
  Song &operator=(const Song &) = delete;
  std::vector<int16_t> ReadAll() {
    std::vector<int16_t> pcm, block(4096);
    for (size_t got; (got = qav_module_read(m, block.data(), block.size())) > 0;)
      pcm.insert(pcm.end(), block.begin(), block.begin() + ptrdiff_t(got));
    return pcm;
  }
};

// At speed 6 and 125 BPM a row lasts 0.12 s.
constexpr double kRow = 0.12;

// Orders 0-1 loop by B00 at the end of order 1; orders 2-3 are a second
// song that runs off the list's end. Each pattern starts a note, so every
// stretch sounds.
Bytes TwoSongMod() {
  modbuilder::ModBuilder mod;
  mod.Signature("M.K.", 4).Orders({0, 1, 2, 3});
  mod.Sample(1).Data(examplesongs::Saw(64)).Loop(0, 32);
  for (unsigned p = 0; p < 4; p++) mod.Cell(p, 0, 0, 428, 1);
  mod.Cell(1, 63, 1, 0, 0, 0xB, 0x00);
  mod.Cell(3, 31, 1, 0, 0, 0xD, 0x00);  // the second song's last pattern breaks at row 32
  return mod.Build();
}

// Order 0 and an end marker, then order 2 (pattern 1, at speed 3) and the
// end again: a song after the first's end.
Bytes TwoSongS3M() {
  S3MBuilder s3m;
  s3m.orders = {0, 255, 1, 255};
  s3m.instruments.push_back(S3MBuilder::Instrument{"saw", examplesongs::Saw(64), {}, 0, 63, 64, 1, 8363, 1, 0, {}});
  S3MBuilder::Pattern first, second;
  first.rows = {{S3MBuilder::Event(0).Note(0x40, 1)}};
  second.rows = {{S3MBuilder::Event(0).Note(0x40, 1).Command(1, 3)}};
  s3m.patterns = {first, second};
  return s3m.Build().bytes;
}

// Orders 0-1 loop by B00 (pattern 0, 16 rows, then pattern 1); orders 2-3
// (patterns 2 and 3, 8 rows each) are a second song, which jumps back into
// the first at its end: it ends there.
Bytes TwoSongXM() {
  XMBuilder xm;
  xm.channels = 2;
  xm.songLength = 4;
  for (uint8_t order = 0; order < 4; order++) xm.orders[order] = order;
  const std::vector<uint8_t> note = {0x83, 49, 1, 0x80};
  auto pattern = [&](uint16_t rows, bool jumpAtEnd) {
    XMBuilder::Pattern p{rows, note, {}};
    for (uint16_t r = 1; r < rows; r++) {
      const bool last = r == rows - 1;
      if (last && jumpAtEnd)
        p.packed.insert(p.packed.end(), {0x98, 0x0B, 0x00, 0x80});  // B00 in channel 0
      else
        p.packed.insert(p.packed.end(), {0x80, 0x80});
    }
    return p;
  };
  xm.patterns = {pattern(16, false), pattern(16, true), pattern(8, false), pattern(8, true)};
  XMBuilder::Instrument one;
  one.name = "one";
  one.samples = {XMBuilder::Sample{"saw", examplesongs::Saw(64), {}, 0, 64, 64, 0, 1}};
  xm.instruments = {one};
  return xm.Build().bytes;
}

struct SubsongCase {
  const char *name;
  Bytes bytes;
  int playback;
  std::vector<double> seconds;  // each subsong's length
  std::vector<int> firstOrders;  // where each starts
};

std::vector<SubsongCase> Cases() {
  return {
      {"SONG.MOD", TwoSongMod(), QAV_PLAYBACK_TRACKER, {128 * kRow, 96 * kRow}, {0, 2}},
      // The classic rules play no jumps: the order list once, as one song.
      {"SONG.MOD", TwoSongMod(), QAV_PLAYBACK_CLASSIC, {224 * kRow}, {0}},
      {"SONG.S3M", TwoSongS3M(), QAV_PLAYBACK_TRACKER, {64 * kRow, 32 * kRow}, {0, 2}},
      {"SONG.S3M", TwoSongS3M(), QAV_PLAYBACK_CLASSIC, {64 * kRow, 32 * kRow}, {0, 2}},
      {"SONG.XM", TwoSongXM(), QAV_PLAYBACK_TRACKER, {32 * kRow, 16 * kRow}, {0, 2}},
  };
}

TEST(Subsongs, TwoSongsInOneOrderListEachWithItsLength) {
  for (const SubsongCase &c : Cases()) {
    SCOPED_TRACE(std::string(c.name) + (c.playback ? " tracker" : " classic"));
    Song song(c.bytes, c.name, c.playback);
    ASSERT_NE(song.m, nullptr);
    ASSERT_EQ(qav_module_subsongs(song.m), int(c.seconds.size()));
    for (int s = 0; s < int(c.seconds.size()); s++) {
      SCOPED_TRACE("subsong " + std::to_string(s));
      ASSERT_EQ(qav_module_select_subsong(song.m, s), QAV_OK);
      EXPECT_EQ(qav_module_current_subsong(song.m), s);
      const double length = qav_module_duration_seconds(song.m);
      EXPECT_NEAR(length, c.seconds[size_t(s)], 0.02);
      EXPECT_EQ(qav_module_current_order(song.m), c.firstOrders[size_t(s)]);
      const std::vector<int16_t> pcm = song.ReadAll();
      EXPECT_EQ(double(pcm.size()), std::round(length * 44100));
    }
    EXPECT_EQ(qav_module_select_subsong(song.m, -1), QAV_ERROR_ARGUMENT);
    EXPECT_EQ(qav_module_select_subsong(song.m, int(c.seconds.size())), QAV_ERROR_ARGUMENT);
    EXPECT_EQ(qav_module_current_subsong(song.m), int(c.seconds.size()) - 1);
  }
}

TEST(Subsongs, SeekRepeatAndPositionSpeakOfTheSubsongChosen) {
  const Bytes bytes = TwoSongMod();
  Song whole(bytes, "SONG.MOD", QAV_PLAYBACK_TRACKER);
  ASSERT_EQ(qav_module_select_subsong(whole.m, 1), QAV_OK);  // before reading: only chosen
  const std::vector<int16_t> second = whole.ReadAll();
  EXPECT_EQ(qav_module_ended(whole.m), 1);

  // A seek lands in the subsong, on the frames a read from its start gives.
  Song seeker(bytes, "SONG.MOD", QAV_PLAYBACK_TRACKER);
  std::vector<int16_t> block(1000);
  qav_module_read(seeker.m, block.data(), block.size());  // the first song has begun
  ASSERT_EQ(qav_module_select_subsong(seeker.m, 1), QAV_OK);
  ASSERT_EQ(qav_module_seek_seconds(seeker.m, 2.0), QAV_OK);
  ASSERT_EQ(qav_module_read(seeker.m, block.data(), block.size()), block.size());
  EXPECT_EQ(block, std::vector<int16_t>(second.begin() + 88200, second.begin() + 88200 + 1000));
  qav_position at{};
  qav_module_position(seeker.m, &at);
  EXPECT_EQ(at.order, 2);
  EXPECT_NEAR(at.seconds, 2.0, 0.03);
  EXPECT_EQ(qav_module_seek_seconds(seeker.m, 96 * kRow + 1), QAV_OK);  // past the subsong's end
  EXPECT_EQ(qav_module_read(seeker.m, block.data(), block.size()), 0u);
  // Order 0 belongs to the first subsong: not a row this one plays.
  EXPECT_EQ(qav_module_seek_order_row(seeker.m, 0, 0), QAV_ERROR_ARGUMENT);
  EXPECT_EQ(qav_module_seek_order_row(seeker.m, 3, 0), QAV_OK);

  // A repeat plays the subsong again, never the first song.
  Song twice(bytes, "SONG.MOD", QAV_PLAYBACK_TRACKER, {{QAV_SETTING_REPEAT_COUNT, 1}});
  ASSERT_EQ(qav_module_select_subsong(twice.m, 1), QAV_OK);
  const std::vector<int16_t> both = twice.ReadAll();
  ASSERT_EQ(both.size(), 2 * second.size());
  EXPECT_EQ(std::vector<int16_t>(both.begin() + ptrdiff_t(second.size()), both.end()), second);
}

TEST(Subsongs, EveryFormatHasAtLeastOne) {
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat())
    for (const Bytes &bytes : format.songs())
      for (int playback : {QAV_PLAYBACK_CLASSIC, QAV_PLAYBACK_TRACKER}) {
        const std::string name = std::string("SONG.") + format.format;
        Song song(bytes, name.c_str(), playback);
        if (!song.m) continue;  // the classic rules only describe an XM
        const double length = qav_module_duration_seconds(song.m);
        EXPECT_GE(qav_module_subsongs(song.m), 1) << name;
        // Finding them keeps the module where it was.
        EXPECT_EQ(qav_module_duration_seconds(song.m), length) << name;
        EXPECT_EQ(qav_module_current_subsong(song.m), 0) << name;
      }
  EXPECT_EQ(qav_module_subsongs(nullptr), 1);
  EXPECT_EQ(qav_module_select_subsong(nullptr, 0), QAV_ERROR_ARGUMENT);
}

}  // namespace
