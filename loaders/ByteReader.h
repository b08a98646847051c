// A bounded reader over a module file held in memory. Reads past the end
// behave like the standard library's end of file: a block read copies only
// what is there and leaves the rest of the destination untouched, a
// single-character read returns EOF, and a seek may go past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // Reads a whole file; on failure returns false and describes why.
  static bool FromFile(const char *path, ByteReader &reader, std::string &error);

  uint64_t size() const { return bytes_.size(); }
  uint64_t tell() const { return pos_; }
  uint64_t remaining() const { return pos_ < bytes_.size() ? bytes_.size() - pos_ : 0; }
  void seek(uint64_t offset) { pos_ = offset; }
  void skip(uint64_t count) { pos_ += count; }

  // Copies up to `count` bytes; returns how many were there.
  size_t read(void *dst, size_t count);
  // The next byte, or EOF (-1) at the end.
  int getc();

  // Little-endian fields read through a buffer that keeps its previous
  // content where the file ends, as a block read into it would.
  uint16_t readU16LE(uint16_t previous = 0);

 private:
  std::vector<uint8_t> bytes_;
  uint64_t pos_ = 0;
};

inline uint16_t LoadU16LE(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint16_t LoadU16BE(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t LoadU32LE(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A fixed-width text field, cut at its first zero byte.
std::string FieldText(const uint8_t *field, size_t width);
