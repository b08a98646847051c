// Builds the 110-byte header of a LIQ module in code, which is all the LIQ
// reader reads, and any bytes behind it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct LIQBuilder {
  std::string name = "liquid song";  // up to 30 bytes
  std::string artist = "someone";    // up to 20 bytes
  std::vector<uint8_t> rest;         // behind the header

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out(110, 0);
    std::copy_n("Liquid Module:", 14, out.begin());
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 30), out.begin() + 14);
    std::copy_n(artist.begin(), std::min<size_t>(artist.size(), 20), out.begin() + 44);
    out[64] = 0x1A;
    std::copy_n("Liquid Tracker", 14, out.begin() + 65);
    out[85] = 0x01;  // format version 1.00
    out[86] = 0x01;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  }
};
