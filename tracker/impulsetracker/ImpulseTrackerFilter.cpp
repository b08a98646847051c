#include "tracker/impulsetracker/ImpulseTrackerFilter.h"

#include <cmath>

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
  return k;
}

void Filter(FilterState &f, int16_t *words, uint32_t frames, unsigned channels) {
  for (unsigned side = 0; side < channels; side++) {
    float y1 = f.y1[side], y2 = f.y2[side];
    for (uint32_t i = 0; i < frames; i++) {
      int16_t &w = words[size_t(i) * channels + side];
      const float y = float(w) * f.k.a + y1 * f.k.b + y2 * f.k.c;
      y2 = y1;
      y1 = y;
      w = int16_t(std::lround(std::fmin(std::fmax(y, -32768.0f), 32767.0f)));
    }
    f.y1[side] = y1;
    f.y2[side] = y2;
  }
}

}  // namespace it214
