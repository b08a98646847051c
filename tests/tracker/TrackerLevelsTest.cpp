// The tracker rules' level and stereo image where the listener names none:
// a MOD's channels at libopenmpt's half separation and a 669's at its
// 62.5%, an XM's and an S3M's pans whole; a MOD of more channels quieter by
// libopenmpt's rule for such files. A separation the caller names is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "include/qav/qav.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"

namespace {

using modbuilder::ModBuilder;
using Bytes = std::vector<uint8_t>;

struct Module {
  qav_module *m = nullptr;
  Module(const Bytes &bytes, const char *name, std::vector<qav_option> options) {
    int error = 0;
    m = qav_module_create(bytes.data(), bytes.size(), name, options.data(), options.size(), nullptr, nullptr, &error);
  }
  ~Module() { qav_module_destroy(m); }
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
};

const qav_option kTracker = {QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER};
const qav_option kClassic = {QAV_SETTING_PLAYBACK, QAV_PLAYBACK_CLASSIC};

TEST(TrackerLevels, TheSeparationIsTheFamilysUnlessTheCallerNamesOne) {
  struct Case {
    const char *what;
    Bytes bytes;
    const char *name;
    std::vector<qav_option> options;
    int separation;
  } cases[] = {
      {"4-channel MOD", examplesongs::ModSong("M.K.", 4, false), "SONG.MOD", {kTracker}, 50},
      {"8-channel MOD (FastTracker 2 family)", examplesongs::ModSong("8CHN", 8, false), "SONG.MOD", {kTracker}, 50},
      {"MOD, 100 named", examplesongs::ModSong("M.K.", 4, false), "SONG.MOD",
       {kTracker, {QAV_SETTING_STEREO_SEPARATION, 100}}, 100},
      {"MOD under the classic rules", examplesongs::ModSong("M.K.", 4, false), "SONG.MOD", {kClassic}, 100},
      {"669", examplesongs::Song669(), "SONG.669", {kTracker}, 63},
      {"XM", examplesongs::XMSong(), "SONG.XM", {kTracker}, 100},
      {"S3M", examplesongs::S3MSong(true), "SONG.S3M", {kTracker}, 100},
  };
  for (const Case &c : cases) {
    Module song(c.bytes, c.name, c.options);
    ASSERT_NE(song.m, nullptr) << c.what;
    EXPECT_EQ(qav_module_get(song.m, QAV_SETTING_STEREO_SEPARATION), c.separation) << c.what;
  }
  // Named after the load, it stays.
  Module later(examplesongs::ModSong("M.K.", 4, false), "SONG.MOD", {kTracker});
  ASSERT_EQ(qav_module_set(later.m, QAV_SETTING_STEREO_SEPARATION, 100), QAV_OK);
  EXPECT_EQ(qav_module_get(later.m, QAV_SETTING_STEREO_SEPARATION), 100);
}

// One full-volume square on channel 0 of a MOD of `channels` channels; the
// loudest word of its first rows in mono.
int SquarePeak(const char *signature, unsigned channels) {
  ModBuilder mod;
  mod.Signature(signature, channels).Orders({0}).Cell(0, 0, 0, 428, 1);
  std::vector<int8_t> square(64);
  for (size_t i = 0; i < square.size(); i++) square[i] = i < 32 ? 127 : -128;
  mod.Sample(1).SignedData(square).Loop(0, 32);
  const Bytes bytes = mod.Build();
  Module song(bytes, "SQUARE.MOD", {kTracker});
  if (!song.m) return -1;
  std::vector<int16_t> pcm(8192);
  const size_t got = qav_module_read(song.m, pcm.data(), pcm.size());
  int peak = 0;
  for (size_t i = 2000; i < got; i++) peak = std::max(peak, std::abs(int(pcm[i])));
  return peak;
}

TEST(TrackerLevels, AModOfMoreChannelsPlaysEachVoiceQuieterAsLibopenmptDoes) {
  const int four = SquarePeak("M.K.", 4);
  ASSERT_GT(four, 1000);
  struct Case {
    const char *signature;
    unsigned channels;
    double dB;  // beside the 4-channel song's voice
  } cases[] = {{"6CHN", 6, -3.7}, {"8CHN", 8, -6.0}};
  for (const Case &c : cases) {
    const int peak = SquarePeak(c.signature, c.channels);
    ASSERT_GT(peak, 0) << c.signature;
    EXPECT_NEAR(20 * std::log10(double(peak) / four), c.dB, 0.1) << c.signature;
  }
}

}  // namespace
