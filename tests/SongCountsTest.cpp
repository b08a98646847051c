// The song's counts against what the chosen rules play: every position a
// read reports and every channel's state lies within the counts the module
// reports, under both rules, for the example songs and for files whose
// order lists or cells name more than their counts state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tests/builders/XMBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Loaded {
  qav_module *m = nullptr;
  int error = -1;
  Loaded(const Bytes &bytes, const std::string &name, bool tracker) {
    const qav_option options[] = {{QAV_SETTING_PLAYBACK, tracker ? QAV_PLAYBACK_TRACKER : QAV_PLAYBACK_CLASSIC}};
    m = qav_module_create(bytes.data(), bytes.size(), name.c_str(), options, 1, nullptr, nullptr, &error);
  }
  ~Loaded() { qav_module_destroy(m); }
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
};

// What of the module's state lies outside its counts, or "".
std::string Outside(qav_module *m) {
  qav_position p;
  qav_module_position(m, &p);
  const std::string at = " at order " + std::to_string(p.order) + ", row " + std::to_string(p.row);
  if (p.order < -1 || p.order >= qav_module_orders(m) || (p.order == -1 && qav_module_duration_seconds(m) > 0))
    return "order of " + std::to_string(qav_module_orders(m)) + at;
  if (p.pattern < 0 || p.pattern >= qav_module_patterns(m))
    return "pattern " + std::to_string(p.pattern) + " of " + std::to_string(qav_module_patterns(m)) + at;
  const int channels = qav_module_channels(m);
  qav_channel_state s;
  if (qav_module_channel_state(m, channels, &s) != QAV_ERROR_ARGUMENT) return "a channel past the count" + at;
  const int instruments = qav_module_instruments(m) > 0 ? qav_module_instruments(m) : qav_module_samples(m);
  for (int c = 0; c < channels; c++) {
    if (qav_module_channel_state(m, c, &s) != QAV_OK) return "channel " + std::to_string(c) + " refused" + at;
    if (s.instrument < 0 || s.instrument > instruments)
      return "instrument " + std::to_string(s.instrument) + " of " + std::to_string(instruments) + at;
    if (s.period < 0) return "period " + std::to_string(s.period) + " on channel " + std::to_string(c) + at;
  }
  return "";
}

// Reads tick by tick, up to `ticks`, and returns the first state outside
// the counts, or "".
std::string FirstOutside(qav_module *m, int ticks = 3000) {
  std::vector<int16_t> pcm(2 * 192000);
  std::string problem = Outside(m);
  for (int t = 0; t < ticks && problem.empty(); t++) {
    if (qav_module_read_tick(m, pcm.data(), 192000) == 0) break;
    problem = Outside(m);
  }
  return problem;
}

TEST(SongCounts, EveryExampleSongPlaysWithinItsCounts) {
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat())
    for (const Bytes &bytes : format.songs())
      for (const bool tracker : {false, true}) {
        const std::string name = std::string("SONG.") + format.format;
        Loaded song(bytes, name, tracker);
        if (!song.m) {
          EXPECT_EQ(std::string(format.format) + (tracker ? "" : " classic"), "XM classic");  // described only
          continue;
        }
        EXPECT_EQ(FirstOutside(song.m), "") << name << (tracker ? " tracker" : " classic");
      }
}

// An XM of two patterns whose third order entry names pattern 5.
Bytes XMNamingAMissingPattern() {
  XMBuilder xm;
  xm.channels = 2;
  xm.songLength = 3;
  xm.orders[1] = 1;
  xm.orders[2] = 5;
  xm.patterns = {XMBuilder::Pattern{2, {}, {}}, XMBuilder::Pattern{2, {}, {}}};
  return xm.Build().bytes;
}

// A six-channel MOD whose first cell names sample 0xF1: the high nibble of
// its first byte (0xF0) and of its third (1).
Bytes ModNamingSample241() {
  modbuilder::ModBuilder mod;
  mod.Signature("6CHN", 6).Orders({0});
  mod.Sample(1).Data(std::vector<uint8_t>(64, 0x40)).Loop(0, 32);
  mod.RawCell(0, 0, 0, {0xF1, 0xAC, 0x10, 0x00});  // period 0x1AC (428), sample 0xF1
  mod.Cell(0, 1, 1, 428, 1, 0, 0);
  return mod.Build();
}

TEST(SongCounts, FilesNamingMoreThanTheyStateAreCountedAsTheRulesPlayThem) {
  struct Case {
    const char *what;
    Bytes bytes;
    const char *name;
    bool tracker;
    int channels, orders, patterns;
  } cases[] = {
      // MultiTracker plays 32 channels of a file that states 33.
      {"MTM of 33 channels", examplesongs::MTMSong(33), "SONG.MTM", true, 32, 4, 3},
      {"MTM of 33 channels, classic", examplesongs::MTMSong(33), "SONG.MTM", false, 33, 4, 3},
      // The tracker rules' position counts a PLM's twelve order items and
      // names the pattern (of seven) each places; the classic rules play one grid.
      {"PLM", examplesongs::PLMSong(), "SONG.PLM", true, 6, 12, 7},
      {"PLM, classic", examplesongs::PLMSong(), "SONG.PLM", false, 6, 1, 1},
      // FastTracker 2 plays an order entry past the pattern count as an empty pattern.
      {"XM naming pattern 5 of 2", XMNamingAMissingPattern(), "SONG.XM", true, 2, 3, 6},
      {"6CHN MOD naming sample 241", ModNamingSample241(), "SONG.MOD", true, 6, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Loaded song(c.bytes, c.name, c.tracker);
    ASSERT_NE(song.m, nullptr) << song.error;
    EXPECT_EQ(qav_module_channels(song.m), c.channels);
    EXPECT_EQ(qav_module_orders(song.m), c.orders);
    EXPECT_EQ(qav_module_patterns(song.m), c.patterns);
    EXPECT_EQ(FirstOutside(song.m), "");
  }
}

TEST(SongCounts, ASongThatPlaysNothingStandsAtOrderMinusOne) {
  S3MBuilder s3m;  // its order list holds only the end marker
  const Bytes bytes = s3m.Build().bytes;
  Loaded song(bytes, "SONG.S3M", true);
  ASSERT_NE(song.m, nullptr);
  EXPECT_EQ(qav_module_duration_seconds(song.m), 0);
  qav_position p;
  ASSERT_EQ(qav_module_position(song.m, &p), QAV_OK);
  EXPECT_EQ(p.order, -1);
  EXPECT_EQ(FirstOutside(song.m), "");
}

}  // namespace
