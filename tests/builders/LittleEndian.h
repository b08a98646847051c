// Little-endian fields patched into a file image that a builder lays out,
// and read back from the output, whose 16-bit words are little-endian
// whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline void PutLE16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

inline void PutLE32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int b = 0; b < 4; b++) out[at + b] = uint8_t(v >> (8 * b));
}

inline std::vector<int16_t> WordsLE16(const std::string &bytes) {
  std::vector<int16_t> words;
  for (size_t at = 0; at + 1 < bytes.size(); at += 2)
    words.push_back(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8));
  return words;
}
