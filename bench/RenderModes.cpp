// Renders one module with chosen engine settings, as a whole process to be
// timed beside the peer players; a measuring aid, not the program.
//
//   render_modes nearest|linear|cubic plain|precise CHANNELS MODULE OUT.raw
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/QAV.h"

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s nearest|linear|cubic plain|precise CHANNELS MODULE OUT.raw\n", argv[0]);
    return 2;
  }
  RenderSettings settings;
  const char *kinds[] = {"nearest", "linear", "cubic"};
  bool known = false;
  for (int k = 0; k < 3; k++)
    if (std::strcmp(argv[1], kinds[k]) == 0) settings.interpolation = Interpolation(k), known = true;
  settings.precise = std::strcmp(argv[2], "precise") == 0;
  const uint8_t channels = uint8_t(std::atoi(argv[3]));
  if (!known || !ValidRenderSettings(44100, 16, channels, settings)) {
    std::fprintf(stderr, "%s: settings out of range\n", argv[0]);
    return 2;
  }
  auto player = std::make_unique<ModulePlayer>();
  player->Init(44100, 16, channels);
  player->render = settings;
  player->outputPath = argv[5];
  player->SendConsoleTo(nullptr, nullptr);
  if (!player->Load(argv[4])) return 1;
  return player->Play() ? 0 : 1;
}
