#include "tracker/impulsetracker/ImpulseTrackerFilter.h"

#include <cmath>
#include <cstdint>

namespace it214 {

FilterCoefficients ResonantFilter(int cutoff, int envelope, int resonance, uint32_t rate) {
  // 2^(-F / (24 x 256)) x rate / (2 pi x 110 x 2^0.25), F = cutoff x envelope.
  const float frequency = float(cutoff * envelope);
  const float r = std::pow(2.0f, frequency * (-1.0f / (24.0f * 256.0f))) *
                  (float(rate) / float(2.0 * 3.14159265358979323846 * 110.0 * std::pow(2.0, 0.25)));
  const float p = float(std::pow(10.0, (-resonance * 24.0) / (128.0 * 20.0)));
  const float d = p * r + p - 1.0f;
  const float e = r * r;
  FilterCoefficients k;
  k.a = 1.0f / (1.0f + d + e);
  k.b = (d + e + e) * k.a;
  k.c = -e * k.a;
  k.a14 = int32_t(std::lround(k.a * 16384.0f));
  k.b14 = int32_t(std::lround(k.b * 16384.0f));
  k.c14 = int32_t(std::lround(k.c * 16384.0f));
  return k;
}

namespace {

// The clip is a branch, not a select: outputs past 16 bits are rare, and a
// predicted branch keeps the compare off the recursion's chain of
// dependencies (multiply, add, shift), which bounds the filter's speed.
// Kept in 64 bits so that no widening sits on that chain either.
int64_t Clip16(int64_t y) {
  if (__builtin_expect(uint64_t(y + 32768) > 65535, 0)) return y < 0 ? -32768 : 32767;
  return y;
}

}  // namespace

void Filter(FilterState &f, int16_t *words, uint32_t frames, unsigned channels) {
  const int64_t a = f.k.a14, b = f.k.b14, c = f.k.c14;
  if (channels == 2) {
    // The two sides' recursions side by side: neither waits on the other.
    int64_t l1 = f.y1[0], l2 = f.y2[0], r1 = f.y1[1], r2 = f.y2[1];
    for (uint32_t i = 0; i < frames; i++) {
      const int64_t lo = words[2 * i] * a + l2 * c, ro = words[2 * i + 1] * a + r2 * c;
      const int64_t l = Clip16((lo + l1 * b) >> 14);
      const int64_t r = Clip16((ro + r1 * b) >> 14);
      l2 = l1, l1 = l, r2 = r1, r1 = r;
      words[2 * i] = int16_t(l);
      words[2 * i + 1] = int16_t(r);
    }
    f.y1[0] = int32_t(l1), f.y2[0] = int32_t(l2), f.y1[1] = int32_t(r1), f.y2[1] = int32_t(r2);
    return;
  }
  int64_t y1 = f.y1[0], y2 = f.y2[0];
  for (uint32_t i = 0; i < frames; i++) {
    const int64_t older = words[i] * a + y2 * c;  // known a frame early
    const int64_t y = Clip16((older + y1 * b) >> 14);
    y2 = y1, y1 = y;
    words[i] = int16_t(y);
  }
  f.y1[0] = int32_t(y1), f.y2[0] = int32_t(y2);
}

}  // namespace it214
