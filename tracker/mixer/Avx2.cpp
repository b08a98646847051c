// Eight frames at a time of one voice, with AVX2, for the processors that
// have it (the mixer asks at run time; this file is built for every x86-64
// and only these functions use the wider instructions). The eight frames'
// points are read one by one (a gather instruction measured slower here);
// the arithmetic after them gives exactly the scalar loop's integers: each
// 64-bit product there is either split into 16 x 16-bit ones whose sums are
// the same (madd), or taken whole from the 32 x 32 -> 64-bit multiply.
#include "tracker/mixer/Simd.h"

#if defined(QAV_AVX2_LANES)

#include <cstring>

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

// Eight successive positions: their points read one by one, their
// fractions (the low halves, whose sums wrap as the positions' do) in lanes.
class Positions {
 public:
  Positions(uint64_t pos, uint64_t step)
      : pos_(pos), step_(step), frac_(_mm256_add_epi32(_mm256_set1_epi32(int(uint32_t(pos))),
                                                        _mm256_mullo_epi32(_mm256_set1_epi32(int(uint32_t(step))),
                                                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)))),
        fracStep_(_mm256_set1_epi32(int(uint32_t(8 * step)))) {}

  // The 32 bits at each of the eight positions' points, in lanes, read
  // through `read` (which reads no further than the points it needs).
  template <typename Read>
  __m256i Points(Read read) const {
    int w[8];
    uint64_t p = pos_;
    for (int k = 0; k < 8; k++, p += step_) w[k] = read(size_t(p >> 32));
    return _mm256_setr_epi32(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  }
  __m256i Fractions() const { return frac_; }
  void Next() {
    pos_ += 8 * step_;
    frac_ = _mm256_add_epi32(frac_, fracStep_);
  }
  uint64_t Position() const { return pos_; }

 private:
  uint64_t pos_, step_;
  __m256i frac_, fracStep_;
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

// What the loops read at a point: the point alone, or the point in the low
// half and the one after it above.
inline auto Point8(const int8_t *d) {
  return [d](size_t at) { return int(d[at]); };
}
inline auto Pair8(const int8_t *d) {
  return [d](size_t at) {
    uint16_t pair;
    std::memcpy(&pair, d + at, 2);
    return int(pair);
  };
}
inline auto Point16(const int16_t *d) {
  return [d](size_t at) { return int(d[at]); };
}
inline auto Pair16(const int16_t *d) {
  return [d](size_t at) {
    int pair;
    std::memcpy(&pair, d + at, 4);
    return pair;
  };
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

// The linear level of 16-bit points, as Linear16Level (GeneralPath.h) makes
// it: y1 + floor(dy x (frac >> 17) / 2^15), the product within 32 bits.
inline __m256i Linear16Level(__m256i words, __m256i frac) {
  const __m256i y1 = _mm256_srai_epi32(_mm256_slli_epi32(words, 16), 16);
  const __m256i y2 = _mm256_srai_epi32(words, 16);
  const __m256i dy = _mm256_sub_epi32(y2, y1);
  const __m256i t = _mm256_srli_epi32(frac, 17);
  return _mm256_add_epi32(y1, _mm256_srai_epi32(_mm256_mullo_epi32(dy, t), 15));
}

// n / 8 x 8 frames: `level` makes eight frames' levels from the positions,
// `weigh` a side's words from them and its weight.
template <int channels, typename Level, typename Weigh>
uint32_t Run(uint64_t &position, uint64_t step, uint32_t n, int32_t *a, Level level, Weigh weigh) {
  Positions p(position, step);
  const uint32_t blocks = n / 8;
  for (uint32_t b = 0; b < blocks; b++, p.Next()) {
    const __m256i l = level(p);
    AddFrames<channels>(a + size_t(b) * 8 * channels, weigh(l, 0), channels == 2 ? weigh(l, 1) : l);
  }
  position = p.Position();
  return blocks * 8;
}

// Run with levels within 16 bits, each side weighed by multiply-adds.
template <int channels, typename Level>
uint32_t RunWeighed(uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a, Level level) {
  const WideWeight w[2] = {WideWeight(wl), WideWeight(wr)};
  return Run<channels>(position, step, n, a, level, [&w](__m256i l, int side) { return WeighWide(l, w[side]); });
}

}  // namespace

template <int channels>
uint32_t Nearest8Wide(const int8_t *d, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a) {
  // Points of 8 bits by weights under 2^20: the products fit 32 bits.
  const __m256i w[2] = {_mm256_set1_epi32(wl), _mm256_set1_epi32(wr)};
  return Run<channels>(
      pos, step, n, a, [d](const Positions &p) { return p.Points(Point8(d)); },
      [&w](__m256i level, int side) { return _mm256_mullo_epi32(level, w[side]); });
}

template <int channels>
uint32_t Linear8Wide(const int8_t *d, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a) {
  return RunWeighed<channels>(pos, step, wl, wr, n, a,
                              [d](const Positions &p) { return Linear8Level(p.Points(Pair8(d)), p.Fractions()); });
}

template <int channels>
uint32_t Nearest16Wide(const int16_t *d, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n,
                       int32_t *a) {
  return RunWeighed<channels>(pos, step, wl, wr, n, a, [d](const Positions &p) { return p.Points(Point16(d)); });
}

template <int channels>
uint32_t Linear16Wide(const int16_t *d, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n,
                      int32_t *a) {
  return RunWeighed<channels>(pos, step, wl, wr, n, a,
                              [d](const Positions &p) { return Linear16Level(p.Points(Pair16(d)), p.Fractions()); });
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
