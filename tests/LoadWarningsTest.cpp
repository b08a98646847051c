// What the loaders tell the tracker rules about a file that is not what it
// says: one that ends before its data (MOD, XM, 669, MTM, S3M: which patterns,
// tracks and samples, how many bytes are missing), and a file without a signature whose header no
// 15-sample module could have, which is refused. The classic rules load
// both regardless.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/qav/qav.h"
#include "loaders/ByteReader.h"
#include "loaders/FifteenSampleCheck.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/XMBuilder.h"
#include "tests/tracker/TrackerHarness.h"

namespace {

using modbuilder::ModBuilder;
using Bytes = std::vector<uint8_t>;

// An M.K. song of two patterns (1024 bytes each from 1084), then sample 1
// of 100 bytes and sample 2 of 200: 2048 + 300 bytes of data.
Bytes TwoPatternsTwoSamples() {
  ModBuilder mod;
  mod.Orders({0, 1}).Cell(1, 0, 0, 428, 1);
  mod.Sample(1).Data(Bytes(100, 1));
  mod.Sample(2).Data(Bytes(200, 2));
  return mod.Build();
}

std::string WarningsOf(const SourceSong &song) {
  std::string all;
  for (const std::string &w : song.warnings) all += w + "\n";
  return all;
}

TEST(LoadWarnings, AModCutShortNamesWhatIsMissing) {
  const Bytes whole = TwoPatternsTwoSamples();
  ASSERT_EQ(whole.size(), 1084u + 2048 + 300);
  struct Case {
    size_t keep;
    const char *warning;  // "" for none
  };
  const Case cases[] = {
      {whole.size(), ""},
      {whole.size() - 1, "the file ends before its data does: sample 2 is cut short, 1 byte missing\n"},
      {1084 + 2048 + 100, "the file ends before its data does: sample 2 is cut short, 200 bytes missing\n"},
      {1084 + 2048 + 50, "the file ends before its data does: samples 1, 2 are cut short, 250 bytes missing\n"},
      {1084 + 1024 + 24,
       "the file ends before its data does: pattern 1 and samples 1, 2 are cut short, 1300 bytes missing\n"},
      {1084, "the file ends before its data does: patterns 0, 1 and samples 1, 2 are cut short, 2348 bytes missing\n"},
  };
  for (const Case &c : cases) {
    const SourceSong song = qavtest::SourceOf(Bytes(whole.begin(), whole.begin() + long(c.keep)));
    EXPECT_EQ(WarningsOf(song), c.warning) << c.keep << " bytes kept";
  }
}

TEST(LoadWarnings, AnXMCutShortNamesPatternsAndInstruments) {
  XMBuilder xm;
  xm.patterns.push_back({64, Bytes(64 * 4, 0x80), std::nullopt});
  for (int i = 0; i < 3; i++) {
    XMBuilder::Instrument ins;
    ins.samples.push_back(XMBuilder::Sample{});
    ins.samples.back().data.assign(1000, 0);
    xm.instruments.push_back(ins);
  }
  const XMBuilder::Image image = xm.Build();
  struct Case {
    size_t keep;
    const char *warning;
  };
  const Case cases[] = {
      {image.bytes.size(), ""},
      {image.bytes.size() - 10, "the file ends before its data does: instrument 3 is cut short, 10 bytes missing\n"},
      {image.dataAt[1][0] + 1,
       "the file ends before its data does: instruments 2, 3 are cut short, at least 999 bytes missing\n"},
      {image.patternAt[0] + 100,
       "the file ends before its data does: pattern 0 and instruments 1 to 3 are cut short, at least 165 bytes "
       "missing\n"},
  };
  for (const Case &c : cases) {
    ByteReader reader(Bytes(image.bytes.begin(), image.bytes.begin() + long(c.keep)));
    SourceSong song;
    ReadXMSource(reader, song);
    EXPECT_EQ(WarningsOf(song), c.warning) << c.keep << " bytes kept";
  }
}

// The 669, MTM and S3M example songs, their last bytes (sample data) cut:
// the warning names the last sample and the bytes; cut to their headers,
// every pattern (and an MTM's tracks) too.
TEST(LoadWarnings, A669MTMOrS3MCutShortNamesWhatIsMissing) {
  struct Case {
    const char *what;
    Bytes whole;
    void (*read)(ByteReader &, SourceSong &);
    size_t keep;             // bytes kept; 0: all but the last 3
    const char *startsWith;  // the warning's start after "...does: "
  };
  const Bytes song669 = examplesongs::Song669(), songMTM = examplesongs::MTMSong(4),
              songS3M = examplesongs::S3MSong(false);
  const Case cases[] = {
      {"669, whole", song669, Read669Source, song669.size(), ""},
      {"669, 3 bytes short", song669, Read669Source, 0, "sample "},
      {"669, its header alone", song669, Read669Source, 497, "pattern"},
      {"MTM, whole", songMTM, ReadMTMSource, songMTM.size(), ""},
      {"MTM, 3 bytes short", songMTM, ReadMTMSource, 0, "sample "},
      {"MTM, its header alone", songMTM, ReadMTMSource, 66, "track"},
      {"S3M, whole", songS3M, ReadS3MSource, songS3M.size(), ""},
      {"S3M, 3 bytes short", songS3M, ReadS3MSource, 0, "sample "},
  };
  for (const Case &c : cases) {
    const size_t keep = c.keep ? c.keep : c.whole.size() - 3;
    ByteReader reader(Bytes(c.whole.begin(), c.whole.begin() + long(keep)));
    SourceSong song;
    c.read(reader, song);
    const std::string all = WarningsOf(song);
    if (!*c.startsWith) {
      EXPECT_EQ(all, "") << c.what;
      continue;
    }
    const std::string lead = "the file ends before its data does: ";
    ASSERT_EQ(all.rfind(lead, 0), 0u) << c.what << ": " << all;
    EXPECT_EQ(all.compare(lead.size(), std::strlen(c.startsWith), c.startsWith), 0) << c.what << ": " << all;
    if (c.keep == 0) {
      EXPECT_NE(all.find(" 3 bytes missing"), std::string::npos) << c.what << ": " << all;
    }
  }
}

// A 15-sample song a Soundtracker could have written: one sample with data,
// volumes and finetunes in range, one order.
Bytes PlausibleFifteenSamples() {
  ModBuilder mod;
  mod.FifteenSamples().Title("st song").Orders({0}).Cell(0, 0, 0, 428, 1);
  mod.Sample(1).Data(Bytes(64, 8));
  return mod.Build();
}

TEST(LoadWarnings, AFifteenSampleHeaderIsCheckedAsThePeersCheckIt) {
  struct Case {
    size_t at;  // the byte changed in the plausible file
    uint8_t value;
    const char *reason;  // after the file's name; "" when it still loads
  };
  // Sample record n (from 1) starts at 20 + 30 * (n - 1): the length word
  // at +22, finetune +24, volume +25. The song length is at 470, the orders
  // from 472.
  const Case cases[] = {
      {0, 's', ""},
      {20 + 30 * 2 + 25, 64, ""},                                                           // volume 64
      {20 + 30 * 2 + 25, 65, "sample 3's volume is 65 (at most 64)"},
      {20 + 30 * 14 + 24, 15, ""},                                                          // libxmp's limit
      {20 + 30 * 14 + 24, 16, "sample 15's finetune byte is 16 (at most 15)"},
      {20 + 30 * 1 + 22, 0x80, ""},                                                         // 32768 words
      {20 + 30 * 1 + 22, 0x81, "sample 2's length in words is 33024 (at most 32768)"},
      {470, 128, ""},
      {470, 129, "its song length is 129 (at most 128)"},
      {472 + 127, 126, ""},
      {472 + 127, 127, "order 127 names pattern 127 (at most 126)"},
      {20 + 30 * 0 + 22, 0, "none of its samples holds data"},  // sample 1 the only one: its length 0 words high
      {3, 0x01, ""},
  };
  for (const Case &c : cases) {
    Bytes bytes = PlausibleFifteenSamples();
    bytes[c.at] = c.value;
    if (c.at == 20 + 22) bytes[c.at + 1] = 0;  // the whole length word
    const std::string why = WhyNoFifteenSampleHeader(bytes.data(), bytes.size());
    EXPECT_EQ(why.empty() ? "" : why.substr(why.find(": ") + 2), c.reason) << c.at << " = " << int(c.value);
  }
}

TEST(LoadWarnings, TooManyUnprintableCharactersAreNoSoundtrackerNames) {
  Bytes bytes = PlausibleFifteenSamples();
  for (size_t i = 0; i < 5; i++) bytes[i] = 0x07;  // five in the title pass
  EXPECT_EQ(WhyNoFifteenSampleHeader(bytes.data(), bytes.size()), "");
  bytes[5] = 0xC0;
  EXPECT_NE(WhyNoFifteenSampleHeader(bytes.data(), bytes.size()).find("its title holds 6 unprintable"),
            std::string::npos);
  bytes[5] = 0;
  for (size_t n = 0; n < 15; n++)
    for (size_t i = 0; i < 3; i++) bytes[20 + 30 * n + 1 + i] = 0x01;  // 45 in the names, 50 in all
  EXPECT_NE(WhyNoFifteenSampleHeader(bytes.data(), bytes.size()).find("more than 48 unprintable"),
            std::string::npos);
  EXPECT_NE(WhyNoFifteenSampleHeader(bytes.data(), 599).find("fewer than the 600"), std::string::npos);
}

// Through the library: the tracker rules refuse noise named .mod and log a
// line for a file cut short, naming it; the classic rules take both.
TEST(LoadWarnings, TheLibraryRefusesNoiseAndLogsCutFilesUnderTheTrackerRules) {
  Bytes noise(20000);
  uint32_t x = 12345;
  for (uint8_t &b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  const qav_option tracker[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}};
  int error = 0;
  char detail[512];
  qav_module *m = qav_module_create_detailed(noise.data(), noise.size(), "NOISE.MOD", tracker, 1, nullptr, nullptr,
                                             &error, detail, sizeof detail);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(error, QAV_ERROR_NOT_PLAYABLE);
  EXPECT_EQ(std::string(detail).rfind("'NOISE.MOD' has no signature and is no 15-sample module: ", 0), 0u) << detail;
  m = qav_module_create(noise.data(), noise.size(), "NOISE.MOD", nullptr, 0, nullptr, nullptr, &error);
  EXPECT_NE(m, nullptr) << "the classic rules read any file named .MOD";
  qav_module_destroy(m);

  const Bytes whole = TwoPatternsTwoSamples();
  const Bytes cut(whole.begin(), whole.end() - 50);
  for (bool underTracker : {true, false}) {
    std::string log;
    m = qav_module_create(cut.data(), cut.size(), "CUT.MOD", tracker, underTracker ? 1 : 0,
                          [](const char *text, void *user) { *static_cast<std::string *>(user) += text; }, &log,
                          &error);
    ASSERT_NE(m, nullptr);
    const bool warned =
        log.find("Warning: 'CUT.MOD': the file ends before its data does: sample 2 is cut short, 50 bytes missing\n") !=
        std::string::npos;
    EXPECT_EQ(warned, underTracker) << log;
    qav_module_destroy(m);
  }
}

}  // namespace
