// Builds MTM files in memory, so a test states only the fields it is about:
//
//   header (66) | sample records (37 each) | order list (128) |
//   tracks (192 each) | sequencing table (64 per pattern) | comment | sample data
//
//   MTMBuilder b;
//   b.tracks.resize(1);
//   b.tracks[0][0] = MTMBuilder::Cell(24, 1, 0xC, 0x30);  // track 1, row 0
//   b.patterns = {{1, 0, 1}};  // pattern 0: channels 0 and 2 play track 1
//   b.samples.push_back({"lead", {0x80, 0xFF}});
//   std::vector<uint8_t> bytes = b.Build().bytes;
//
// Counts and lengths default to what is given but may be set to anything,
// which is how a test makes a file that ends early or claims too much.
// Build() reports where it put each part, so a test can cut the image there.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LittleEndian.h"

struct MTMBuilder {
  using CellBytes = std::array<uint8_t, 3>;
  static constexpr unsigned kRows = 64;
  static constexpr size_t kHeaderBytes = 66, kRecordBytes = 37, kTrackBytes = kRows * 3;

  // A track cell: a 6-bit pitch (0: none) and a 6-bit sample number packed
  // into b0 and b1 with the effect digit; b2 is the effect's data.
  static CellBytes Cell(unsigned pitch, unsigned sample, unsigned effect = 0, unsigned data = 0) {
    return CellBytes{uint8_t((pitch << 2) | ((sample >> 4) & 0x03)),
                     uint8_t(((sample & 0x0F) << 4) | (effect & 0x0F)), uint8_t(data)};
  }

  using Track = std::array<CellBytes, kRows>;  // all zero: no note, effect 0
  // Track numbers of one pattern's channels, counted from 1 (0: empty).
  using Sequence = std::array<uint16_t, 32>;

  struct Sample {
    std::string name;
    std::vector<uint8_t> data;       // written as stored, unsigned
    std::optional<uint32_t> length = std::nullopt;  // stored length; by default data.size()
    uint32_t loopStart = 0, loopEnd = 0;
    uint8_t finetune = 0, volume = 64;
    uint8_t attribute = 0;  // bit 0: 16-bit data
  };

  struct Image {
    std::vector<uint8_t> bytes;
    size_t ordersAt = 0, tracksAt = 0, sequenceAt = 0, commentAt = 0;
    std::vector<size_t> dataAt;
  };

  std::string name = "builder song";
  uint8_t channels = 4;
  std::vector<Sample> samples;
  std::array<uint8_t, 128> orders{};
  uint8_t lastOrder = 0;
  std::vector<Track> tracks;      // track n is tracks[n - 1]
  std::vector<Sequence> patterns;  // the sequencing table, as written
  std::vector<uint8_t> comment;
  // The header's fields; by default what is given. With no patterns the
  // last pattern number wraps to 255, the file's way of saying "none".
  std::optional<uint16_t> trackCount, commentLength;
  std::optional<uint8_t> lastPattern, sampleCount;

  Image Build() const {
    Image image;
    std::vector<uint8_t> &out = image.bytes;
    out.assign(kHeaderBytes, 0);
    std::copy_n("MTM\x10", 4, out.begin());
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 20), out.begin() + 4);
    PutLE16(out, 24, trackCount.value_or(uint16_t(tracks.size())));
    out[26] = lastPattern.value_or(uint8_t(patterns.size() - 1));
    out[27] = lastOrder;
    PutLE16(out, 28, commentLength.value_or(uint16_t(comment.size())));
    out[30] = sampleCount.value_or(uint8_t(samples.size()));
    out[31] = 0;   // attributes
    out[32] = 64;  // rows per track
    out[33] = channels;
    for (size_t i = 0; i < 32; i++) out[34 + i] = uint8_t(i % 2 ? 12 : 3);  // pan positions 0..15

    for (const Sample &s : samples) {
      const size_t at = out.size();
      out.resize(at + kRecordBytes, 0);
      std::copy_n(s.name.begin(), std::min<size_t>(s.name.size(), 22), out.begin() + at);
      PutLE32(out, at + 22, s.length.value_or(uint32_t(s.data.size())));
      PutLE32(out, at + 26, s.loopStart);
      PutLE32(out, at + 30, s.loopEnd);
      out[at + 34] = s.finetune;
      out[at + 35] = s.volume;
      out[at + 36] = s.attribute;
    }
    image.ordersAt = out.size();
    out.insert(out.end(), orders.begin(), orders.end());
    image.tracksAt = out.size();
    for (const Track &track : tracks)
      for (const CellBytes &cell : track) out.insert(out.end(), cell.begin(), cell.end());
    image.sequenceAt = out.size();
    for (const Sequence &sequence : patterns)
      for (uint16_t number : sequence) {
        out.push_back(uint8_t(number));
        out.push_back(uint8_t(number >> 8));
      }
    image.commentAt = out.size();
    out.insert(out.end(), comment.begin(), comment.end());
    for (const Sample &s : samples) {
      image.dataAt.push_back(out.size());
      out.insert(out.end(), s.data.begin(), s.data.end());
    }
    return image;
  }
};
