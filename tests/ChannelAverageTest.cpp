// The mixer's average by reciprocal multiplication must give exactly the
// quotient of a signed division truncating toward zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "engine/ChannelAverage.h"

namespace {

// Every accumulator that d channels can produce: each adds a value in
// -510..506, ((-128 x 255) >> 6 to (127 x 255) >> 6).
TEST(ChannelAverage, ExactOverEveryReachableAccumulator) {
  for (uint32_t d = 2; d <= 255; d++) {
    ASSERT_TRUE(ChannelAverage::ExactFor(d, d)) << d;
    const ChannelAverage average(d);
    const int32_t bound = 510 * int32_t(d);
    for (int32_t x = -bound; x <= bound; x++)
      if (average(x) != x / int32_t(d)) FAIL() << x << " / " << d << " gave " << average(x);
#if defined(__SSE2__)
    for (int32_t x = -bound; x <= bound; x += 4) {
      alignas(16) int32_t q[4];
      _mm_store_si128(reinterpret_cast<__m128i *>(q), average(_mm_setr_epi32(x, x + 1, x + 2, x + 3)));
      for (int k = 0; k < 4; k++)
        if (q[k] != (x + k) / int32_t(d)) FAIL() << x + k << " / " << d << " gave " << q[k] << " (four at once)";
    }
#endif
  }
}

// Exactness holds up to |x| < 2^32 / d; check the values just inside that.
TEST(ChannelAverage, ExactUpToItsStatedLimit) {
  for (uint32_t d : {2u, 3u, 5u, 6u, 7u, 12u, 31u, 32u, 100u, 255u}) {
    const ChannelAverage average(d);
    const int64_t limit = std::min<int64_t>((int64_t(1) << 32) / d - 1, INT32_MAX);
    for (int64_t x = limit - 20000; x <= limit; x++) {
      ASSERT_EQ(average(int32_t(x)), int32_t(x) / int32_t(d)) << x << " / " << d;
      ASSERT_EQ(average(int32_t(-x)), int32_t(-x) / int32_t(d)) << -x << " / " << d;
    }
  }
}

TEST(ChannelAverage, RefusesWhereItWouldNotBeExact) {
  EXPECT_FALSE(ChannelAverage::ExactFor(4, 1));  // one channel needs no division
  EXPECT_FALSE(ChannelAverage::ExactFor(4, 0));
  EXPECT_TRUE(ChannelAverage::ExactFor(32, 32));
  EXPECT_FALSE(ChannelAverage::ExactFor(100000, 255));  // 510 x 100000 >= 2^32 / 255
}

}  // namespace
