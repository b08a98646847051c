// Loads and plays a module file as the program does, in a player of its
// own, and reads back what it wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/QAV.h"
#include "tests/ScratchDir.h"

namespace qavtest {

struct FileRender {
  bool loaded = false, played = false;
  uint64_t renderedBytes = 0;  // as the player counted them
  std::string pcm;             // as the output file holds them
};

// Renders `module` into `output`; a `limit` of 0 keeps the player's own.
inline FileRender RenderFile(const std::string &module, const std::string &output, uint64_t limit = 0) {
  std::remove(output.c_str());
  auto player = std::make_unique<ModulePlayer>();
  player->Init(44100, 16, 1);
  player->outputPath = output.c_str();
  if (limit != 0) player->renderLimitBytes = limit;
  FileRender r;
  r.loaded = player->Load(module.c_str());
  r.played = r.loaded && player->Play();
  r.renderedBytes = player->renderedBytes;
  player->DeInit();
  r.pcm = ReadFile(output);
  std::remove(output.c_str());
  return r;
}

}  // namespace qavtest
