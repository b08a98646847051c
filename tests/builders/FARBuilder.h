// Builds the start of a FAR module in code: the 98-byte header, the song
// text and the 771-byte order block, which is as far as the FAR reader goes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FARBuilder {
  std::string name = "far song";  // up to 40 bytes, no terminator needed
  std::vector<uint8_t> text;
  std::optional<uint16_t> textLength;  // by default text.size()

  std::vector<uint8_t> Build() const {
    const uint16_t length = textLength.value_or(uint16_t(text.size()));
    std::vector<uint8_t> out(98, 0);
    std::copy_n("FAR\xFE", 4, out.begin());
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 40), out.begin() + 4);
    std::copy_n("\r\n\x1A", 3, out.begin() + 44);
    Put16(out, 47, uint16_t(98 + length));  // header length, text included
    out[49] = 0x10;                          // version 1.0
    Put16(out, 96, length);
    out.insert(out.end(), text.begin(), text.end());
    // Orders (unused entries 255), pattern count, song length, loop start,
    // then 256 pattern sizes.
    const size_t block = out.size();
    out.resize(block + 771, 0);
    std::fill_n(out.begin() + block, 256, 0xFF);
    out[block] = 0;
    out[block + 257] = 1;
    return out;
  }

 private:
  static void Put16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  }
};
