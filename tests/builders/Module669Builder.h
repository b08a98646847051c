// Builds 669 files in memory, so a test states only the fields it is about:
//
//   header (497) | sample records (25 each) | patterns (1536 each) | sample data
//
//   Module669Builder b;
//   b.SetOrders({0, 1});
//   b.samples.push_back({"lead", {0x80, 0xFF}});
//   b.patterns.resize(2);
//   b.patterns[0].At(0, 3) = Module669Builder::Note(24, 1, 15, 0x52);
//   std::vector<uint8_t> bytes = b.Build().bytes;
//
// Counts and lengths default to what is given but may be set to anything,
// which is how a test makes a file that ends early. Build() reports where it
// put each part, so a test can cut the image there.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "LittleEndian.h"

struct Module669Builder {
  using CellBytes = std::array<uint8_t, 3>;
  static constexpr unsigned kRows = 64, kChannels = 8;
  static constexpr size_t kHeaderBytes = 497, kRecordBytes = 25;
  static constexpr size_t kPatternBytes = kRows * kChannels * 3;

  // A note cell: a 6-bit note value, a sample number 1..64 and a volume
  // nibble (volume / 4) packed into b0 and b1; b2 is the command byte, high
  // nibble the command, 0xFF none.
  static CellBytes Note(unsigned noteValue, unsigned sample, unsigned volumeNibble,
                        uint8_t command = 0xFF) {
    const unsigned s = sample - 1;
    return CellBytes{uint8_t((noteValue << 2) | ((s >> 4) & 0x03)),
                     uint8_t(((s & 0x0F) << 4) | (volumeNibble & 0x0F)), command};
  }
  static CellBytes VolumeOnly(unsigned volumeNibble, uint8_t command = 0xFF) {
    return CellBytes{0xFE, uint8_t(volumeNibble & 0x0F), command};
  }
  // What a tracker writes where a channel does nothing.
  static constexpr CellBytes kEmpty{0xFF, 0x00, 0xFF};

  struct Sample {
    std::string name;
    std::vector<uint8_t> data;       // written as stored, unsigned
    std::optional<uint32_t> length = std::nullopt;  // stored length; by default data.size()
    uint32_t loopStart = 0, loopEnd = 0xFFFFF;  // the format's "no loop"
  };

  struct Pattern {
    std::array<CellBytes, kRows * kChannels> cells;
    Pattern() { cells.fill(kEmpty); }
    CellBytes &At(unsigned row, unsigned channel) { return cells.at(row * kChannels + channel); }
  };

  struct Image {
    std::vector<uint8_t> bytes;
    size_t recordsAt = 0;
    std::vector<size_t> patternAt, dataAt;
  };

  std::string marker = "if";  // "JN" for UNIS 669
  std::string message = "builder song";
  std::array<uint8_t, 128> orders = Filled(255);  // a song that ends at once
  std::array<uint8_t, 128> tempo = Filled(4);    // each pattern's ticks per row
  std::array<uint8_t, 128> breaks = Filled(63);  // each pattern's last row
  uint8_t loopOrder = 0;
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;
  // The header's counts; by default the number of records and patterns given.
  std::optional<uint8_t> sampleCount, patternCount;

  // Fills the order list from position 0; the rest stays 255.
  Module669Builder &SetOrders(std::initializer_list<uint8_t> entries) {
    orders = Filled(255);
    std::copy(entries.begin(), entries.end(), orders.begin());
    return *this;
  }

  Image Build() const {
    Image image;
    std::vector<uint8_t> &out = image.bytes;
    out.assign(kHeaderBytes, 0);
    std::copy_n(marker.begin(), std::min<size_t>(marker.size(), 2), out.begin());
    std::copy_n(message.begin(), std::min<size_t>(message.size(), 108), out.begin() + 2);
    out[110] = sampleCount.value_or(uint8_t(samples.size()));
    out[111] = patternCount.value_or(uint8_t(patterns.size()));
    out[112] = loopOrder;
    std::copy(orders.begin(), orders.end(), out.begin() + 113);
    std::copy(tempo.begin(), tempo.end(), out.begin() + 241);
    std::copy(breaks.begin(), breaks.end(), out.begin() + 369);

    image.recordsAt = out.size();
    for (const Sample &s : samples) {
      const size_t at = out.size();
      out.resize(at + kRecordBytes, 0);
      std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), 13), out.begin() + at);
      PutLE32(out, at + 13, s.length.value_or(uint32_t(s.data.size())));
      PutLE32(out, at + 17, s.loopStart);
      PutLE32(out, at + 21, s.loopEnd);
    }
    for (const Pattern &p : patterns) {
      image.patternAt.push_back(out.size());
      for (const CellBytes &cell : p.cells) out.insert(out.end(), cell.begin(), cell.end());
    }
    for (const Sample &s : samples) {
      image.dataAt.push_back(out.size());
      out.insert(out.end(), s.data.begin(), s.data.end());
    }
    return image;
  }

 private:
  static std::array<uint8_t, 128> Filled(uint8_t value) {
    std::array<uint8_t, 128> entries;
    entries.fill(value);
    return entries;
  }
};
