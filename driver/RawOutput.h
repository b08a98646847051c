// Headerless PCM, the program's own output: 16-bit little-endian words,
// one tick per write through a 64 KiB buffer.
#pragma once

#include <cstdio>
#include <vector>

#include "driver/Messages.h"
#include "driver/PcmSink.h"
#include "qav/qav.hpp"

// Writes to an open stream; closes it in Finish (or on destruction) when
// it owns it, and only flushes it otherwise (standard output).
class RawSink : public PcmSink {
 public:
  RawSink(FILE *file, bool owned);
  ~RawSink() override;
  RawSink(const RawSink &) = delete;
  RawSink &operator=(const RawSink &) = delete;
  bool Write(int16_t *samples, size_t count) override;
  bool Finish() override;

 private:
  bool Failed();
  FILE *file_;
  bool owned_;
  std::vector<char> buffer_;  // large writes, little resident memory
};

// Writes the song to `outputPath` as the program always has: the file
// opened in place, removed again when a write fails. Then the render-limit
// warning and the statistics with the farewell about QAVOUT.RAW. False,
// after saying why, when the file could not be written. `modulePath` names
// the module in the messages; `maxSeconds` is the --max-seconds asked for,
// or 0.
bool RenderToRawFile(qav::Module &song, const char *modulePath, const char *outputPath,
                     Messages &messages, double maxSeconds = 0);
