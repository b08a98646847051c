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

