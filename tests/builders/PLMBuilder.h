// Builds PLM module bytes in code, so a test states only the fields it is
// about and the rest of the file is laid out the way a tracker writes it:
//
//   header | order entries (4 each) | pattern offsets | sample offsets |
//   patterns (32-byte header, 5-byte cells) | sample records (71) + data
//
// Patterns and samples are reached through absolute offsets only, so a test
// may move, drop or share them. Build() reports where it put each part, so a
// test can cut or patch the image there.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PLMBuilder {
  // Note, sample, volume, effect, effect data, as stored.
  using Cell = std::array<uint8_t, 5>;
  // A cell that carries nothing: no note, no sample, no volume, no effect.
  static constexpr Cell kBlank = {0x00, 0, 0xFF, 0, 0};

  struct Entry {
    uint16_t row;     // song row of the pattern's first row
    uint8_t channel;  // song channel of the pattern's first channel
    uint8_t pattern;
  };

  struct Pattern {
    uint8_t rows = 64, channels = 4;
    std::vector<Cell> cells;  // row by row; unset cells are blank
    bool stored = true;       // false: the offset table says 0, no data

    Pattern() = default;
    Pattern(uint8_t rowCount, uint8_t channelCount) : rows(rowCount), channels(channelCount) {}
    Pattern &Set(unsigned row, unsigned channel, Cell cell) {
      if (cells.size() < size_t(rows) * channels) cells.resize(size_t(rows) * channels, kBlank);
      cells.at(row * channels + channel) = cell;
      return *this;
    }
  };

  struct Sample {
    std::string name;
    std::vector<uint8_t> data;       // unsigned, as stored
    std::optional<uint32_t> length;  // stored length; by default data.size()
    uint32_t loopStart = 0, loopEnd = 0;
    uint8_t volume = 64;
    uint16_t rate = 8363;
    uint8_t pan = 7;    // 0..15, 255 none
    uint8_t flags = 0;  // bit 0 16-bit (data then holds 2 bytes a point), bit 1 ping-pong
  };

  struct Image {
    std::vector<uint8_t> bytes;
    size_t ordersAt = 0, patternOffsetsAt = 0, sampleOffsetsAt = 0;
    std::vector<size_t> patternAt, recordAt;
  };

  std::string name = "builder song";
  uint8_t headerSize = 96;  // the order entries start here, inside the 98 bytes read
  uint8_t channels = 8;
  uint8_t tempo = 125, speed = 6;
  uint8_t maxVolume = 0, amplify = 0;       // as stored; 64 and 64 in a tracker's files
  std::array<uint8_t, 32> pans = Middle();  // 0..15 per channel
  std::vector<Entry> orders;
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;
  // Counts written in the header where a test wants them to disagree with
  // what the file holds.
  std::optional<uint16_t> orderCount;
  std::optional<uint8_t> patternCount, sampleCount;

  Image Build() const {
    Image image;
    std::vector<uint8_t> &out = image.bytes;
    out.assign(std::max<size_t>(headerSize, 98), 0);
    std::copy_n("PLM\x1A", 4, out.begin());
    out[4] = headerSize;
    out[5] = 0x10;  // version
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 48), out.begin() + 6);
    out[54] = channels;
    out[56] = maxVolume;
    out[57] = amplify;
    out[58] = tempo;
    out[59] = speed;
    std::copy(pans.begin(), pans.end(), out.begin() + 60);
    out[92] = sampleCount.value_or(uint8_t(samples.size()));
    out[93] = patternCount.value_or(uint8_t(patterns.size()));
    Put16(out, 94, orderCount.value_or(uint16_t(orders.size())));
    out.resize(headerSize);

    image.ordersAt = out.size();
    for (const Entry &e : orders) {
      out.resize(out.size() + 4);
      Put16(out, out.size() - 4, e.row);
      out[out.size() - 2] = e.channel;
      out[out.size() - 1] = e.pattern;
    }
    image.patternOffsetsAt = out.size();
    out.resize(out.size() + 4 * patterns.size());
    image.sampleOffsetsAt = out.size();
    out.resize(out.size() + 4 * samples.size());

    for (size_t p = 0; p < patterns.size(); p++) {
      const Pattern &pattern = patterns[p];
      image.patternAt.push_back(out.size());
      if (!pattern.stored) continue;
      Put32(out, image.patternOffsetsAt + 4 * p, uint32_t(out.size()));
      const size_t cellCount = size_t(pattern.rows) * pattern.channels;
      out.resize(out.size() + 32, 0);
      Put32(out, out.size() - 32, uint32_t(32 + 5 * cellCount));
      out[out.size() - 28] = pattern.rows;
      out[out.size() - 27] = pattern.channels;
      for (size_t i = 0; i < cellCount; i++) {
        const Cell &cell = i < pattern.cells.size() ? pattern.cells[i] : kBlank;
        out.insert(out.end(), cell.begin(), cell.end());
      }
    }
    for (size_t s = 0; s < samples.size(); s++) {
      const Sample &sample = samples[s];
      image.recordAt.push_back(out.size());
      Put32(out, image.sampleOffsetsAt + 4 * s, uint32_t(out.size()));
      out.resize(out.size() + 71, 0);
      const size_t at = out.size() - 71;
      std::copy_n("PLS\x1A", 4, out.begin() + at);
      out[at + 4] = 71;
      std::copy_n(sample.name.begin(), std::min<size_t>(sample.name.size(), 32), out.begin() + at + 6);
      out[at + 50] = sample.pan;
      out[at + 51] = sample.volume;
      out[at + 52] = sample.flags;
      Put16(out, at + 53, sample.rate);
      Put32(out, at + 59, sample.loopStart);
      Put32(out, at + 63, sample.loopEnd);
      Put32(out, at + 67, sample.length.value_or(uint32_t(sample.data.size())));
      out.insert(out.end(), sample.data.begin(), sample.data.end());
    }
    return image;
  }

  static std::array<uint8_t, 32> Middle() {
    std::array<uint8_t, 32> pans;
    pans.fill(7);
    return pans;
  }

  static void Put16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
    out.at(at) = uint8_t(v);
    out.at(at + 1) = uint8_t(v >> 8);
  }
  static void Put32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
    for (int b = 0; b < 4; b++) out.at(at + b) = uint8_t(v >> (8 * b));
  }
};
