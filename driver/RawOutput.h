// Renders a loaded module into a headerless PCM file the way the program
// always has: 16-bit little-endian words, one tick per write, the partial
// file removed when a write fails, then the statistics.
#pragma once

#include "qav/qav.hpp"

// Writes the song to `outputPath` and prints the statistics; false, after
// saying why on standard error, when the file could not be written.
// `modulePath` names the module in the messages.
bool RenderToRawFile(qav::Module &song, const char *modulePath, const char *outputPath);
