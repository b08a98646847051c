// -o DIR/: every module converted into one folder, several at once in
// threads, their console lines printed together in the order given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/ConsoleStyle.h"
#include "driver/Interrupt.h"
#include "driver/Messages.h"
#include "driver/output/OutputFormat.h"
#include "driver/RenderSetup.h"

struct BatchRequest {
  std::vector<std::string> inputs;
  std::string folder;  // created when missing
  OutputFormat format = OutputFormat::kWav;
  unsigned jobs = 1;  // threads at once, at least 1
  bool detect = false;
  RenderSetup setup;
  ConsoleStyle style;  // the progress line shows the song the console waits for
  const InterruptWatch *interrupts = nullptr;  // once it has caught a signal, nothing more starts
};

struct BatchOutcome {
  size_t converted = 0, failed = 0;
  size_t interrupted = 0;  // stopped by a signal part-way
  size_t notStarted = 0;   // left once a signal had come
};

// "N converted, N failed"; once a signal stopped the batch,
// "N converted[, N failed], N interrupted, N not started".
std::string SummaryLine(const BatchOutcome &outcome, bool interrupted);

// "DIR/NAME.wav" for ".../NAME.MOD" (the name without its last extension),
// and for an Amiga-style ".../mod.NAME" (a format word before the first
// dot, and none after the last).
std::string BatchOutputPath(const std::string &input, const std::string &folder, OutputFormat format);

// Subsong `subsong` (from 0; the first is `output` itself) of a module
// written to `output`: "DIR/NAME.2.wav" for the second of "DIR/NAME.wav".
std::string SubsongOutputPath(const std::string &output, int subsong);

// Converts each input to BatchOutputPath (with --subsong all, its later
// subsongs to SubsongOutputPath). Inputs that would write the same
// output are refused before anything is written, and counted as failed.
// The folder, and any folder above it, that the batch created is removed
// again when nothing was written into it.
BatchOutcome ConvertAll(const BatchRequest &request, Messages &console);

// The processors this process may run on: the default for -j.
unsigned AvailableProcessors();
