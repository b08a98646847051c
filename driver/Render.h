// The render loop every output shares, and the lines that report on it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "driver/Interrupt.h"
#include "driver/Messages.h"
#include "driver/output/PcmSink.h"
#include "qav/qav.hpp"

struct Rendered {
  bool written = false;      // every tick reached the sink, and it finished
  bool interrupted = false;  // a signal stopped the render
  bool limitCut = false;     // the frame limit given to RenderInto stopped it
  uint64_t samples = 0;  // samples the sink took
  float elapsed = 0;     // processor seconds the render took, whole seconds
};

// Reads the song a tick at a time into `sink` until it ends, a write fails
// or `interrupts` (if given) has caught a signal, then finishes the sink.
// With `frameLimit` above 0, it also stops before the first tick that would
// take the output past that many frames, as the library's own limit stops
// a pass.
// `watch`, when given, is called after each tick the sink took, on the
// rendering thread (the progress line looks at the song's place there).
using TickWatch = std::function<void(const qav::Module &song)>;
Rendered RenderInto(qav::Module &song, PcmSink &sink, const InterruptWatch *interrupts = nullptr,
                    uint64_t frameLimit = 0, const TickWatch &watch = nullptr);

// "That took ...", "Generated ..." and "Estimated CPU usage ..."; with
// `farewell`, the two lines about opening QAVOUT.RAW after them.
std::string StatisticsLines(const qav::Module &song, const Rendered &rendered, bool farewell);

// When the render limit ended the song (`cut`), says so: as a plain line
// when --max-seconds asked for it, otherwise as the warning that the song
// outlasts what the statistics can count. `output` names where the music
// went ("'QAVOUT.RAW'"); `maxSeconds` is 0 when no limit was asked for.
// Nothing when the song ended by itself.
// `listener`: in the listener's console's words ("1 second").
void ReportLimit(bool cut, const std::string &modulePath, const std::string &output, double maxSeconds,
                 bool listener, Messages &messages);

// The seconds of music the render gave the sink.
double MusicSeconds(const qav::Module &song, const Rendered &rendered);
