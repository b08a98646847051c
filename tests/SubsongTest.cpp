// Subsongs: files built with two songs in one order list, under the rules
// that play them apart; the length, seeks, repeats and position of the
// subsong chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/PLMBuilder.h"
#include "tests/builders/SubsongSongs.h"

namespace {

using namespace subsongsongs;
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

  // The render limit cuts each subsong, not what the subsongs are.
  Song cut(bytes, "SONG.MOD", QAV_PLAYBACK_TRACKER);
  ASSERT_EQ(qav_module_set_max_seconds(cut.m, 3), QAV_OK);
  EXPECT_EQ(qav_module_subsongs(cut.m), 2);
  EXPECT_NEAR(qav_module_duration_seconds(cut.m), 3, 0.03);

  // A repeat plays the subsong again, never the first song.
  Song twice(bytes, "SONG.MOD", QAV_PLAYBACK_TRACKER, {{QAV_SETTING_REPEAT_COUNT, 1}});
  ASSERT_EQ(qav_module_select_subsong(twice.m, 1), QAV_OK);
  const std::vector<int16_t> both = twice.ReadAll();
  ASSERT_EQ(both.size(), 2 * second.size());
  EXPECT_EQ(std::vector<int16_t>(both.begin() + ptrdiff_t(second.size()), both.end()), second);
}

// A PLM's order items, past the classic song's 256 orders: one song, its
// grid, and no order read past the classic list.
TEST(Subsongs, APLMOfManyOrderItemsIsOneSong) {
  PLMBuilder plm;
  plm.patterns.emplace_back(4, 1);
  plm.patterns[0].Set(0, 0, {0x40, 1, 0xFF, 0, 0});
  for (uint16_t i = 0; i < 300; i++) plm.orders.push_back({uint16_t(4 * i), 0, 0});
  plm.samples.push_back(PLMBuilder::Sample{"one", examplesongs::Saw(32), {}});
  const Bytes bytes = plm.Build().bytes;
  for (int playback : {QAV_PLAYBACK_CLASSIC, QAV_PLAYBACK_TRACKER}) {
    Song song(bytes, "MANY.PLM", playback);
    ASSERT_NE(song.m, nullptr);
    EXPECT_EQ(qav_module_subsongs(song.m), 1) << playback;
  }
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
