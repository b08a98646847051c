// A song written where -o asked: a file in any of the formats, or raw PCM
// on standard output, each followed by the statistics and a line that says
// what was written.
#pragma once

#include <string>

#include "driver/Interrupt.h"
#include "driver/Messages.h"
#include "driver/OutputFormat.h"
#include "qav/qav.hpp"

// Writes `song` to `outputPath` in `format` under a temporary name, renamed
// into place once complete. False, after saying why, when it could not be
// written or a signal stopped it; an existing file at the path is then left
// as it was. `maxSeconds` is the --max-seconds asked for, or 0.
bool WriteSongToFile(qav::Module &song, const std::string &modulePath, const std::string &outputPath,
                     OutputFormat format, double maxSeconds, Messages &messages,
                     const InterruptWatch *interrupts = nullptr);

// Writes `song` to standard output as raw PCM; false, after saying why,
// when a write failed (a reader that went away, a full disk).
bool WriteSongToStdout(qav::Module &song, const std::string &modulePath, double maxSeconds,
                       Messages &messages);
