// Builds XM module bytes in code, laid out the way the reader walks them:
//
//   header (336) | per pattern: 9-byte header, packed data |
//   per instrument: 29-byte header; with samples also 234 more header bytes,
//   the sample headers (40 each) and then the samples' data
//
// Sizes and counts are written as given (a sample's length need not match
// its data), and Build() reports where it put each part, so a test can cut
// or patch the image there.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct XMBuilder {
  struct Sample {
    std::string name;
    std::vector<uint8_t> data;
    std::optional<uint32_t> length;  // stored length; by default data.size()
    // In bytes, as stored (a 16-bit sample's are twice its points).
    uint32_t loopStart = 0, loopLength = 0;
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t type = 0;  // bits 0-1 loop (1 forward, 2 ping-pong), bit 4 16-bit
    uint8_t pan = 128;
    int8_t relativeNote = 0;
    uint8_t reserved = 0;  // header byte 17; 0xAD marks ModPlug's ADPCM
  };

  struct Envelope {
    std::vector<std::array<uint16_t, 2>> points;  // tick, value; up to 12
    uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
    uint8_t flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
  };

  struct Instrument {
    std::string name;
    // The size field; by default 263 with samples and 29 without, the
    // sizes the walk assumes. With samples, a size below 263 also cuts the
    // header there: the fields past it are not in the file.
    std::optional<uint32_t> headerSize;
    uint32_t sampleHeaderSize = 40;
    std::array<uint8_t, 96> noteSamples{};  // the sample each note plays
    std::vector<Sample> samples;
    std::optional<uint16_t> numSamples;  // by default samples.size()
    Envelope volume, panning;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
  };

  struct Pattern {
    uint16_t rows = 64;
    std::vector<uint8_t> packed;  // written as is
    std::optional<uint16_t> packedSize;  // by default packed.size()
  };

  struct Image {
    std::vector<uint8_t> bytes;
    std::vector<size_t> patternAt, instrumentAt;
    // Per instrument, per sample.
    std::vector<std::vector<size_t>> sampleHeaderAt, dataAt;
  };

  std::string id = "Extended Module: ";  // 17 bytes, no terminator
  std::string name = "builder song";
  uint32_t headerSize = 276;  // counted from offset 60: the header ends at 336
  uint16_t channels = 4;
  uint16_t songLength = 1;
  std::array<uint8_t, 256> orders{};
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;
  std::optional<uint16_t> numPatterns, numInstruments;  // by default the lists' sizes

  Image Build() const {
    Image image;
    std::vector<uint8_t> &out = image.bytes;
    out.assign(336, 0);
    PutText(out, 0, id, 17);
    PutText(out, 17, name, 20);
    out[37] = 0x1A;
    PutText(out, 38, "FastTracker v2.00", 20);
    Put16(out, 58, 0x0104);
    Put32(out, 60, headerSize);
    Put16(out, 64, songLength);
    Put16(out, 68, channels);
    Put16(out, 70, numPatterns.value_or(uint16_t(patterns.size())));
    Put16(out, 72, numInstruments.value_or(uint16_t(instruments.size())));
    Put16(out, 74, 1);    // linear frequency table
    Put16(out, 76, 6);    // speed
    Put16(out, 78, 125);  // tempo
    std::copy(orders.begin(), orders.end(), out.begin() + 80);

    for (const Pattern &p : patterns) {
      image.patternAt.push_back(Grow(out, 9));
      const size_t at = image.patternAt.back();
      Put32(out, at, 9);
      Put16(out, at + 5, p.rows);
      Put16(out, at + 7, p.packedSize.value_or(uint16_t(p.packed.size())));
      out.insert(out.end(), p.packed.begin(), p.packed.end());
    }

    for (const Instrument &ins : instruments) {
      const bool withSamples = !ins.samples.empty();
      image.instrumentAt.push_back(Grow(out, withSamples ? 263 : 29));
      const size_t at = image.instrumentAt.back();
      Put32(out, at, ins.headerSize.value_or(withSamples ? 263 : 29));
      PutText(out, at + 4, ins.name, 22);
      Put16(out, at + 27, ins.numSamples.value_or(uint16_t(ins.samples.size())));
      image.sampleHeaderAt.emplace_back();
      image.dataAt.emplace_back();
      if (!withSamples) continue;
      Put32(out, at + 29, ins.sampleHeaderSize);
      std::copy(ins.noteSamples.begin(), ins.noteSamples.end(), out.begin() + at + 33);
      PutEnvelope(out, at, ins.volume, 129, 225, 227, 233);
      PutEnvelope(out, at, ins.panning, 177, 226, 230, 234);
      out[at + 235] = ins.vibratoType;
      out[at + 236] = ins.vibratoSweep;
      out[at + 237] = ins.vibratoDepth;
      out[at + 238] = ins.vibratoRate;
      Put16(out, at + 239, ins.fadeout);
      if (ins.headerSize && *ins.headerSize < 263) out.resize(at + *ins.headerSize);
      for (const Sample &s : ins.samples) {
        image.sampleHeaderAt.back().push_back(Grow(out, 40));
        const size_t header = image.sampleHeaderAt.back().back();
        Put32(out, header, s.length.value_or(uint32_t(s.data.size())));
        Put32(out, header + 4, s.loopStart);
        Put32(out, header + 8, s.loopLength);
        out[header + 12] = s.volume;
        out[header + 13] = uint8_t(s.finetune);
        out[header + 14] = s.type;
        out[header + 15] = s.pan;
        out[header + 16] = uint8_t(s.relativeNote);
        out[header + 17] = s.reserved;
        PutText(out, header + 18, s.name, 22);
      }
      for (const Sample &s : ins.samples) {
        image.dataAt.back().push_back(out.size());
        out.insert(out.end(), s.data.begin(), s.data.end());
      }
    }
    return image;
  }

 private:
  // An envelope's points, count, sustain and loop points, and flags, at
  // their offsets within the instrument's header.
  static void PutEnvelope(std::vector<uint8_t> &out, size_t at, const Envelope &e, size_t points, size_t count,
                          size_t sustain, size_t flags) {
    const size_t n = std::min<size_t>(e.points.size(), 12);
    for (size_t p = 0; p < n; p++) {
      Put16(out, at + points + 4 * p, e.points[p][0]);
      Put16(out, at + points + 4 * p + 2, e.points[p][1]);
    }
    out[at + count] = uint8_t(e.points.size());
    out[at + sustain] = e.sustain;
    out[at + sustain + 1] = e.loopStart;
    out[at + sustain + 2] = e.loopEnd;
    out[at + flags] = e.flags;
  }
  // Appends `count` zero bytes; returns where they start.
  static size_t Grow(std::vector<uint8_t> &out, size_t count) {
    out.resize(out.size() + count);
    return out.size() - count;
  }
  static void PutText(std::vector<uint8_t> &out, size_t at, const std::string &text, size_t width) {
    std::copy_n(text.begin(), std::min(text.size(), width), out.begin() + at);
  }
  static void Put16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  }
  static void Put32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
    for (int b = 0; b < 4; b++) out[at + b] = uint8_t(v >> (8 * b));
  }
};
