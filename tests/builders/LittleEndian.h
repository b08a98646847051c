// Little-endian fields patched into a file image that a builder lays out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline void PutLE16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}

inline void PutLE32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
  for (int b = 0; b < 4; b++) out[at + b] = uint8_t(v >> (8 * b));
}
