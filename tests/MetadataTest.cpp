// qav_module_metadata: the format's long name and the tracker that saved
// the file, read from the bytes each format keeps it in, under both rules.
#include <gtest/gtest.h>

#include <string>

#include "tests/ApiHarness.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ITBuilder.h"
#include "tests/builders/TrackedModBuilder.h"

namespace {

using apitest::Bytes;

// The bytes come in by value, so the caller's song is left alone and the patched copy is returned.
// The text overwrites bytes in place and never grows the file: offset plus text length must stay
// within the size.
Bytes Patched(Bytes bytes, size_t offset, const std::string &text) {
  std::copy(text.begin(), text.end(), bytes.begin() + long(offset));
  return bytes;
}

// Writes the 16-bit value at offset 40, low byte first, so 0x1320 is stored as 0x20, 0x13. The
// braces build a string of exactly two characters, which keeps zero bytes: 0x0000 still overwrites
// both.
Bytes S3MByTracker(uint16_t cwtv) {
  return Patched(examplesongs::S3MSong(true), 40, std::string{char(cwtv & 0xFF), char(cwtv >> 8)});
}

// Pads with spaces to 20 bytes, so that a short name leaves nothing of the example song's own text
// behind; a longer one would be cut. "MilkyTracker 1.02.00" fills the field exactly, and an empty
// name gives 20 spaces.
Bytes XMTrackerField(const std::string &field) {
  std::string padded = field;
  padded.resize(20, ' ');
  return Patched(examplesongs::XMSong(), 38, padded);
}

// Songs built here differ in their magic alone, so a different answer under the same rules can
// only come from that text.
Bytes Tracked(const char *magic) {
  modbuilder::TrackedModBuilder mod;
  mod.Magic(magic);
  mod.Position({0, 0, 0, 0}).Track(0, 0, 428, 1, 0xF, 0x03);
  mod.Sample(1).Data(std::vector<uint8_t>(64, 40));
  return mod.Build();
}

// The value is set before Build, so the builder places it and no file offset is needed here.
Bytes ITByTracker(uint16_t cwtv) {
  ITBuilder it;
  it.createdWith = cwtv;
  return it.Build().bytes;
}

// Owns one module from constructor to destructor. Keep it a local and don't copy it: a copy would
// hold the same pointer and destroy it a second time.
struct Loaded {
  qav_module *m = nullptr;
  int error = -1;
  Loaded(const Bytes &bytes, const char *name, bool tracker) {
    // The playback rule is the one option passed, so two loads of the same bytes and name differ
    // in nothing else.
    const qav_option rules{QAV_SETTING_PLAYBACK, tracker ? QAV_PLAYBACK_TRACKER : QAV_PLAYBACK_CLASSIC};
    m = qav_module_create(bytes.data(), bytes.size(), name, &rules, 1, nullptr, nullptr, &error);
  }
  // Also runs after a failed load, when the test returns early and m is null.
  ~Loaded() { qav_module_destroy(m); }
  std::string Key(const char *key) const {
    const char *text = qav_module_metadata(m, key);
    return text ? text : "(null)";
  }
};

TEST(Metadata, FormatTrackerAndSignatureOfEachFormat) {
  const struct {
    const char *what, *name;
    Bytes bytes;
    bool tracker;  // the rules it is loaded under
    // The expected texts. Formats without a signature must answer with an empty string, not null.
    const char *format, *savedBy, *signature;
  } cases[] = {
      {"M.K.", "A.MOD", examplesongs::ModSong("M.K.", 4, false), false, "ProTracker (MOD)", "ProTracker", "M.K."},
      {"8CHN", "A.MOD", examplesongs::ModSong("8CHN", 8, false), false, "ProTracker (MOD)", "FastTracker", "8CHN"},
      {"FLT4", "A.MOD", examplesongs::ModSong("FLT4", 4, false), true, "ProTracker (MOD)", "StarTrekker", "FLT4"},
      {"15 samples", "A.MOD", examplesongs::ModSong("", 4, true), false, "ProTracker (MOD)", "Soundtracker", ""},
      // Read as 15 samples by the classic rules, as 31 by the tracker
      // rules: a signature that names a tracker counts either way.
      {"N.T. classic", "A.MOD", examplesongs::ModSong("N.T.", 4, false), false, "ProTracker (MOD)", "NoiseTracker",
       "N.T."},
      {"N.T. tracker", "A.MOD", examplesongs::ModSong("N.T.", 4, false), true, "ProTracker (MOD)", "NoiseTracker",
       "N.T."},
      // Text the tracker rules read as a 31-sample layout but no tracker's
      // own mark; the classic rules read pattern data there.
      {"NSMS classic", "A.MOD", examplesongs::ModSong("NSMS", 4, false), false, "ProTracker (MOD)", "Soundtracker",
       ""},
      {"NSMS tracker", "A.MOD", examplesongs::ModSong("NSMS", 4, false), true, "ProTracker (MOD)", "ProTracker",
       "NSMS"},
      {"Ice Tracker", "A.MOD", Tracked("IT10"), true, "ProTracker (MOD)", "Ice Tracker", "IT10"},
      {"SoundTracker 2.6", "A.MOD", Tracked("MTN"), true, "ProTracker (MOD)", "SoundTracker 2.6", "MTN"},
      {"tracked, classic", "A.MOD", Tracked("MTN"), false, "ProTracker (MOD)", "Soundtracker", ""},
      {"ST 3.20", "A.S3M", S3MByTracker(0x1320), false, "Scream Tracker 3 (S3M)", "Scream Tracker 3.20", ""},
      {"ST 3.21", "A.S3M", S3MByTracker(0x1321), true, "Scream Tracker 3 (S3M)", "Scream Tracker 3.21", ""},
      {"IT 2.14", "A.S3M", S3MByTracker(0x3214), false, "Scream Tracker 3 (S3M)", "Impulse Tracker 2.14", ""},
      {"Cwt/v 0", "A.S3M", S3MByTracker(0x0000), false, "Scream Tracker 3 (S3M)", "", ""},
      {"Composer 669", "A.669", examplesongs::Song669(), false, "Composer 669 (669)", "Composer 669", ""},
      {"UNIS 669", "A.669", Patched(examplesongs::Song669(), 0, "JN"), true, "Composer 669 (669)", "UNIS 669", ""},
      {"MTM 1.0", "A.MTM", examplesongs::MTMSong(4), false, "MultiTracker (MTM)", "MultiTracker 1.0", ""},
      {"PLM", "A.PLM", examplesongs::PLMSong(), true, "DisorderTracker 2 (PLM)", "DisorderTracker 2", ""},
      {"XM", "A.XM", examplesongs::XMSong(), true, "FastTracker 2 (XM)", "FastTracker v2.00", ""},
      {"XM by another", "A.XM", XMTrackerField("MilkyTracker 1.02.00"), true, "FastTracker 2 (XM)",
       "MilkyTracker 1.02.00", ""},
      {"XM, field blank", "A.XM", XMTrackerField(""), true, "FastTracker 2 (XM)", "", ""},
      {"IT 2.14", "A.IT", ITByTracker(0x0214), true, "Impulse Tracker (IT)", "Impulse Tracker 2.14", ""},
      {"IT by Schism", "A.IT", ITByTracker(0x1020), true, "Impulse Tracker (IT)", "Schism Tracker", ""},
      {"IT by OpenMPT", "A.IT", ITByTracker(0x5128), true, "Impulse Tracker (IT)", "OpenMPT 1.28", ""},
      {"IT, Cwt/v 0x7000", "A.IT", ITByTracker(0x7000), true, "Impulse Tracker (IT)", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded song(c.bytes, c.name, c.tracker);
    // Fatal, because the lookups below need a module; the first song that fails to load ends the
    // test and the remaining rows are not tried.
    ASSERT_NE(song.m, nullptr) << qav_error_string(song.error);
    EXPECT_EQ(song.Key("format"), c.format);
    EXPECT_EQ(song.Key("tracker"), c.savedBy);
    EXPECT_EQ(song.Key("signature"), c.signature);
  }
}

TEST(Metadata, UnknownKeysAndNullArgumentsGiveNull) {
  const Loaded song(examplesongs::ModSong("M.K.", 4, false), "A.MOD", false);
  ASSERT_NE(song.m, nullptr);
  // Keys must match exactly: a capital letter or a trailing space is enough to miss.
  for (const char *key : {"", "Tracker", "tracker ", "no such key"}) EXPECT_EQ(qav_module_metadata(song.m, key), nullptr) << key;
  EXPECT_EQ(qav_module_metadata(song.m, nullptr), nullptr);
  EXPECT_EQ(qav_module_metadata(nullptr, "tracker"), nullptr);
  // The text stays where it is for the module's life.
  const char *first = qav_module_metadata(song.m, "tracker");
  // Reads up to 4096 values between the two lookups, so the address is compared across playback
  // and not just across two calls in a row.
  std::vector<int16_t> pcm(4096);
  qav_module_read(song.m, pcm.data(), pcm.size());
  // Both sides are char pointers, so this compares addresses, not characters; an equal text at a
  // new address would fail.
  EXPECT_EQ(qav_module_metadata(song.m, "tracker"), first);
}

}  // namespace
