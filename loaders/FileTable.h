// A table that a loader reads from the file in one piece (a block of
// records, track data, a list of track numbers). Only the bytes the file
// holds are stored, so a header that claims a huge table cannot claim the
// memory for it; the part the file lacks reads as zero bytes, as it would in
// a zeroed buffer whose read was cut short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "loaders/ByteReader.h"

// Up to `bytes` bytes from the file's current position: as many as it holds.
inline std::vector<uint8_t> ReadAvailable(ByteReader &file, uint64_t bytes) {
  std::vector<uint8_t> held(size_t(std::min(bytes, file.remaining())));
  file.read(held.data(), held.size());
  return held;
}

class FileTable {
 public:
  FileTable(ByteReader &file, uint64_t bytes) : bytes_(ReadAvailable(file, bytes)) {}

  // Copies `width` bytes from `offset` into `record`, zeros where the
  // stored bytes end.
  void Copy(uint64_t offset, uint8_t *record, size_t width) const {
    std::memset(record, 0, width);
    if (offset >= bytes_.size()) return;
    std::memcpy(record, bytes_.data() + offset, std::min<uint64_t>(width, bytes_.size() - offset));
  }

  uint16_t U16LE(uint64_t offset) const {
    uint8_t word[2];
    Copy(offset, word, 2);
    return LoadU16LE(word);
  }
  uint32_t U32LE(uint64_t offset) const {
    uint8_t word[4];
    Copy(offset, word, 4);
    return LoadU32LE(word);
  }

 private:
  std::vector<uint8_t> bytes_;
};
