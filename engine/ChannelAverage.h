// The mixer's average over the song's channels, a signed division that
// truncates toward zero, done as a multiplication by a 32.32 reciprocal.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// With magic = floor(2^32 / d) + 1, |x| * magic / 2^32 exceeds |x| / d by
// less than |x| / 2^32, and |x| / d is at least 1/d short of the next
// integer, so the truncated quotient is exact whenever |x| < 2^32 / d
// (d >= 2; dividing by 1 is no division). The
// mixer's accumulators stay far inside that: each channel adds at most 510
// in magnitude ((-128 x 255) >> 6), so |x| <= 510 x d.
class ChannelAverage {
 public:
  // For divisors of 2 and more the multiplier fits in 32 bits, so the
  // product is a plain 32 x 32 -> 64-bit multiplication.
  explicit ChannelAverage(uint32_t divisor) : magic_(uint32_t((uint64_t(1) << 32) / divisor + 1)) {}

  // Whether every accumulator of `channels` mixed channels divides exactly.
  static bool ExactFor(uint64_t channels, uint32_t divisor) {
    return divisor >= 2 && channels * 510 < (uint64_t(1) << 32) / divisor;
  }

  int32_t operator()(int32_t x) const {
    const uint32_t sign = uint32_t(x >> 31);  // all ones when negative
    const uint32_t magnitude = (uint32_t(x) ^ sign) - sign;
    const uint32_t quotient = uint32_t((uint64_t(magnitude) * magic_) >> 32);
    return int32_t((quotient ^ sign) - sign);
  }

#if defined(__SSE2__)
  // The same for four accumulators at once.
  __m128i operator()(__m128i x) const {
    const __m128i sign = _mm_srai_epi32(x, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
    const __m128i magic = _mm_set1_epi32(int32_t(magic_));
    // Lanes 0 and 2, then 1 and 3, each product's high half kept in place.
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(magnitude, magic), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(magnitude, 32), magic);
    const __m128i quotient = _mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
    return _mm_sub_epi32(_mm_xor_si128(quotient, sign), sign);
  }
#endif

 private:
  uint32_t magic_;
};
