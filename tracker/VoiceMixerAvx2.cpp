// Eight frames at a time of one voice, with AVX2, for the processors that
// have it (the mixer asks at run time; this file is built for every x86-64
// and only these functions use the wider instructions). A gather fetches the
// eight frames' points at once. The arithmetic gives exactly the scalar
// loop's integers: each 64-bit product there is either split into
// 16 x 16-bit ones whose sums are the same (madd), or taken whole from the
// 32 x 32 -> 64-bit multiply.
#include "tracker/VoiceMixerSimd.h"

#if defined(QAV_AVX2_LANES)

// Everything below is built for AVX2; only HasAvx2 runs before the check.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include <immintrin.h>

namespace simd {
namespace {

// The integer and fractional parts of eight successive positions, kept as
// two vectors of four 64-bit positions.
struct Positions {
  __m256i low4, high4, step8;

  Positions(uint64_t pos, uint64_t step)
      : low4(_mm256_set_epi64x(int64_t(pos + 3 * step), int64_t(pos + 2 * step), int64_t(pos + step), int64_t(pos))),
        high4(_mm256_add_epi64(low4, _mm256_set1_epi64x(int64_t(4 * step)))),
        step8(_mm256_set1_epi64x(int64_t(8 * step))) {}

  // The eight positions' points (their upper halves), as 32-bit lanes.
  __m256i Points() const { return Halves(_mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7)); }
  // The eight positions' fractions (their lower halves).
  __m256i Fractions() const { return Halves(_mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)); }
  void Next() {
    low4 = _mm256_add_epi64(low4, step8);
    high4 = _mm256_add_epi64(high4, step8);
  }

 private:
  __m256i Halves(__m256i pick) const {
    return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(low4, pick), _mm256_permutevar8x32_epi32(high4, pick), 0xF0);
  }
};

// A weight split for madd: w = high x 256 + low, both under 2^15, in the
// low half of each 32-bit lane, the high half 0.
struct WideWeight {
  __m256i high, low;
  explicit WideWeight(int32_t w) : high(_mm256_set1_epi32(w >> 8)), low(_mm256_set1_epi32(w & 255)) {}
};

// floor(level x w / 256) for levels within 16 bits.
inline __m256i WeighWide(__m256i level, const WideWeight &w) {
  return _mm256_add_epi32(_mm256_madd_epi16(level, w.high), _mm256_srai_epi32(_mm256_madd_epi16(level, w.low), 8));
}

// Adds eight frames' words for each side to the accumulators at `a`.
template <int channels>
inline void AddFrames(int32_t *a, __m256i left, __m256i right) {
  __m256i *out = reinterpret_cast<__m256i *>(a);
  if (channels == 1) {
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), left));
    return;
  }
  const __m256i lo = _mm256_unpacklo_epi32(left, right), hi = _mm256_unpackhi_epi32(left, right);
  _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), _mm256_permute2x128_si256(lo, hi, 0x20)));
  _mm256_storeu_si256(out + 1, _mm256_add_epi32(_mm256_loadu_si256(out + 1), _mm256_permute2x128_si256(lo, hi, 0x31)));
}

// 8-bit points: the four bytes at each point, the point in the lowest.
inline __m256i Bytes(const int8_t *d, __m256i at) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int *>(d), at, 1);
}

// 16-bit points: the point and the one after it, the point in the low half.
inline __m256i Words(const int16_t *d, __m256i at) {
  return _mm256_i32gather_epi32(reinterpret_cast<const int *>(d), at, 2);
}

// The linear level of 8-bit points in 1/256: y1 x 256 + floor(dy x (frac >> 8)
// / 2^16), with frac >> 8 = high x 512 + low, as floor((dy x high +
// floor(dy x low / 512)) / 128).
inline __m256i Linear8Level(__m256i bytes, __m256i frac) {
  const __m256i y1 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 24), 24);
  const __m256i y2 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 16), 24);
  const __m256i dy = _mm256_sub_epi32(y2, y1);
  const __m256i high = _mm256_srli_epi32(frac, 17);
  const __m256i low = _mm256_and_si256(_mm256_srli_epi32(frac, 8), _mm256_set1_epi32(511));
  const __m256i t = _mm256_madd_epi16(dy, high), u = _mm256_madd_epi16(dy, low);
  const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_srai_epi32(u, 9)), 7);
  return _mm256_add_epi32(_mm256_slli_epi32(y1, 8), r);
}

// The signed 64-bit products |dy| x frac with dy's sign, plus 2^31, of the
// even lanes (even) or the odd ones (odd).
inline __m256i SignedProduct(__m256i magnitude, __m256i frac, __m256i sign) {
  const __m256i p = _mm256_mul_epu32(magnitude, frac);
  return _mm256_add_epi64(_mm256_sub_epi64(_mm256_xor_si256(p, sign), sign), _mm256_set1_epi64x(int64_t(1) << 31));
}

// The linear level of 16-bit points, (y1 x 2^32 + dy x frac) / 2^32 rounded
// half away from zero: floor(v + 1/2), one less at an exact half below zero.
inline __m256i Linear16Level(__m256i words, __m256i frac) {
  const __m256i y1 = _mm256_srai_epi32(_mm256_slli_epi32(words, 16), 16);
  const __m256i y2 = _mm256_srai_epi32(words, 16);
  const __m256i dy = _mm256_sub_epi32(y2, y1);
  const __m256i magnitude = _mm256_abs_epi32(dy), sign = _mm256_srai_epi32(dy, 31);
  const __m256i even = SignedProduct(magnitude, frac, _mm256_shuffle_epi32(sign, _MM_SHUFFLE(2, 2, 0, 0)));
  const __m256i odd = SignedProduct(_mm256_srli_epi64(magnitude, 32), _mm256_srli_epi64(frac, 32),
                                    _mm256_shuffle_epi32(sign, _MM_SHUFFLE(3, 3, 1, 1)));
  const __m256i high = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
  const __m256i low = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
  const __m256i rounded = _mm256_add_epi32(y1, high);
  const __m256i half = _mm256_cmpeq_epi32(low, _mm256_setzero_si256());
  const __m256i notAbove = _mm256_cmpgt_epi32(_mm256_set1_epi32(1), rounded);
  return _mm256_add_epi32(rounded, _mm256_and_si256(half, notAbove));
}

}  // namespace

template <int channels>
uint32_t Nearest8Wide(const int8_t *d, uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n,
                               int32_t *a) {
  Positions p(position, step);
  const __m256i left = _mm256_set1_epi32(wl), right = _mm256_set1_epi32(wr);
  const uint32_t blocks = n / 8;
  for (uint32_t b = 0; b < blocks; b++, p.Next()) {
    const __m256i level = _mm256_srai_epi32(_mm256_slli_epi32(Bytes(d, p.Points()), 24), 24);
    // Points of 8 bits by weights under 2^20: the products fit 32 bits.
    AddFrames<channels>(a + size_t(b) * 8 * channels, _mm256_mullo_epi32(level, left),
                        channels == 2 ? _mm256_mullo_epi32(level, right) : left);
  }
  position += uint64_t(blocks) * 8 * step;
  return blocks * 8;
}

template <int channels>
uint32_t Linear8Wide(const int8_t *d, uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n,
                              int32_t *a) {
  Positions p(position, step);
  const WideWeight left(wl), right(wr);
  const uint32_t blocks = n / 8;
  for (uint32_t b = 0; b < blocks; b++, p.Next()) {
    const __m256i level = Linear8Level(Bytes(d, p.Points()), p.Fractions());
    AddFrames<channels>(a + size_t(b) * 8 * channels, WeighWide(level, left),
                        channels == 2 ? WeighWide(level, right) : level);
  }
  position += uint64_t(blocks) * 8 * step;
  return blocks * 8;
}

template <int channels>
uint32_t Nearest16Wide(const int16_t *d, uint64_t &position, uint64_t step, int32_t wl, int32_t wr,
                                uint32_t n, int32_t *a) {
  Positions p(position, step);
  const WideWeight left(wl), right(wr);
  const uint32_t blocks = n / 8;
  for (uint32_t b = 0; b < blocks; b++, p.Next()) {
    const __m256i level = _mm256_srai_epi32(_mm256_slli_epi32(Words(d, p.Points()), 16), 16);
    AddFrames<channels>(a + size_t(b) * 8 * channels, WeighWide(level, left),
                        channels == 2 ? WeighWide(level, right) : level);
  }
  position += uint64_t(blocks) * 8 * step;
  return blocks * 8;
}

template <int channels>
uint32_t Linear16Wide(const int16_t *d, uint64_t &position, uint64_t step, int32_t wl, int32_t wr,
                               uint32_t n, int32_t *a) {
  Positions p(position, step);
  const WideWeight left(wl), right(wr);
  const uint32_t blocks = n / 8;
  for (uint32_t b = 0; b < blocks; b++, p.Next()) {
    const __m256i level = Linear16Level(Words(d, p.Points()), p.Fractions());
    AddFrames<channels>(a + size_t(b) * 8 * channels, WeighWide(level, left),
                        channels == 2 ? WeighWide(level, right) : level);
  }
  position += uint64_t(blocks) * 8 * step;
  return blocks * 8;
}

#define QAV_INSTANTIATE(name, Point)                                                                              \
  template uint32_t name<1>(const Point *, uint64_t &, uint64_t, int32_t, int32_t, uint32_t, int32_t *);        \
  template uint32_t name<2>(const Point *, uint64_t &, uint64_t, int32_t, int32_t, uint32_t, int32_t *);
QAV_INSTANTIATE(Nearest8Wide, int8_t)
QAV_INSTANTIATE(Linear8Wide, int8_t)
QAV_INSTANTIATE(Nearest16Wide, int16_t)
QAV_INSTANTIATE(Linear16Wide, int16_t)
#undef QAV_INSTANTIATE

}  // namespace simd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool simd::HasAvx2() { return __builtin_cpu_supports("avx2"); }

#endif
