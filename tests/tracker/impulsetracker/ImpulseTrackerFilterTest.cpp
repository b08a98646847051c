// The resonant filter's recursion on words worked out by hand: the shift
// rounds down (so a signal and its negation do not mirror exactly), each
// output is clipped to 16 bits and the clipped value is what is fed back,
// the state carries over from one call to the next, and in stereo the two
// sides run apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tracker/impulsetracker/ImpulseTrackerFilter.h"

namespace {

it214::FilterState Resonant() {
  // y = (x/2 + 1.5 y1 - 0.75 y2): a ringing low-pass that a loud input drives past 16 bits.
  it214::FilterState f;
  f.on = true;
  f.k.a14 = 8192, f.k.b14 = 24576, f.k.c14 = -12288;
  return f;
}

const std::vector<int16_t> kLoud = {30000, 30000, 30000, 30000, 0, 0, 0, 0, 0, 0};
const std::vector<int16_t> kLoudNegative = {-30000, -30000, -30000, -30000, 0, 0, 0, 0, 0, 0};
// Fed back unclipped, kLoud would ring on as 32767, 32767, 18982, -7386, ...
const std::vector<int16_t> kLoudFiltered = {15000, 32767, 32767, 32767, 24575, 12287, -1, -9217, -13825, -13825};
const std::vector<int16_t> kLoudNegativeFiltered = {-15000, -32768, -32768, -32768, -24576,
                                                    -12288, 0,      9216,   13824,  13824};

TEST(ImpulseTrackerFilter, MonoRecursionClipsWhatItFeedsBack) {
  struct Case {
    const char *name;
    std::vector<int16_t> in, out;
  } cases[] = {
      {"loud, clipped at the top", kLoud, kLoudFiltered},
      {"loud negative, clipped at the bottom", kLoudNegative, kLoudNegativeFiltered},
      {"quiet, the shift rounding down", {1, -1, 2, -3, 100, -100, 7, 0, 0, 0}, {0, -1, -1, -3, 46, 21, 0, -16, -24, -24}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    it214::FilterState f = Resonant();
    std::vector<int16_t> words = c.in;
    it214::Filter(f, words.data(), uint32_t(words.size()), 1);
    EXPECT_EQ(words, c.out);
  }
}

TEST(ImpulseTrackerFilter, StereoSidesRunApartAndCarryOverBetweenCalls) {
  std::vector<int16_t> words;
  for (size_t i = 0; i < kLoud.size(); i++) words.push_back(kLoud[i]), words.push_back(kLoudNegative[i]);
  it214::FilterState f = Resonant();
  const uint32_t first = 3;  // a split inside the clipped run
  it214::Filter(f, words.data(), first, 2);
  it214::Filter(f, words.data() + 2 * first, uint32_t(kLoud.size()) - first, 2);
  for (size_t i = 0; i < kLoud.size(); i++) {
    EXPECT_EQ(words[2 * i], kLoudFiltered[i]) << "left, frame " << i;
    EXPECT_EQ(words[2 * i + 1], kLoudNegativeFiltered[i]) << "right, frame " << i;
  }
}

}  // namespace
