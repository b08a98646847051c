// Where a rendered song goes, by one writer for every output: a file in
// any of the formats (staged, or in place as the plain mode writes
// QAVOUT.RAW) or raw PCM on standard output, followed by
// the statistics and what was written where.
#pragma once

#include <string>

#include "driver/Interrupt.h"
#include "driver/Messages.h"
#include "driver/Render.h"
#include "driver/output/StagedFile.h"
#include "driver/output/OutputFormat.h"
#include "qav/qav.hpp"

struct SongOutput {
  std::string path;  // "-": standard output
  OutputFormat format = OutputFormat::kRaw;
  Placement placement = Placement::kStaged;
  // Close with the plain mode's lines about QAVOUT.RAW instead of a line
  // saying what was written.
  bool farewell = false;
  double maxSeconds = 0;  // the --max-seconds asked for, or 0
  // The limit bounds the whole output, all passes together, rather than
  // each pass as the library's own limit does (with --repeat).
  bool limitWhole = false;
  // Close with a line naming the rules that played ("Rules: tracker
  // (ProTracker 2.3)").
  bool showRules = false;
  // The listener's console: no statistics, and the closing line gives the
  // length of the music written too.
  bool listener = false;
  TickWatch watch;  // called after each tick written (the progress line)
};

// The option-less program's output: QAVOUT.RAW, raw, written in place.
SongOutput ClassicOutput();

enum class WriteOutcome {
  kWritten,
  kFailed,       // said why; an existing file at the path is as it was (in place: removed)
  kInterrupted,  // a signal stopped it; said so, the unfinished file removed
  kReaderGone,   // standard output's reader went away; nothing said
};

// Renders `song` into `output`; `modulePath` names the module in the
// messages. A failure removes the unfinished file before saying why, so
// that the message is the last thing written.
WriteOutcome WriteSong(qav::Module &song, const std::string &modulePath, const SongOutput &output,
                       Messages &messages, const InterruptWatch *interrupts = nullptr);
