// Where each loader places the song's channels for stereo: the format's own
// pan bytes, or its fixed layout where it stores none.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Panning.h"
#include "tests/LoaderHarness.h"
#include "tests/builders/MTMBuilder.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/Module669Builder.h"
#include "tests/builders/PLMBuilder.h"
#include "tests/builders/S3MBuilder.h"

namespace {

using Pans = std::vector<uint8_t>;
constexpr uint8_t L = kPanLeft, R = kPanRight;

using ModPans = LoaderTest<LoaderMOD>;
TEST_F(ModPans, FollowTheAmigaLayoutForEverySignature) {
  struct { const char *signature; unsigned channels; Pans pans; } cases[] = {
      {"M.K.", 4, {L, R, R, L}},
      {"6CHN", 6, {L, R, R, L, L, R}},
      {"8CHN", 8, {L, R, R, L, L, R, R, L}},
  };
  for (const auto &c : cases) {
    modbuilder::ModBuilder mod;
    mod.Signature(c.signature, c.channels);
    Load(mod.Build());
    EXPECT_EQ(song.channelPan, c.pans) << c.signature;
  }
}

using S3MPans = LoaderTest<LoaderS3M>;
// Settings 0..7 are left channels and 8..15 right ones; 255 drops the
// channel. With byte 0x35 at 0xFC a table of 32 bytes follows the pointers,
// each overriding its channel with its low nibble when bit 0x20 is set.
TEST_F(S3MPans, ComeFromTheChannelSettingsAndTheStoredTable) {
  S3MBuilder s3m;
  s3m.channels = S3MBuilder::MakeChannels(0);
  const uint8_t settings[] = {0, 8, 255, 7, 15, 3};
  std::copy(std::begin(settings), std::end(settings), s3m.channels.begin());
  s3m.orders = {255, 255, 255};
  std::vector<uint8_t> bytes = s3m.Build().bytes;
  Load(bytes);
  EXPECT_EQ(song.channelPan, (Pans{L, R, L, R, L}));

  // Two pattern pointers by the header's own count (offset 36), which the
  // order list does not use, then the table.
  bytes[0x35] = 0xFC;
  bytes[36] = 2;
  bytes.insert(bytes.end(), 4, 0);
  const uint8_t table[] = {0x20 | 15, 0x20 | 0, 0x2F, 0x0F, 0x20 | 7, 0x20 | 4};
  bytes.insert(bytes.end(), std::begin(table), std::end(table));
  bytes.resize(bytes.size() + 32 - sizeof table, 0);
  Load(bytes);
  EXPECT_EQ(song.channelPan, (Pans{R, L, /* 0x0F: no flag */ L, 119, 68}));

  bytes[0x35] = 0;  // no table stored: the same bytes are not read
  Load(bytes);
  EXPECT_EQ(song.channelPan, (Pans{L, R, L, R, L}));
}

using MTMPans = LoaderTest<LoaderMTM>;
TEST_F(MTMPans, ComeFromTheStoredPositions) {
  MTMBuilder mtm;
  mtm.channels = 5;
  std::vector<uint8_t> bytes = mtm.Build().bytes;
  const uint8_t stored[] = {0, 15, 7, 8, 40};
  std::copy(std::begin(stored), std::end(stored), bytes.begin() + 34);
  Load(bytes);
  EXPECT_EQ(song.channelPan, (Pans{L, R, 119, 136, R}));  // past 15 is taken as 15
}

using Pans669 = LoaderTest<Loader669>;
TEST_F(Pans669, AlternateLeftAndRight) {
  Module669Builder b;
  Load(b.Build().bytes);
  EXPECT_EQ(song.channelPan, (Pans{L, R, L, R, L, R, L, R}));
}

using PLMPans = LoaderTest<LoaderPLM>;
TEST_F(PLMPans, ComeFromTheStoredPositions) {
  PLMBuilder plm;
  plm.channels = 3;
  std::vector<uint8_t> bytes = plm.Build().bytes;
  const uint8_t stored[] = {15, 0, 4};
  std::copy(std::begin(stored), std::end(stored), bytes.begin() + 60);
  Load(bytes);
  EXPECT_EQ(song.channelPan, (Pans{R, L, 68}));
}

}  // namespace
