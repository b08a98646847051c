// How the engine renders beyond its plain default: interpolation between
// sample points, a fraction-keeping average and stereo placement. The
// default values are the plain render, which runs the original mixer.
#pragma once

#include <cstdint>

enum class Interpolation : uint8_t { kNearest, kLinear, kCubic };

struct RenderSettings {
  Interpolation interpolation = Interpolation::kNearest;
  // Scales the channel sum before dividing by the channel count, so the
  // average keeps its fraction instead of landing on multiples of 256.
  bool precise = false;
  // How far stereo output spreads the channels apart, in percent: 0 puts
  // every channel in the middle (both sides equal the mono render).
  unsigned stereoSeparation = 100;
  // Output gain in millibels (1/100 dB), applied to the average before the
  // clip; 0 leaves the level as it is.
  int gainMillibels = 0;
};

constexpr int kMinGainMillibels = -4800;
constexpr int kMaxGainMillibels = 1200;

constexpr uint32_t kMinMixRate = 8000;
constexpr uint32_t kMaxMixRate = 192000;
constexpr unsigned kMaxStereoSeparation = 100;

// Whether the engine can render with these settings: a rate in range, 8- or
// 16-bit output, one or two channels (two only at 16 bits) and a separation
// of at most 100%.
inline bool ValidRenderSettings(uint32_t rate, uint8_t bits, uint8_t channels, const RenderSettings &s) {
  const bool interpolationKnown = s.interpolation == Interpolation::kNearest ||
                                  s.interpolation == Interpolation::kLinear ||
                                  s.interpolation == Interpolation::kCubic;
  return rate >= kMinMixRate && rate <= kMaxMixRate && (bits == 8 || bits == 16) &&
         (channels == 1 || (channels == 2 && bits == 16)) && s.stereoSeparation <= kMaxStereoSeparation &&
         interpolationKnown;
}
