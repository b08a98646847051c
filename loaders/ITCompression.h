// Impulse Tracker's sample compression (IT 2.14; IT 2.15 files integrate
// twice). The data are blocks, each a 16-bit byte count and that many bytes,
// decoding to at most 32,768 points (8-bit samples) or 16,384 (16-bit).
// Within a block the bits are read least significant first; each value is
// either a difference, or a change of the width the following values are
// read at. The decoder stops where the bits end, so a block can never claim
// more points than its bytes can carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "loaders/ByteReader.h"

namespace it {

constexpr uint32_t kBlockPoints8 = 0x8000;
constexpr uint32_t kBlockPoints16 = 0x4000;

// Decodes one block into `out` (points at full width: 8-bit points scaled
// by 256), at most `points` of them. Returns false when the block is
// corrupt or ends before its points: the sample ends there.
bool DecodeCompressedBlock(const uint8_t *packed, size_t bytes, uint32_t points, bool wide, bool integrateTwice,
                           std::vector<int16_t> &out);

// Reads a compressed sample of `length` points (one channel) from the
// file's current position.
void ReadCompressedSample(ByteReader &file, uint32_t length, bool wide, bool integrateTwice,
                          std::vector<int16_t> &out);

}  // namespace it
