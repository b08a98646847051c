// A bounded reader over a module file. Reads past the end behave like the
// standard library's end of file: a block read copies only what is there
// and leaves the rest of the destination untouched, a single-character read
// returns EOF, and a seek may go past the end.
//
// The bytes are either held in memory (built in code, or read from a pipe or
// device) or streamed from a regular file whose size is known up front, so
// that loading never holds the whole file beside the song made from it.
// Both forms give the same results for the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class ByteReader {
 public:
  // No module format addresses more than this; anything larger is not a
  // module. A regular file over it is refused before it is read, anything
  // else (a pipe, a device such as /dev/zero) once this much has come in.
  static constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
  // How much of a streamed file is held at a time: loaders hop between
  // nearby records, and each hop inside the window costs no system call.
  static constexpr size_t kWindowBytes = size_t(1) << 16;
  // The reason FromFile gives for a file over kMaxFileBytes.
  static constexpr const char *kTooLargeError = "file is larger than 1 GiB, too large for a module";

  ByteReader() = default;
  explicit ByteReader(std::vector<uint8_t> bytes)
      : buffer_(std::move(bytes)), bufferBytes_(buffer_.size()), size_(buffer_.size()) {}
  // Streams `size` bytes from an open file, which the reader then owns and
  // closes.
  ByteReader(FILE *file, uint64_t size);

  // Opens a file for reading; on failure returns false and describes why.
  // Tests lower `cap` to reach the refusals cheaply.
  static bool FromFile(const char *path, ByteReader &reader, std::string &error,
                       uint64_t cap = kMaxFileBytes);

  uint64_t size() const { return size_; }
  uint64_t tell() const { return pos_; }
  uint64_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }
  void seek(uint64_t offset) { pos_ = offset; }
  void skip(uint64_t count) { pos_ += count; }

  // Copies up to `count` bytes; returns how many were there.
  size_t read(void *dst, size_t count);
  // The next byte, or EOF (-1) at the end.
  int getc() {
    // Below the buffer's start the difference wraps and is out of range too.
    uint64_t at = pos_ - bufferStart_;
    if (at >= bufferBytes_ && !Refill()) return EOF;
    return buffer_[pos_++ - bufferStart_];
  }

  // Little-endian fields read through a buffer that keeps its previous
  // content where the file ends, as a block read into it would.
  uint16_t readU16LE(uint16_t previous = 0);

 private:
  struct Closer {
    void operator()(FILE *file) const { std::fclose(file); }
  };
  // Loads the window of a streamed file that starts at the current
  // position; false at the end of the file or on a read error.
  bool Refill();

  // The whole file, or the window of a streamed one that starts at
  // bufferStart_ and holds bufferBytes_ bytes.
  std::vector<uint8_t> buffer_;
  size_t bufferBytes_ = 0;
  uint64_t bufferStart_ = 0;
  std::unique_ptr<FILE, Closer> file_;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
};

inline uint16_t LoadU16LE(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t LoadU16BE(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t LoadU32LE(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A fixed-width text field, cut at its first zero byte.
std::string FieldText(const uint8_t *field, size_t width);
// A message stored as lines of `width` bytes (669, MTM): each line cut at
// its first zero byte and of its trailing spaces, joined by '\n', the empty
// lines at its end dropped.
std::string MessageLines(const uint8_t *bytes, size_t size, size_t width);
