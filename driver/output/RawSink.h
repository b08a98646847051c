// Headerless PCM, the program's own output: 16-bit little-endian words,
// one tick per write through a 64 KiB buffer.
#pragma once

#include <cstdio>
#include <vector>

#include "driver/output/PcmSink.h"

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
  // The system's error number of the write that failed; 0 before one did.
  int ErrorNumber() const { return error_; }

 private:
  bool Failed();
  FILE *file_;
  int error_ = 0;
  bool owned_;
  std::vector<char> buffer_;  // large writes, little resident memory
};
