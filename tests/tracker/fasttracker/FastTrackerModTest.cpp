// MODs of more than four channels under the tracker rules: FastTracker 2
// plays them, as its MOD loader reads them, with the channels' pans the
// peers give them. Each case is a tiny MOD built in code; the periods are
// FastTracker 2's Amiga ones (four times ProTracker's: its C-4, ProTracker's
// C-2 428, is 1712).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/tracker/TrackerHarness.h"
#include "tests/builders/ModBuilder.h"

namespace {

using modbuilder::ModBuilder;
using qavtest::RunTracker;
using qavtest::TrackerTick;

// A six-channel MOD whose sample 1 is a long looped square.
ModBuilder SixChannels(uint8_t volume = 64, uint8_t finetune = 0) {
  ModBuilder mod;
  mod.Signature("6CHN", 6).Orders({0});
  std::vector<uint8_t> square(1024);
  for (size_t i = 0; i < square.size(); i++) square[i] = i % 32 < 16 ? 0x40 : 0xC0;
  mod.Sample(1).Data(square).Loop(0, 512);
  mod.Sample(1).volume = volume;
  mod.Sample(1).finetune = finetune;
  return mod;
}

TEST(FastTrackerMods, TheSignaturesAndChannelCountsThatPlayByFastTracker2) {
  struct Case {
    const char *signature;
    unsigned channels;  // cells a row holds in the file
    const char *rules;
    uint8_t restart = 127;
  };
  const char *ft2 = "tracker (FastTracker 2)", *pt = "tracker (ProTracker 2.3)";
  const Case cases[] = {
      {"6CHN", 6, ft2},
      {"8CHN", 8, ft2},
      {"08CH", 8, ft2},
      {"CD81", 8, ft2},  // Octalyser
      {"OKTA", 8, ft2},  // Oktalyzer's MODs
      {"FA06", 6, ft2},  // Digital Tracker
      {"M.K.", 8, ft2, 0},  // Mod's Grave: eight channels under M.K., told by the file's size
      {"M.K.", 4, pt},
      {"4CHN", 4, pt},  // four channels and fewer stay with ProTracker
      {"2CHN", 2, pt},
      {"TDZ3", 3, pt},
      {"FLT8", 8, pt},  // StarTrekker's own rules
  };
  for (const Case &c : cases) {
    ModBuilder mod = SixChannels();
    mod.Signature(c.signature, c.channels).Restart(c.restart);
    std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(mod.Build());
    ASSERT_TRUE(rules) << c.signature;
    EXPECT_EQ(rules->Name(), c.rules) << c.signature << " with " << c.channels << " channels";
    EXPECT_EQ(rules->Channels(), int(c.channels)) << c.signature;
  }
}

struct NoteCell {
  unsigned row, period, sample, effect, param;
};

// Channel 0, tick by tick from the song's start (speed 6); an empty list
// is not checked.
struct TickCase {
  const char *what;
  std::vector<NoteCell> cells;
  std::vector<int> periods, volumes, pans;
  uint8_t sampleVolume = 64, finetune = 0;
};

TEST(FastTrackerMods, CommandsPlayAsFastTracker2ReadsThem) {
  const TickCase cases[] = {
      {"047: the down-counting tick plays base, +7, +4 (ProTracker: base, +4, +7)",
       {{0, 428, 1, 0x0, 0x47}}, {1712, 1140, 1356, 1712, 1140, 1356}, {}, {}},  // the tracker's table: 4 x 285, 4 x 339
      {"finetune 1 is an eighth of a semitone up", {{0, 428, 1, 0, 0}}, {1700}, {}, {}, 64, 1},
      {"102 slides 4 x 2 a tick; the 100 after it slides nothing (no memory in a MOD)",
       {{0, 428, 1, 0x1, 0x02}, {1, 0, 0, 0x1, 0x00}},
       {1712, 1704, 1696, 1688, 1680, 1672, 1672, 1672, 1672, 1672, 1672, 1672}, {}, {}},
      {"A02 slides down, A00 after it does nothing", {{0, 428, 1, 0xA, 0x02}, {1, 0, 0, 0xA, 0x00}}, {},
       {32, 30, 28, 26, 24, 22, 22, 22, 22, 22, 22, 22}, {}, 32},
      {"500 is read as 300: the slide goes on without the volume slide's memory",
       {{0, 428, 1, 0xA, 0x04}, {1, 214, 0, 0x3, 0x10}, {2, 0, 0, 0x5, 0x00}},
       {1712, 1712, 1712, 1712, 1712, 1712, 1712, 1648, 1584, 1520, 1456, 1392, 1392, 1328, 1264, 1200, 1136, 1072},
       {64, 60, 56, 52, 48, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 44}, {}},
      {"8C0 pans the channel; a new note with its sample keeps the pan (FastTracker 2 itself would centre it)",
       {{0, 428, 1, 0x8, 0xC0}, {1, 428, 1, 0, 0}}, {}, {}, {192, 192, 192, 192, 192, 192, 192}},
      {"E84 pans as the volume column's pan does: 4 x 16", {{0, 428, 1, 0xE, 0x84}}, {}, {}, {64, 64}},
      {"no pan command: the first channel stays hard left", {{0, 428, 1, 0, 0}}, {}, {}, {0}},
      // A song whose 8xx all stay below 80 was written on a 00-80 scale
      // (libopenmpt's reading): 840 is the middle, 860 three quarters right.
      {"840 alone: read on the 00-80 scale", {{0, 428, 1, 0x8, 0x40}, {1, 0, 0, 0x8, 0x60}}, {}, {},
       {128, 128, 128, 128, 128, 128, 192}},
      {"840 beside an 8C0: the whole 00-FF scale", {{0, 428, 1, 0x8, 0x40}, {1, 0, 0, 0x8, 0xC0}}, {}, {},
       {64, 64, 64, 64, 64, 64, 192}},
      {"840 beside an 8A4 (surround in some trackers): still the half scale",
       {{0, 428, 1, 0x8, 0x40}, {3, 0, 0, 0x8, 0xA4}}, {}, {}, {128}},
  };
  for (const TickCase &c : cases) {
    ModBuilder mod = SixChannels(c.sampleVolume, c.finetune);
    for (const NoteCell &n : c.cells) mod.Cell(0, n.row, 0, n.period, n.sample, n.effect, n.param);
    const size_t count = std::max({c.periods.size(), c.volumes.size(), c.pans.size()});
    const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), count);
    ASSERT_EQ(ticks.size(), count) << c.what;
    for (size_t t = 0; t < c.periods.size(); t++) EXPECT_EQ(ticks[t].voices[0].period, c.periods[t]) << c.what << ", tick " << t;
    for (size_t t = 0; t < c.volumes.size(); t++) EXPECT_EQ(ticks[t].voices[0].volume, c.volumes[t]) << c.what << ", tick " << t;
    for (size_t t = 0; t < c.pans.size(); t++) EXPECT_EQ(ticks[t].voices[0].pan, c.pans[t]) << c.what << ", tick " << t;
  }
}

TEST(FastTrackerMods, PitchPansAndOffsetsOfTheVoices) {
  ModBuilder mod = SixChannels();
  mod.Cell(0, 0, 0, 428, 1).Cell(0, 0, 5, 428, 1, 0x9, 0x08);  // 8 x 256 is past the sample's 1024 points
  const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 1);
  ASSERT_EQ(ticks.size(), 1u);
  // ProTracker's C-2 plays at 8363 Hz (ProTracker: 3546895 / 428, 8287 Hz).
  EXPECT_DOUBLE_EQ(ticks[0].voices[0].frequency, 8363.0);
  EXPECT_TRUE(ticks[0].voices[0].active);
  // The Amiga's left, right, right, left across all six.
  const int pans[] = {0, 255, 255, 0, 0, 255};
  for (int c = 0; c < 6; c++) EXPECT_EQ(ticks[0].voices[size_t(c)].pan, pans[c]) << "channel " << c;
  // An offset past the end stops the voice (ProTracker plays the loop).
  EXPECT_FALSE(ticks[0].voices[5].active);
}

TEST(FastTrackerMods, TwoLoopsOnOneChannelThatReArmEachOtherEndTheSong) {
  // E62 on row 1, then E61 on row 3 of the same channel: each loop's count
  // starts the other's again, for ever; the third reading of a row in the
  // same loop state ends the song.
  ModBuilder mod = SixChannels();
  mod.Cell(0, 0, 0, 428, 1, 0xF, 0x01).Cell(0, 1, 1, 0, 0, 0xE, 0x62).Cell(0, 3, 1, 0, 0, 0xE, 0x61);
  const std::vector<TrackerTick> ticks = RunTracker(mod.Build(), 1000);
  EXPECT_LT(ticks.size(), 1000u);
  EXPECT_GT(ticks.size(), 6u);
}

TEST(FastTrackerMods, TheSongQueriesNameFastTracker2) {
  const std::vector<uint8_t> bytes = SixChannels().Title("six").Build();
  const qav_option tracker{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER};
  int error = -1;
  char detail[256];
  qav_module *m = qav_module_create_detailed(bytes.data(), bytes.size(), "SIX.MOD", &tracker, 1, nullptr, nullptr,
                                             &error, detail, sizeof detail);
  ASSERT_NE(m, nullptr) << detail;
  EXPECT_STREQ(qav_module_rules(m), "tracker (FastTracker 2)");
  EXPECT_STREQ(qav_module_title(m), "six");
  EXPECT_EQ(qav_module_channels(m), 6);
  EXPECT_EQ(qav_module_samples(m), 31);
  EXPECT_NEAR(qav_module_duration_seconds(m), 64 * 6 * 0.02, 1e-6);  // 64 rows of six 20 ms ticks
  qav_module_destroy(m);
}

}  // namespace
