// The tick smoothing against the plain serial chain, on ticks built to
// reach every path: short ticks, ticks just too short for the lanes and
// just long enough, segments with and without a partial last block, ticks
// smoothed in several stretches, noise, silence, steady tones, and ticks
// whose second half keeps the two bounds of its start word apart to the end.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Smoothing.h"
#include "tests/builders/SongGenerator.h"

namespace {

std::vector<int16_t> Plain(std::vector<int16_t> words) {
  for (size_t i = 1; i + 1 < words.size(); i++) words[i] = int16_t((words[i - 1] + words[i + 1]) / 2);
  return words;
}

// A raw word as the converter makes it: an average times 256, clipped.
int16_t RawWord(songgen::Lcg &rng) {
  const int32_t v = (int32_t(rng.Below(257)) - 128) * 256;
  return int16_t(v > 32767 ? 32767 : v);
}

// Raw words for the second half chosen so that the chains started from the
// lowest and the highest start word never agree.
std::vector<int16_t> BoundsNeverMeet(uint32_t n, songgen::Lcg &rng) {
  std::vector<int16_t> words(n);
  for (int16_t &w : words) w = RawWord(rng);
  int32_t low = -32768, high = 32767;
  for (uint32_t k = n / 2; k + 1 < n; k++) {
    for (int tries = 0; tries < 1000; tries++) {
      const int16_t right = RawWord(rng);
      if ((low + right) / 2 != (high + right) / 2) {
        words[k + 1] = right;
        break;
      }
    }
    low = (low + words[k + 1]) / 2;
    high = (high + words[k + 1]) / 2;
  }
  EXPECT_NE(low, high) << "the builder should keep the bounds apart";
  return words;
}

TEST(Smoothing, MatchesThePlainChain) {
  songgen::Lcg rng(7);
  std::vector<std::vector<int16_t>> ticks;
  for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 100u, 385u, 386u, 387u, 432u, 882u, 1027u, 2051u, 3675u,
                     4101u}) {
    std::vector<int16_t> noise(n), raw(n), tone(n), silence(n, 0), loud(n, 32767), low(n, -32768);
    for (uint32_t i = 0; i < n; i++) {
      noise[i] = int16_t(rng.Next());
      raw[i] = RawWord(rng);
      tone[i] = int16_t(((i % 50) < 25 ? 1 : -1) * int32_t(i % 25) * 256);
    }
    ticks.insert(ticks.end(), {noise, raw, tone, silence, loud, low});
    if (n >= 64) ticks.push_back(BoundsNeverMeet(n, rng));
  }
  for (const std::vector<int16_t> &tick : ticks) {
    std::vector<int16_t> smoothed = tick;
    SmoothTick(smoothed.data(), uint32_t(smoothed.size()));
    ASSERT_EQ(smoothed, Plain(tick)) << "tick of " << tick.size() << " words";
  }
}

}  // namespace
