// Four frames at a time of one linear voice of 8-bit points, for the tracker
// voice mixer, with SSE2 (every x86-64 has it). Each frame's two points are
// fetched one by one, since there is no byte gather; the arithmetic after
// them works on four frames at once and gives exactly the scalar loop's
// words: every product that loop takes in 64 bits is split here into
// 16 x 16-bit ones whose sums are the same integers.
//
// Elsewhere kLinear8Lanes is false and the mixer keeps its scalar loop.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(QAV_SCALAR_MIX)
#include <emmintrin.h>
#define QAV_LINEAR8_LANES 1
constexpr bool kLinear8Lanes = true;
#else
constexpr bool kLinear8Lanes = false;
#endif

// Eight frames at a time with AVX2 (Avx2.cpp), where HasAvx2
// says the processor has it: one voice's nearest or linear points, 8-bit or
// 16-bit, from `d`, for n / 8 x 8 frames whose positions (from `pos`, on
// by `step`) lie inside the block, and for linear points the point after
// each too; `points` is the block's length, which the 8-bit loops may read
// up to in one load where eight positions lie close together. Each
// returns the frames done and leaves `pos` after them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(QAV_SCALAR_MIX)
#define QAV_AVX2_LANES 1
namespace simd {
bool HasAvx2();
template <int channels>
uint32_t Nearest8Wide(const int8_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a);
template <int channels>
uint32_t Linear8Wide(const int8_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a);
template <int channels>
uint32_t Nearest16Wide(const int16_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a);
template <int channels>
uint32_t Linear16Wide(const int16_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a);
// Cubic points (CubicTable.h), for positions whose point before and two
// after lie inside the block too.
template <int channels>
uint32_t Cubic8Wide(const int8_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a);
// A ramping voice's lone mix `in` (a word a frame) added to the
// accumulators at weights on a line: frame i at (wl + i x stepL) >> 12 (and
// so on the right), each product shifted down by `shift`. Returns the
// frames done (a multiple of 8) and leaves wl and wr at the frame after.
template <int channels>
uint32_t RampWide(const int32_t *in, int32_t *acc, uint32_t frames, int32_t &wl, int32_t stepL, int32_t &wr,
                  int32_t stepR, int shift);
// The mix's words from its accumulators (words x 256): rounded, shifted
// and clipped, sixteen at a time; returns the words done (a multiple of 16).
size_t WordsWide(const int32_t *acc, int16_t *out, size_t words);
// 8-tap sinc points (SincTable.h), for positions whose three points before
// and four after lie inside the block.
template <int channels>
uint32_t Sinc8Wide(const int8_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n,
                   int32_t *a);
template <int channels>
uint32_t Sinc16Wide(const int16_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr,
                    uint32_t n, int32_t *a);
template <int channels>
uint32_t Cubic16Wide(const int16_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a);
}  // namespace simd
#endif

#if defined(QAV_LINEAR8_LANES)

namespace simd {

// A weight split for madd: w = high x 256 + low, both under 2^15, in the
// low half of each 32-bit lane (the high half 0, so that madd multiplies
// only the low halves).
struct SplitWeight {
  __m128i high, low;
  explicit SplitWeight(int32_t w) : high(_mm_set1_epi32(w >> 8)), low(_mm_set1_epi32(w & 255)) {}
};

// floor(level x w / 256) for levels within 16 bits: level x high +
// floor(level x low / 256), which is the same integer.
inline __m128i Weigh(__m128i level, const SplitWeight &w) {
  return _mm_add_epi32(_mm_madd_epi16(level, w.high), _mm_srai_epi32(_mm_madd_epi16(level, w.low), 8));
}

// The two points at `at` and `at + 1` as one little-endian word.
inline int PointPair(const int8_t *d, uint64_t pos) {
  uint16_t pair;
  std::memcpy(&pair, d + (pos >> 32), 2);
  return pair;
}

// Mixes n / 4 x 4 frames of a voice whose points at every position up to
// pos + (n - 1) x step, and the points after them, lie in `d`; returns the
// frames done and leaves `pos` after them.
template <int channels>
uint32_t Linear8(const int8_t *d, uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a) {
  const SplitWeight left(wl), right(wr);
  uint64_t pos = position;  // a local, which the stores through `a` cannot alias
  // The fraction of each of the four positions, in 32 bits: the low half of
  // a 64-bit sum is the sum of the low halves.
  const uint32_t f0 = uint32_t(pos), s = uint32_t(step);
  __m128i frac = _mm_set_epi32(int(f0 + 3 * s), int(f0 + 2 * s), int(f0 + s), int(f0));
  const __m128i fracStep = _mm_set1_epi32(int(4 * s));
  const __m128i mask9 = _mm_set1_epi32(511);
  const uint32_t blocks = n / 4;
  for (uint32_t b = 0; b < blocks; b++) {
    const int p0 = PointPair(d, pos), p1 = PointPair(d, pos + step), p2 = PointPair(d, pos + 2 * step),
              p3 = PointPair(d, pos + 3 * step);
    pos += 4 * step;
    const __m128i pairs = _mm_set_epi32(p3, p2, p1, p0);
    const __m128i y1 = _mm_srai_epi32(_mm_slli_epi32(pairs, 24), 24);
    const __m128i y2 = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 24);
    const __m128i dy = _mm_sub_epi32(y2, y1);
    // floor(dy x (frac >> 8) / 2^16), with frac >> 8 = high x 512 + low:
    // floor((dy x high + floor(dy x low / 512)) / 128).
    const __m128i high = _mm_srli_epi32(frac, 17);
    const __m128i low = _mm_and_si128(_mm_srli_epi32(frac, 8), mask9);
    const __m128i t = _mm_madd_epi16(dy, high), u = _mm_madd_epi16(dy, low);
    const __m128i r = _mm_srai_epi32(_mm_add_epi32(t, _mm_srai_epi32(u, 9)), 7);
    const __m128i level = _mm_add_epi32(_mm_slli_epi32(y1, 8), r);  // between y1 and y2 x 256: 16 bits
    frac = _mm_add_epi32(frac, fracStep);
    __m128i *out = reinterpret_cast<__m128i *>(a + size_t(b) * 4 * channels);
    const __m128i l = Weigh(level, left);
    if (channels == 1) {
      _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), l));
    } else {
      const __m128i r2 = Weigh(level, right);
      _mm_storeu_si128(out, _mm_add_epi32(_mm_loadu_si128(out), _mm_unpacklo_epi32(l, r2)));
      _mm_storeu_si128(out + 1, _mm_add_epi32(_mm_loadu_si128(out + 1), _mm_unpackhi_epi32(l, r2)));
    }
  }
  position = pos;
  return blocks * 4;
}

}  // namespace simd

#endif
