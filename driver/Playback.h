// --play: the song through the default audio device with SDL2, rendered
// by the device's own thread as it needs more, with a one-line progress
// display on a terminal. Ctrl-C stops it at once.
#pragma once

#include <string>

#include "driver/Interrupt.h"
#include "driver/Messages.h"
#include "driver/RenderSetup.h"

struct PlayRequest {
  explicit PlayRequest(const InterruptWatch &watch) : interrupts(watch) {}
  const InterruptWatch &interrupts;  // Ctrl-C: made before the device's thread
  std::string path;
  bool detect = false;
  RenderSetup setup;
  bool progress = false;  // draw the progress line on standard error
};

// Loads and plays the module. True when it played to its end or Ctrl-C
// stopped it; false, after saying why, when it could not be loaded or
// played.
bool PlaySong(const PlayRequest &request, Messages &messages);

// Empty when this build can play; otherwise why not, naming the package.
std::string PlaybackUnavailable();
// "SDL 2.26.5", or why this build has none.
std::string PlaybackVersion();
