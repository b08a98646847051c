// --play: the songs through the default audio device with SDL2, one after
// another, rendered by the device's own thread as it needs more. On a
// terminal a one-line progress display shows where the song is, and keys
// pause, seek and move through the playlist. Ctrl-C stops at once.
#pragma once

#include <string>
#include <vector>

#include "driver/ConsoleStyle.h"
#include "driver/Interrupt.h"
#include "driver/Messages.h"
#include "driver/RenderSetup.h"

struct PlayRequest {
  explicit PlayRequest(const InterruptWatch &watch) : interrupts(watch) {}
  const InterruptWatch &interrupts;  // Ctrl-C: made before the device's thread
  std::vector<std::string> paths;    // the playlist, in the order given
  bool detect = false;
  RenderSetup setup;
  ConsoleStyle style;  // its progress: draw the progress line on standard error
  bool keys = false;   // read the keys from standard input, a terminal
};

// Loads and plays each module in turn; `p` goes back to the last one before
// that loaded, passing over those that did not. True when every one played (to its
// end, or until a key or Ctrl-C moved on or stopped); false, after saying
// why, when one could not be loaded or the device could not be opened.
bool PlaySongs(const PlayRequest &request, Messages &messages);

// The keys and what they do, as the 'h' key lists them.
extern const char kKeyHelp[];

// Empty when this build can play; otherwise why not, naming the package.
std::string PlaybackUnavailable();
// "SDL 2.26.5", or why this build has none.
std::string PlaybackVersion();
