/*
 * Writes 16-bit samples to a C stream as little-endian bytes and turns a failed call into a reason
 * text and an error number.
 */
#include "driver/output/RawSink.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

void ToLittleEndian(int16_t *words, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < count; i++) words[i] = int16_t(uint16_t(words[i]) << 8 | uint16_t(words[i]) >> 8);
#else
  (void)words;
  (void)count;
#endif
}

}  // namespace

RawSink::RawSink(FILE *file, bool owned) : file_(file), owned_(owned) {
  // A stream it does not own outlives the sink, so keeps its own buffer.
  if (!owned_) return;
  buffer_.resize(size_t(1) << 16);
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
}

RawSink::~RawSink() {
  if (owned_ && file_) std::fclose(file_);
}

bool RawSink::Failed() {
  error_ = errno;
  why_ = error_ ? std::strerror(error_) : "write failed";
  return false;
}

bool RawSink::Write(int16_t *samples, size_t count) {
  ToLittleEndian(samples, count);
  // Cleared so that Failed cannot report an error number left over from an earlier call.
  errno = 0;
  if (std::fwrite(samples, sizeof(int16_t), count, file_) != count) return Failed();
  return true;
}

bool RawSink::Finish() {
  errno = 0;
  if (std::fflush(file_) != 0) return Failed();
  if (!owned_) return true;
  FILE *file = file_;
  // Cleared before fclose, which ends the stream even when it fails, so that the destructor does
  // not close it a second time.
  file_ = nullptr;
  if (std::fclose(file) != 0) return Failed();
  return true;
}
