// The tracker voice mixer's cost per voice-frame, kernel by kernel, for
// callgrind, whose instruction counts do not move with the machine's load:
// mixes eight looped voices (steps 0.19 to 0.83 points a frame, the range
// of most notes at 44.1 and 48 kHz) for FRAMES frames in ticks of 882.
//
//   kernel_cost nearest|linear|cubic|sinc 1|2 8|16 FRAMES
//
// bench/kernel_cost.sh runs it under callgrind at two lengths and prints
// the difference per voice-frame, so that the set-up cancels out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tracker/mixer/VoiceMixer.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kernel_cost nearest|linear|cubic|sinc 1|2 8|16 FRAMES\n");
    return 2;
  }
  LiveSettings live;
  live.interpolation = !std::strcmp(argv[1], "sinc")     ? kSincInterpolation
                       : !std::strcmp(argv[1], "cubic")  ? Interpolation::kCubic
                       : !std::strcmp(argv[1], "linear") ? Interpolation::kLinear
                                                         : Interpolation::kNearest;
  const unsigned channels = unsigned(std::atoi(argv[2]));
  const bool wide = std::atoi(argv[3]) == 16;
  const long frames = std::atol(argv[4]);

  constexpr uint32_t kPoints = 5000, kLoopStart = 1000;
  SampleBank bank;
  bank.data.emplace_back(kPoints);
  if (wide) bank.wide.emplace_back(kPoints);
  for (uint32_t i = 0; i < kPoints; i++) {
    const int point = int((i * 2654435761u) >> 16) - 32768;  // noise, full scale
    bank.data[0][i] = int8_t(point >> 8);
    if (wide) bank.wide[0][i] = int16_t(point);
  }
  std::vector<MixVoice> voices(8);
  for (size_t k = 0; k < voices.size(); k++) {
    MixVoice &v = voices[k];
    v.Trigger({0, 0, kPoints}, {0, kLoopStart, kPoints - kLoopStart});
    v.step = (uint64_t(19 + 9 * k) << 32) / 100;
    v.volume = 48;
    v.pan = uint8_t(32 * k);
  }
  VoiceMixer mixer;
  mixer.Configure(channels, live);
  constexpr uint32_t kTick = 882;
  std::vector<int16_t> out(2 * kTick);
  long sum = 0;
  for (long done = 0; done < frames; done += kTick) {
    mixer.Mix(voices.data(), voices.size(), bank, kTick, out.data());
    sum += out[0];
  }
  return sum == 42 ? 1 : 0;  // keeps the mix from being optimised away
}
