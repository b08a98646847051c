// Renders a song through Play() with chosen output settings and hands back
// the PCM words (interleaved left, right in stereo) and the console text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/ScratchDir.h"
#include "tests/builders/LittleEndian.h"

namespace quality {

struct Output {
  uint32_t rate = 44100;
  uint8_t channels = 1;
  RenderSettings settings;
};

struct Rendered {
  std::vector<int16_t> pcm;
  std::string console;
  // One side of a stereo render.
  std::vector<int16_t> Side(unsigned side) const {
    std::vector<int16_t> words;
    for (size_t i = side; i < pcm.size(); i += 2) words.push_back(pcm[i]);
    return words;
  }
};

// `prepare` puts a song into a player that has had Init.
inline Rendered Render(const Output &output, const std::function<void(ModulePlayer &)> &prepare) {
  const std::string path = qavtest::ScratchPath(".raw");
  auto player = std::make_unique<ModulePlayer>();
  player->Init(output.rate, 16, output.channels);
  player->render = output.settings;
  player->outputPath = path.c_str();
  player->loadedPath = "SONG.MOD";
  ::testing::internal::CaptureStdout();
  prepare(*player);
  player->Play();
  std::fflush(stdout);
  Rendered r;
  r.console = ::testing::internal::GetCapturedStdout();
  r.pcm = WordsLE16(qavtest::ReadFile(path));  // the file is little-endian
  std::remove(path.c_str());
  return r;
}

// Decodes module bytes with one of the player's loaders, as Load would.
template <typename Loader>
std::function<void(ModulePlayer &)> Decoded(Loader ClassicLoaders::*loader, std::vector<uint8_t> bytes) {
  return [loader, bytes](ModulePlayer &p) {
    ByteReader reader(bytes);
    (p.loaders.*loader).Decode(reader, &p.transfer);
    p.loadOutcome = LoadOutcome::kConverted;
  };
}

// One cycle of a sine, `points` long, of the given amplitude.
inline std::vector<int8_t> SineCycle(unsigned points, double amplitude) {
  std::vector<int8_t> data(points);
  for (unsigned i = 0; i < points; i++) data[i] = int8_t(std::lround(amplitude * std::sin(2 * M_PI * i / points)));
  return data;
}

}  // namespace quality
