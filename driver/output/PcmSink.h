// Where a render's samples go: a raw file, an encoder, standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PcmSink {
 public:
  virtual ~PcmSink() = default;
  // Takes the `count` samples of one tick, and may change them in place
  // (to put them in the file's byte order). False when they could not be
  // written; Why() then says why.
  virtual bool Write(int16_t *samples, size_t count) = 0;
  // Completes the output: flushes, writes what a header still needs,
  // closes. False when that failed; Why() then says why.
  virtual bool Finish() = 0;
  const std::string &Why() const { return why_; }

 protected:
  std::string why_;
};
