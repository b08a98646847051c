// The metadata's texts: the title, the song message where a format keeps
// one, the keys no format here fills, and the loader's warnings, under
// both rules.
#include <gtest/gtest.h>

#include <string>

#include "qav/qav.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/MTMBuilder.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/Module669Builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Key(const Bytes &bytes, const char *name, int playback, const char *key) {
  const qav_option rules{QAV_SETTING_PLAYBACK, playback};
  qav_module *m = qav_module_create(bytes.data(), bytes.size(), name, &rules, 1, nullptr, nullptr, nullptr);
  if (!m) return "(not loaded)";
  const char *text = qav_module_metadata(m, key);
  const std::string value = text ? text : "(null)";
  qav_module_destroy(m);
  return value;
}

// A 669's message is three lines of 36 bytes.
Bytes With669Message() {
  Module669Builder b;
  b.message = std::string("first line").append(26, ' ') + std::string("  second, indented").append(18, ' ');
  b.SetOrders({0});
  b.patterns.resize(1);
  return b.Build().bytes;
}

// An MTM's comment: 40-byte lines, zero-padded.
Bytes WithMTMComment() {
  MTMBuilder b;
  b.tracks.resize(1);
  b.patterns = {{1}};
  const std::string lines[] = {"made with", "", "care"};
  for (const std::string &line : lines) {
    std::string padded = line;
    padded.resize(40, '\0');
    b.comment.insert(b.comment.end(), padded.begin(), padded.end());
  }
  b.comment.resize(b.comment.size() + 80, '\0');  // two empty lines at the end
  return b.Build().bytes;
}

// A MOD whose last sample's data the file lacks in part.
Bytes CutMod() {
  modbuilder::ModBuilder mod;
  mod.Signature("M.K.", 4).Title("short").Orders({0});
  mod.Sample(1).Data(examplesongs::Saw(64));
  mod.Cell(0, 0, 0, 428, 1);
  Bytes bytes = mod.Build();
  bytes.resize(bytes.size() - 20);
  return bytes;
}

TEST(MetadataText, TitleMessageAndWarningsOfEachFormat) {
  const struct {
    const char *name;
    Bytes bytes;
    const char *title, *message, *warnings;
  } cases[] = {
      // The title is the whole message, as the classic loader reads it.
      {"A.669", With669Message(), "first line                            second, indented                  ",
       "first line\n  second, indented", ""},
      {"A.MTM", WithMTMComment(), "builder song", "made with\n\ncare", ""},
      {"A.MOD", examplesongs::ModSong("M.K.", 4, false), "example", "", ""},
      // (S3MSong(true)'s 16-bit stereo sample holds a quarter of its stated bytes.)
      {"A.S3M", examplesongs::S3MSong(false), "example", "", ""},
      {"A.MOD", CutMod(), "short", "", "the file ends before its data does: sample 1 is cut short, 20 bytes missing"},
  };
  for (const auto &c : cases)
    for (int playback : {QAV_PLAYBACK_CLASSIC, QAV_PLAYBACK_TRACKER}) {
      SCOPED_TRACE(std::string(c.name) + (playback ? " tracker" : " classic"));
      EXPECT_EQ(Key(c.bytes, c.name, playback, "title"), c.title);
      EXPECT_EQ(Key(c.bytes, c.name, playback, "message"), c.message);
      EXPECT_EQ(Key(c.bytes, c.name, playback, "warnings"), c.warnings);
      EXPECT_EQ(Key(c.bytes, c.name, playback, "artist"), "");
      EXPECT_EQ(Key(c.bytes, c.name, playback, "date"), "");
    }
  EXPECT_EQ(Key(examplesongs::XMSong(), "A.XM", QAV_PLAYBACK_TRACKER, "title"), "example");
  EXPECT_EQ(Key(examplesongs::XMSong(), "A.XM", QAV_PLAYBACK_TRACKER, "message"), "");
}

}  // namespace
