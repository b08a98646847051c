// The smoothing chain is serial: each word waits for the one before, so a
// plain loop runs at the latency of one step per word. Here a stretch of the
// tick is cut into kLanes segments that run side by side, one per vector
// lane. Only the first segment knows the word before it; every other one
// starts from both ends of the range its unknown start word can take (a
// 16-bit value). A step is monotonic, so the two bounds enclose the true
// chain, and halving brings them together within a few dozen words; from
// there every lane is exact. Then the words before the meeting point are
// redone from the true start words, which are now known (the last word of
// the segment before), again in all lanes at once.
#include <algorithm>
#include <cstring>

#include "engine/Smoothing.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kLanes = 8;
// Long enough that the bounds usually meet well inside a segment, short
// enough that the transposed copies stay in the first-level cache.
constexpr uint32_t kMinSegment = 48, kMaxSegment = 256;
// Without a vector unit the compiler carries the lanes out a word at a
// time, several times slower than the plain chain, which gives the same
// words; there (and where QAV_SERIAL_SMOOTHING asks for it) the plain chain
// does every tick.
#if !defined(QAV_SERIAL_SMOOTHING) && (defined(__SSE2__) || defined(__wasm_simd128__) || defined(__ARM_NEON))
constexpr bool kSmoothInLanes = true;
#else
constexpr bool kSmoothInLanes = false;
#endif

// A word of every segment as stored, and the same words while they are
// computed: 32-bit lanes in two halves of the size the processor's vector
// registers commonly have (a wider generic vector would live in memory
// where the registers are narrower). The even-numbered words of a Words
// vector go to `even`, the odd-numbered ones to `odd`.
typedef int16_t Words __attribute__((vector_size(kLanes * sizeof(int16_t))));
typedef int32_t Quad __attribute__((vector_size(kLanes / 2 * sizeof(int32_t))));
typedef uint32_t UnsignedQuad __attribute__((vector_size(sizeof(Quad))));
typedef int64_t Pair __attribute__((vector_size(sizeof(Quad))));
struct Lanes {
  Quad even, odd;
};

inline Lanes Widen(const Words &words) {
  const Quad both = Quad(words);
  return {Quad(UnsignedQuad(both) << 16) >> 16, both >> 16};
}

inline Words Narrow(const Lanes &lanes) { return Words((lanes.even & 0xFFFF) | Quad(UnsignedQuad(lanes.odd) << 16)); }

inline int32_t Half(int32_t x) { return (x - (x >> 31)) >> 1; }  // toward zero
inline Quad Half(Quad x) { return (x - (x >> 31)) >> 1; }

// One step of every lane's chain.
inline void Step(Lanes &chain, const Words &right) {
  const Lanes r = Widen(right);
  chain.even = Half(chain.even + r.even);
  chain.odd = Half(chain.odd + r.odd);
}

inline bool AllEqual(const Lanes &a, const Lanes &b) {
  const Pair differ = Pair((a.even ^ b.even) | (a.odd ^ b.odd));
  return (differ[0] | differ[1]) == 0;
}

// Swaps rows and columns of a square block of words: row k becomes the
// k-th word of every row.
inline void Transpose(Words (&rows)[kLanes]) {
#if defined(__SSE2__)
  __m128i r[kLanes], s[kLanes];  // pairs, then quads, of words interleaved
  for (uint32_t k = 0; k < kLanes; k++) r[k] = __m128i(rows[k]);
  for (uint32_t k = 0; k < kLanes; k += 2) {
    s[k / 2] = _mm_unpacklo_epi16(r[k], r[k + 1]);
    s[k / 2 + 4] = _mm_unpackhi_epi16(r[k], r[k + 1]);
  }
  for (uint32_t k = 0; k < kLanes; k += 2) {
    r[k / 2] = _mm_unpacklo_epi32(s[k], s[k + 1]);
    r[k / 2 + 4] = _mm_unpackhi_epi32(s[k], s[k + 1]);
  }
  // r[k] holds a pair of columns of rows 0-3 and r[k + 1] the same pair of
  // rows 4-7: columns 0-1 at k = 0, 2-3 at 4, 4-5 at 2, 6-7 at 6.
  static constexpr uint32_t kPairOf[kLanes / 2] = {0, 4, 2, 6};
  for (uint32_t c = 0; c < kLanes / 2; c++) {
    const uint32_t k = kPairOf[c];
    rows[2 * c] = Words(_mm_unpacklo_epi64(r[k], r[k + 1]));
    rows[2 * c + 1] = Words(_mm_unpackhi_epi64(r[k], r[k + 1]));
  }
#else
  for (uint32_t a = 0; a < kLanes; a++)
    for (uint32_t b = a + 1; b < kLanes; b++) {
      const int16_t word = rows[a][b];
      rows[a][b] = rows[b][a];
      rows[b][a] = word;
    }
#endif
}

int32_t SmoothSerially(int16_t *words, uint32_t count, int32_t left) {
  for (uint32_t i = 0; i < count; i++) words[i] = int16_t(left = Half(left + words[i + 1]));
  return left;
}

// Smooths words[0 .. kLanes * length - 1], given the smoothed word before
// them; words[kLanes * length] is the raw right neighbour of the last one.
// Returns the last smoothed word.
int32_t SmoothInLanes(int16_t *words, uint32_t length, int32_t left) {
  // right[t] holds, lane by lane, the raw right neighbour of each segment's
  // word t; smoothed[t] collects the results in the same layout.
  // Square blocks move with vector shuffles, the few words past the last
  // whole block one by one.
  Words right[kMaxSegment], smoothed[kMaxSegment];
  const uint32_t whole = length / kLanes * kLanes;
  for (uint32_t t = 0; t < whole; t += kLanes) {
    Words *block = right + t;
    for (uint32_t j = 0; j < kLanes; j++) std::memcpy(&block[j], words + j * length + t + 1, sizeof(Words));
    Transpose(*reinterpret_cast<Words(*)[kLanes]>(block));
  }
  for (uint32_t t = whole; t < length; t++)
    for (uint32_t j = 0; j < kLanes; j++) right[t][j] = words[j * length + t + 1];

  Words lowest, highest;
  for (uint32_t j = 0; j < kLanes; j++) {
    lowest[j] = int16_t(j == 0 ? left : -32768);
    highest[j] = int16_t(j == 0 ? left : 32767);
  }
  Lanes low = Widen(lowest), high = Widen(highest);
  // The bounds are compared once per block of kLanes steps.
  uint32_t t = 0;
  bool met = false;
  while (t < length && !met) {
    for (const uint32_t end = std::min(t + kLanes, length); t < end; t++) {
      Step(low, right[t]);
      Step(high, right[t]);
      smoothed[t] = Narrow(low);
    }
    met = AllEqual(low, high);
  }
  // Some segment's bounds stayed apart to its end, so the segment after it
  // has no exact start: the plain chain does the whole stretch.
  if (!met) return SmoothSerially(words, kLanes * length, left);
  const uint32_t inexact = t;  // every lane is exact from word t - 1 on
  for (; t < length; t++) {
    Step(low, right[t]);
    smoothed[t] = Narrow(low);
  }

  Words starts;
  starts[0] = int16_t(left);
  for (uint32_t j = 1; j < kLanes; j++) starts[j] = smoothed[length - 1][j - 1];
  Lanes start = Widen(starts);
  for (uint32_t s = 0; s < inexact; s++) {
    Step(start, right[s]);
    smoothed[s] = Narrow(start);
  }
  const int32_t lastWord = smoothed[length - 1][kLanes - 1];

  for (uint32_t t = 0; t < whole; t += kLanes) {
    Words *block = smoothed + t;
    Transpose(*reinterpret_cast<Words(*)[kLanes]>(block));
    for (uint32_t j = 0; j < kLanes; j++) std::memcpy(words + j * length + t, &block[j], sizeof(Words));
  }
  for (uint32_t t = whole; t < length; t++)
    for (uint32_t j = 0; j < kLanes; j++) words[j * length + t] = smoothed[t][j];
  return lastWord;
}

}  // namespace

void SmoothTick(int16_t *words, uint32_t n) {
  if (n < 3) return;
  const uint32_t last = n - 1;  // keeps its raw value
  int32_t left = words[0];
  uint32_t i = 1;
  while (kSmoothInLanes && last - i >= kLanes * kMinSegment) {
    const uint32_t length = std::min((last - i) / kLanes, kMaxSegment);
    left = SmoothInLanes(words + i, length, left);
    i += kLanes * length;
  }
  SmoothSerially(words + i, last - i, left);
}
