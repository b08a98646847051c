// Eight frames at a time of one voice, with AVX2, for the processors that
// have it (the mixer asks at run time; this file is built for every x86-64
// and only these functions use the wider instructions). The eight frames'
// points are read one by one (a gather instruction measured slower here);
// the arithmetic after them gives exactly the scalar loop's integers: each
// 64-bit product there is either split into 16 x 16-bit ones whose sums are
// the same (madd), or taken whole from the 32 x 32 -> 64-bit multiply.
#include "tracker/mixer/Simd.h"
#include "tracker/mixer/CubicTable.h"
#include "tracker/mixer/SincTable.h"

#if defined(QAV_AVX2_LANES)

#include <algorithm>
#include <cstdint>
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
        fracStep_(_mm256_set1_epi32(int(uint32_t(8 * step)))),
        near_(_mm256_setr_epi64x(0, int64_t(step), int64_t(2 * step), int64_t(3 * step))),
        far_(_mm256_setr_epi64x(int64_t(4 * step), int64_t(5 * step), int64_t(6 * step), int64_t(7 * step))) {}

  // The 32 bits at each of the eight positions' points, in lanes, read
  // through `read` (which reads no further than the points it needs).
  template <typename Read>
  __m256i Points(Read read) const {
    int w[8];
    uint64_t p = pos_;
    for (int k = 0; k < 8; k++, p += step_) w[k] = read(size_t(p >> 32));
    return _mm256_setr_epi32(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
  }
  // The bytes of each position's points from one 16-byte load, where the
  // eight positions' points lie within the 16 bytes from `before` bytes
  // before the first position's point (the caller knows they do: the step
  // is small enough and the bytes lie inside the block). Each lane's
  // four bytes are the window's bytes at its point's offset plus each of
  // `pattern`'s bytes, 0x80 making a byte 0.
  __m256i WindowBytes(const int8_t *d, int before, uint32_t pattern) const {
    // Each lane's offset in each byte the pattern takes, plus the pattern.
    const __m256i spread = _mm256_shuffle_epi8(Offsets(), Spread(pattern));
    const __m256i control = _mm256_add_epi32(spread, _mm256_set1_epi32(int(pattern)));
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + (pos_ >> 32) - before));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), control);
  }
  // The same for 16-bit points, a window of eight: each lane's bytes are
  // those of `pattern` from twice its offset.
  __m256i WindowWords(const int16_t *d, int before, uint32_t pattern) const {
    const __m256i spread = _mm256_shuffle_epi8(_mm256_slli_epi32(Offsets(), 1), Spread(pattern));
    const __m256i control = _mm256_add_epi32(spread, _mm256_set1_epi32(int(pattern)));
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + (pos_ >> 32) - before));
    return _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(words), control);
  }
  uint64_t At(int k) const { return pos_ + uint64_t(k) * step_; }
  __m256i Fractions() const { return frac_; }
  void Next() {
    pos_ += 8 * step_;
    frac_ = _mm256_add_epi32(frac_, fracStep_);
  }
  uint64_t Position() const { return pos_; }

 private:
  // The whole points of fraction + k x step for k = 0..7, in order: 64-bit
  // sums (dwords 0 2 4 6 of the first for k = 0..3, 1 3 5 7 of the second
  // for k = 4..7), blended and put in order.
  __m256i Offsets() const {
    const __m256i base = _mm256_set1_epi64x(int64_t(uint32_t(pos_)));
    const __m256i low = _mm256_srli_epi64(_mm256_add_epi64(base, near_), 32);
    const __m256i high = _mm256_add_epi64(base, far_);
    return _mm256_permutevar8x32_epi32(_mm256_blend_epi32(low, high, 0xAA), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  }

  // A shuffle control that copies each lane's low byte into the bytes of
  // the lane the pattern takes (those not 0x80) and zeroes the others.
  static __m256i Spread(uint32_t pattern) {
    int lane[4];
    for (int j = 0; j < 4; j++) {
      uint32_t control = 0;
      for (int b = 0; b < 4; b++)
        control |= uint32_t(((pattern >> (8 * b)) & 0xFF) == 0x80 ? 0x80 : 4 * j) << (8 * b);
      lane[j] = int(control);
    }
    return _mm256_setr_epi32(lane[0], lane[1], lane[2], lane[3], lane[0], lane[1], lane[2], lane[3]);
  }

  uint64_t pos_, step_;
  __m256i frac_, fracStep_;
  __m256i near_, far_;  // k x step for k = 0..3 and 4..7
};

// Window patterns: the point alone in the top byte (an arithmetic shift
// then widens it), a point and the one after in the low two bytes, four
// points from the one before.
constexpr uint32_t kPointPattern = 0x00808080, kPairPattern = 0x80800100, kFourPattern = 0x03020100;
// The most a step may be for eight positions' points to lie in a window:
// seven steps cover at most 14 points for the point alone and the pair, 12
// for four points.
constexpr uint64_t kWindowStep = uint64_t(2) << 32, kFourWindowStep = (uint64_t(12) << 32) / 7;
// For 16-bit points, eight to a window: the point alone in the top half,
// within seven steps of one point; the point and the one after, of 6/7.
constexpr uint32_t kWordPattern = 0x01008080, kWordPairPattern = 0x03020100;
constexpr uint64_t kWordWindowStep = uint64_t(1) << 32, kWordPairWindowStep = (uint64_t(6) << 32) / 7;

// Of n frames from `pos`, the whole eights whose first position's window of
// `size` points from `before` points before it lies inside the block's
// `points`, at a step no larger than `most`: those a window serves.
inline uint32_t WindowFrames(uint64_t pos, uint64_t step, uint32_t points, int before, int size, uint64_t most,
                             uint32_t n) {
  // The last first point a window fits (held where the shift below stays
  // in 64 bits; a block that long simply ends its windows early).
  const int64_t last = std::min<int64_t>(int64_t(points) + before - size, INT32_MAX);
  if (step > most || last < 0 || (pos >> 32) > uint64_t(last)) return 0;
  const uint64_t room = ((uint64_t(last) + 1) << 32) - 1 - pos;
  const uint64_t eights = step == 0 ? n / 8 : room / (8 * step) + 1;
  return uint32_t(std::min<uint64_t>(eights, n / 8)) * 8;
}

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

// Stereo frames of levels within 16 bits, weighed as floor(level x w /
// 2^shift) = level x (w >> shift) + floor(level x (w & mask) / 2^shift) by
// multiply-adds whose constants alternate left and right: each level is
// doubled into the lanes of its frame's two words, so the products come out
// interleaved as the accumulators hold them.
template <int shift, typename Level>
uint32_t RunPaired(uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a, Level level) {
  const int mask = (1 << shift) - 1;
  const __m256i high = _mm256_setr_epi32(wl >> shift, wr >> shift, wl >> shift, wr >> shift, wl >> shift, wr >> shift,
                                         wl >> shift, wr >> shift);
  const __m256i low = _mm256_setr_epi32(wl & mask, wr & mask, wl & mask, wr & mask, wl & mask, wr & mask, wl & mask,
                                        wr & mask);
  const __m256i first = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), second = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
  const auto weigh = [&](__m256i doubled) {
    return _mm256_add_epi32(_mm256_madd_epi16(doubled, high), _mm256_srai_epi32(_mm256_madd_epi16(doubled, low), shift));
  };
  Positions p(position, step);
  const uint32_t blocks = n / 8;
  for (uint32_t b = 0; b < blocks; b++, p.Next()) {
    const __m256i l = level(p);
    __m256i *out = reinterpret_cast<__m256i *>(a + size_t(b) * 16);
    _mm256_storeu_si256(out, _mm256_add_epi32(_mm256_loadu_si256(out), weigh(_mm256_permutevar8x32_epi32(l, first))));
    _mm256_storeu_si256(out + 1,
                        _mm256_add_epi32(_mm256_loadu_si256(out + 1), weigh(_mm256_permutevar8x32_epi32(l, second))));
  }
  position = p.Position();
  return blocks * 8;
}

// Run with levels within 16 bits, each side weighed by multiply-adds.
template <int channels, typename Level>
uint32_t RunWeighed(uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a, Level level) {
  if constexpr (channels == 2) return RunPaired<8>(position, step, wl, wr, n, a, level);
  const WideWeight w[2] = {WideWeight(wl), WideWeight(wr)};
  return Run<channels>(position, step, n, a, level, [&w](__m256i l, int side) { return WeighWide(l, w[side]); });
}

}  // namespace

// Where the window serves, frames from one load; then the rest with their
// points read one by one. `run(frames, read)` mixes frames of the kernel.
template <typename RunFrames, typename Window, typename Single>
uint32_t WindowThenSingle(uint32_t windowed, uint32_t n, RunFrames run, Window window, Single single) {
  const uint32_t done = run(0, windowed, window);
  return done + run(done, n - done, single);
}

template <int channels>
uint32_t Nearest8Wide(const int8_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr,
                      uint32_t n, int32_t *a) {
  // Points of 8 bits by weights under 2^20: the products fit 32 bits.
  const __m256i w[2] = {_mm256_set1_epi32(wl), _mm256_set1_epi32(wr)};
  const auto weigh = [&w](__m256i level, int side) { return _mm256_mullo_epi32(level, w[side]); };
  const auto run = [&](uint32_t from, uint32_t frames, auto level) {
    return Run<channels>(pos, step, frames, a + size_t(from) * channels, level, weigh);
  };
  return WindowThenSingle(
      WindowFrames(pos, step, points, 0, 16, kWindowStep, n), n, run,
      [d](const Positions &p) { return _mm256_srai_epi32(p.WindowBytes(d, 0, kPointPattern), 24); },
      [d](const Positions &p) { return p.Points(Point8(d)); });
}

// The frames of a kernel whose levels fit 16 bits, from `from` on.
template <int channels>
auto WeighedFrames(uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, int32_t *a) {
  return [&pos, step, wl, wr, a](uint32_t from, uint32_t frames, auto level) {
    return RunWeighed<channels>(pos, step, wl, wr, frames, a + size_t(from) * channels, level);
  };
}

template <int channels>
uint32_t Linear8Wide(const int8_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr,
                     uint32_t n, int32_t *a) {
  return WindowThenSingle(
      WindowFrames(pos, step, points, 0, 16, kWindowStep, n), n, WeighedFrames<channels>(pos, step, wl, wr, a),
      [d](const Positions &p) { return Linear8Level(p.WindowBytes(d, 0, kPairPattern), p.Fractions()); },
      [d](const Positions &p) { return Linear8Level(p.Points(Pair8(d)), p.Fractions()); });
}

template <int channels>
uint32_t Nearest16Wide(const int16_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr,
                       uint32_t n, int32_t *a) {
  return WindowThenSingle(
      WindowFrames(pos, step, points, 0, 8, kWordWindowStep, n), n, WeighedFrames<channels>(pos, step, wl, wr, a),
      [d](const Positions &p) { return _mm256_srai_epi32(p.WindowWords(d, 0, kWordPattern), 16); },
      [d](const Positions &p) { return p.Points(Point16(d)); });
}

template <int channels>
uint32_t Linear16Wide(const int16_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr,
                      uint32_t n, int32_t *a) {
  return WindowThenSingle(
      WindowFrames(pos, step, points, 0, 8, kWordPairWindowStep, n), n,
      WeighedFrames<channels>(pos, step, wl, wr, a),
      [d](const Positions &p) { return Linear16Level(p.WindowWords(d, 0, kWordPairPattern), p.Fractions()); },
      [d](const Positions &p) { return Linear16Level(p.Points(Pair16(d)), p.Fractions()); });
}

namespace {

// floor(level x w / 128) for cubic levels (within 16 bits): level x (w >> 7)
// + floor(level x (w & 127) / 128), which is the same integer.
struct CubicWeight {
  __m256i high, low;
  explicit CubicWeight(int32_t w)
      : high(_mm256_set1_epi32(w >> cubic::kLevelShift)),
        low(_mm256_set1_epi32(w & ((1 << cubic::kLevelShift) - 1))) {}
  __m256i Weigh(__m256i level) const {
    return _mm256_add_epi32(_mm256_madd_epi16(level, high),
                            _mm256_srai_epi32(_mm256_madd_epi16(level, low), cubic::kLevelShift));
  }
};

// The four taps of eight positions' phases, two lanes of 64 bits for each
// 128-bit half: positions 0-3 in `first`, 4-7 in `second`.
struct PhaseTaps {
  __m256i first, second;
};

inline int64_t TapsAt(uint64_t pos) {
  int64_t taps;
  std::memcpy(&taps, cubic::kTable[cubic::Phase(uint32_t(pos))].w, 8);
  return taps;
}

// The cubic sums of eight positions from their points (four 16-bit values
// each, in the same layout as the taps): multiply-adds give each position's
// two half sums, a horizontal add the whole, in the order 0 1 4 5 2 3 6 7,
// which one permutation puts right.
inline __m256i CubicSums(__m256i pointsFirst, __m256i pointsSecond, const PhaseTaps &taps) {
  const __m256i a = _mm256_madd_epi16(pointsFirst, taps.first), b = _mm256_madd_epi16(pointsSecond, taps.second);
  return _mm256_permute4x64_epi64(_mm256_hadd_epi32(a, b), 0xD8);
}

// n / 8 x 8 frames of cubic points, read by `read` (into the taps' layout)
// from each eight positions, summed and shifted into levels by `shift` with
// rounding.
template <int channels, typename Read>
uint32_t CubicRun(uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a, int shift,
                  Read read) {
  const CubicWeight w[2] = {CubicWeight(wl), CubicWeight(wr)};
  const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
  const __m128i count = _mm_cvtsi32_si128(shift);
  const auto level = [&](const Positions &p) {
    const PhaseTaps taps = {_mm256_setr_epi64x(TapsAt(p.At(0)), TapsAt(p.At(1)), TapsAt(p.At(2)), TapsAt(p.At(3))),
                            _mm256_setr_epi64x(TapsAt(p.At(4)), TapsAt(p.At(5)), TapsAt(p.At(6)), TapsAt(p.At(7)))};
    __m256i first, second;
    read(p, first, second);
    return _mm256_sra_epi32(_mm256_add_epi32(CubicSums(first, second, taps), half), count);
  };
  if constexpr (channels == 2) return RunPaired<cubic::kLevelShift>(position, step, wl, wr, n, a, level);
  return Run<channels>(position, step, n, a, level, [&w](__m256i l, int side) { return w[side].Weigh(l); });
}

}  // namespace

template <int channels>
uint32_t Cubic8Wide(const int8_t *d, uint32_t points, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr,
                    uint32_t n, int32_t *a) {
  // Each position's four bytes from the one before it, widened to 16 bits.
  const auto run = [&](uint32_t from, uint32_t frames, auto read) {
    return CubicRun<channels>(pos, step, wl, wr, frames, a + size_t(from) * channels,
                              cubic::kWeightBits - cubic::kLevelShift, read);
  };
  return WindowThenSingle(
      WindowFrames(pos, step, points, 1, 16, kFourWindowStep, n), n, run,
      [d](const Positions &p, __m256i &first, __m256i &second) {
        const __m256i bytes = p.WindowBytes(d, 1, kFourPattern);
        first = _mm256_cvtepi8_epi16(_mm256_castsi256_si128(bytes));
        second = _mm256_cvtepi8_epi16(_mm256_extracti128_si256(bytes, 1));
      },
      [d](const Positions &p, __m256i &first, __m256i &second) {
        int32_t q[8];
        for (int k = 0; k < 8; k++) std::memcpy(&q[k], d + (p.At(k) >> 32) - 1, 4);
        first = _mm256_cvtepi8_epi16(_mm_setr_epi32(q[0], q[1], q[2], q[3]));
        second = _mm256_cvtepi8_epi16(_mm_setr_epi32(q[4], q[5], q[6], q[7]));
      });
}

template <int channels>
uint32_t Cubic16Wide(const int16_t *d, uint32_t, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr,
                     uint32_t n, int32_t *a) {
  const auto read = [d](const Positions &p, __m256i &first, __m256i &second) {
    int64_t q[8];
    for (int k = 0; k < 8; k++) std::memcpy(&q[k], d + (p.At(k) >> 32) - 1, 8);
    first = _mm256_setr_epi64x(q[0], q[1], q[2], q[3]);
    second = _mm256_setr_epi64x(q[4], q[5], q[6], q[7]);
  };
  return CubicRun<channels>(pos, step, wl, wr, n, a, cubic::kWeightBits + 1, read);
}

namespace {

// Two frames' eight points and eight weights, a frame to each 128-bit half,
// multiplied and added to four sums a frame.
inline __m256i SincPair(__m256i points, uint64_t first, uint64_t second) {
  const __m128i *taps = reinterpret_cast<const __m128i *>(sinc::kTable.data());
  const __m256i weights = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(taps + sinc::Phase(uint32_t(first)))),
      _mm_load_si128(taps + sinc::Phase(uint32_t(second))), 1);
  return _mm256_madd_epi16(points, weights);
}

// n / 8 x 8 frames of sinc points: `read(p, k)` gives frames k and k + 1's
// eight points each as 16-bit values, a frame to each half; the sums of four
// pairs of frames are added across twice and put in order, then rounded and
// shifted by `shift` into levels.
template <int channels, typename Read>
uint32_t SincRun(uint64_t &position, uint64_t step, int32_t wl, int32_t wr, uint32_t n, int32_t *a, int shift,
                 Read read) {
  const CubicWeight w[2] = {CubicWeight(wl), CubicWeight(wr)};
  const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const auto level = [&](const Positions &p) {
    __m256i m[4];
    for (int k = 0; k < 4; k++) m[k] = SincPair(read(p, 2 * k), p.At(2 * k), p.At(2 * k + 1));
    // Frames 0 2 4 6 in the low half, 1 3 5 7 in the high.
    const __m256i sums = _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
    return _mm256_sra_epi32(_mm256_add_epi32(_mm256_permutevar8x32_epi32(sums, order), half), count);
  };
  if constexpr (channels == 2) return RunPaired<cubic::kLevelShift>(position, step, wl, wr, n, a, level);
  return Run<channels>(position, step, n, a, level, [&w](__m256i l, int side) { return w[side].Weigh(l); });
}

}  // namespace

template <int channels>
uint32_t Sinc8Wide(const int8_t *d, uint32_t, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n,
                   int32_t *a) {
  const auto read = [d](const Positions &p, int k) {
    int64_t first, second;
    std::memcpy(&first, d + (p.At(k) >> 32) - sinc::kBefore, 8);
    std::memcpy(&second, d + (p.At(k + 1) >> 32) - sinc::kBefore, 8);
    return _mm256_cvtepi8_epi16(_mm_set_epi64x(second, first));
  };
  return SincRun<channels>(pos, step, wl, wr, n, a, sinc::kShift8, read);
}

template <int channels>
uint32_t Sinc16Wide(const int16_t *d, uint32_t, uint64_t &pos, uint64_t step, int32_t wl, int32_t wr, uint32_t n,
                    int32_t *a) {
  const auto read = [d](const Positions &p, int k) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + (p.At(k) >> 32) - sinc::kBefore));
    const __m128i second =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + (p.At(k + 1) >> 32) - sinc::kBefore));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
  };
  return SincRun<channels>(pos, step, wl, wr, n, a, sinc::kShift16, read);
}

template <int channels>
uint32_t RampWide(const int32_t *in, int32_t *acc, uint32_t frames, int32_t &wl, int32_t stepL, int32_t &wr,
                  int32_t stepR, int shift) {
  const __m256i k = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i left = _mm256_add_epi32(_mm256_set1_epi32(wl), _mm256_mullo_epi32(k, _mm256_set1_epi32(stepL)));
  __m256i right = _mm256_add_epi32(_mm256_set1_epi32(wr), _mm256_mullo_epi32(k, _mm256_set1_epi32(stepR)));
  const __m256i leftStep = _mm256_set1_epi32(int32_t(uint32_t(stepL) * 8u));
  const __m256i rightStep = _mm256_set1_epi32(int32_t(uint32_t(stepR) * 8u));
  const __m128i count = _mm_cvtsi32_si128(shift);
  const uint32_t blocks = frames / 8;
  for (uint32_t b = 0; b < blocks; b++) {
    const __m256i level = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + size_t(b) * 8));
    const __m256i l = _mm256_sra_epi32(_mm256_mullo_epi32(level, _mm256_srai_epi32(left, 12)), count);
    const __m256i r = channels == 2 ? _mm256_sra_epi32(_mm256_mullo_epi32(level, _mm256_srai_epi32(right, 12)), count) : l;
    AddFrames<channels>(acc + size_t(b) * 8 * channels, l, r);
    left = _mm256_add_epi32(left, leftStep);
    right = _mm256_add_epi32(right, rightStep);
  }
  wl = int32_t(uint32_t(wl) + uint32_t(stepL) * 8u * blocks);
  wr = int32_t(uint32_t(wr) + uint32_t(stepR) * 8u * blocks);
  return blocks * 8;
}
template uint32_t RampWide<1>(const int32_t *, int32_t *, uint32_t, int32_t &, int32_t, int32_t &, int32_t, int);
template uint32_t RampWide<2>(const int32_t *, int32_t *, uint32_t, int32_t &, int32_t, int32_t &, int32_t, int);

size_t WordsWide(const int32_t *acc, int16_t *out, size_t words) {
  const __m256i half = _mm256_set1_epi32(128);
  size_t i = 0;
  for (; i + 16 <= words; i += 16) {
    const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc + i)), half), 8);
    const __m256i b =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(acc + i + 8)), half), 8);
    // The pack works within each 128-bit half: the quarters come out 0 2 1 3.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
  }
  return i;
}

#define QAV_INSTANTIATE(name, Point)                                                                              \
  template uint32_t name<1>(const Point *, uint32_t, uint64_t &, uint64_t, int32_t, int32_t, uint32_t, int32_t *); \
  template uint32_t name<2>(const Point *, uint32_t, uint64_t &, uint64_t, int32_t, int32_t, uint32_t, int32_t *);
QAV_INSTANTIATE(Nearest8Wide, int8_t)
QAV_INSTANTIATE(Linear8Wide, int8_t)
QAV_INSTANTIATE(Nearest16Wide, int16_t)
QAV_INSTANTIATE(Linear16Wide, int16_t)
QAV_INSTANTIATE(Cubic8Wide, int8_t)
QAV_INSTANTIATE(Cubic16Wide, int16_t)
QAV_INSTANTIATE(Sinc8Wide, int8_t)
QAV_INSTANTIATE(Sinc16Wide, int16_t)
#undef QAV_INSTANTIATE

}  // namespace simd

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool simd::HasAvx2() { return __builtin_cpu_supports("avx2"); }

#endif
