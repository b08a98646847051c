// The row-loop state counter the cycle guard reads: counts per key as a map
// of byte counters would give them, through growth and through keys that
// share their low bits (which land in the same slots).
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tracker/RowCycle.h"

namespace {

TEST(RowStateCounts, CountsAsAMapOfByteCountersDoes) {
  RowStateCounts counts;
  std::map<uint64_t, uint8_t> reference;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; i++) {
    // Few distinct keys, many alike in their low 32 bits, and 0 among them.
    const uint64_t key = (rng() % 3000) << 32 | (i % 5 == 0 ? 0 : rng() % 7);
    ASSERT_EQ(counts.Add(key), ++reference[key]) << "read " << i;
  }
  // A key read 300 times wraps as a byte would.
  for (int i = 1; i <= 300; i++) ASSERT_EQ(counts.Add(~0ull), uint8_t(i));
  counts.clear();
  EXPECT_EQ(counts.Add(0), 1);
}

TEST(RowStateCounts, ACopyCountsOnItsOwn) {
  RowStateCounts a;
  a.Add(5);
  RowStateCounts b = a;
  EXPECT_EQ(b.Add(5), 2);
  EXPECT_EQ(a.Add(5), 2);
  EXPECT_EQ(b.Add(5), 3);
}

}  // namespace
