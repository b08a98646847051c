// A PLM file as stored, for the tracker rules: the header fields the
// tracker plays by, the order items as written (where each places its
// pattern), every pattern's cells as the file holds them and the sample
// records with their data. Nothing is placed or converted here: the rule
// set builds its grid from these.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PLMOrderItem {
  uint16_t x = 0;       // grid row of the pattern's first row
  uint8_t y = 0;        // grid channel of its first channel
  uint8_t pattern = 0;
};

struct PLMSourcePattern {
  bool present = false;  // its header could be read (the offset lies in the file)
  uint8_t rows = 0, channels = 0;
  // Its cells, row by row, five bytes each (note, instrument, volume,
  // effect, parameter), start here in PLMSource::cellBytes; only the first
  // `cellsInFile` are in the file, a cell past its end reads as five zeros.
  size_t cellsAt = 0;
  uint32_t cellsInFile = 0;
};

struct PLMSourceSample {
  bool present = false;  // the record could be read
  std::string name;
  uint8_t pan = 255;     // 0..15, anything else none
  uint8_t volume = 64;   // the sample's global volume as stored
  uint8_t flags = 0;     // bit 0 16-bit, bit 1 ping-pong loop
  uint16_t rate = 8363;
  uint32_t loopStart = 0, loopEnd = 0, length = 0;  // as stored (bytes)
  // Signed points, at most `length` of them (16-bit samples at full
  // width); the points the file lacks are not invented.
  std::vector<int16_t> data;
};

struct PLMSource {
  uint8_t channels = 0;
  uint8_t maxVolume = 64;  // for volume slides, normally 64 (kept, not used by the peers)
  uint8_t amplify = 64;    // the card's pre-amplification, 64 none
  uint8_t tempo = 125, speed = 6;
  std::array<uint8_t, 32> pans{};  // 0..15 per channel
  std::vector<PLMOrderItem> items;
  std::vector<PLMSourcePattern> patterns;
  std::vector<PLMSourceSample> samples;
  // The file's bytes from the first pattern's cells to the last one's end:
  // patterns may share or overlap their bytes, so they are kept once, as
  // stored, never more than the file holds.
  std::vector<uint8_t> cellBytes;

  using Cell = std::array<uint8_t, 5>;
  Cell CellOf(unsigned pattern, unsigned row, unsigned channel) const {
    Cell cell{};
    if (pattern >= patterns.size()) return cell;
    const PLMSourcePattern &p = patterns[pattern];
    const size_t i = size_t(row) * p.channels + channel;
    if (!p.present || channel >= p.channels || i >= p.cellsInFile) return cell;
    for (size_t b = 0; b < 5; b++) cell[b] = cellBytes[p.cellsAt + i * 5 + b];
    return cell;
  }
};
