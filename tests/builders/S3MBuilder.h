// Builds S3M module bytes in code, so a test states only the fields it is
// about and the rest of the file is laid out the way a tracker writes it:
//
//   header (96) | orders | instrument pointers | pattern pointers |
//   instrument records (80 each) | packed patterns | sample data
//
// Records, patterns and sample data start on 16-byte paragraphs, since the
// file reaches them only through paragraph pointers. Build() also reports
// where it put each part, so a test can cut or patch the image there.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LittleEndian.h"

struct S3MBuilder {
  // One event of a packed row. What is set decides the event header's flag
  // bits: Note -> 0x20 (note, instrument), Volume -> 0x40, Command -> 0x80
  // (command, parameter).
  struct Event {
    uint8_t channel;
    std::optional<uint8_t> note, instrument, volume, command, parameter;

    explicit Event(uint8_t fileChannel) : channel(fileChannel) {}
    Event Note(uint8_t noteByte, uint8_t instrumentByte) const {
      Event e = *this;
      e.note = noteByte;
      e.instrument = instrumentByte;
      return e;
    }
    Event Volume(uint8_t v) const {
      Event e = *this;
      e.volume = v;
      return e;
    }
    Event Command(uint8_t c, uint8_t p) const {
      Event e = *this;
      e.command = c;
      e.parameter = p;
      return e;
    }

    void AppendTo(std::vector<uint8_t> &out) const {
      uint8_t what = channel & 0x1F;
      if (note) what |= 0x20;
      if (volume) what |= 0x40;
      if (command) what |= 0x80;
      out.push_back(what);
      if (note) out.insert(out.end(), {*note, *instrument});
      if (volume) out.push_back(*volume);
      if (command) out.insert(out.end(), {*command, *parameter});
    }
  };

  struct Pattern {
    // rows[r] holds row r's events; rows not listed are empty. The builder
    // ends all 64 rows.
    std::vector<std::vector<Event>> rows;
    // The packed length field; by default the pattern's real size in bytes,
    // the two length bytes included.
    std::optional<uint16_t> packedLength;
    // When set, written verbatim behind the length instead of `rows`.
    std::optional<std::vector<uint8_t>> raw;

    std::vector<uint8_t> Body() const {
      if (raw) return *raw;
      std::vector<uint8_t> body;
      for (size_t r = 0; r < 64; r++) {
        if (r < rows.size())
          for (const Event &e : rows[r]) e.AppendTo(body);
        body.push_back(0);
      }
      return body;
    }
  };

  struct Instrument {
    std::string name;
    std::vector<uint8_t> data;      // sample bytes exactly as stored in the file
    std::optional<uint32_t> length; // stored length; by default data.size()
    uint32_t loopBegin = 0, loopEnd = 0;
    uint8_t volume = 64;
    uint8_t flags = 0;              // 1 loop, 2 stereo, 4 16-bit
    uint32_t c4Speed = 8363;
    uint8_t type = 1;               // 1 sample, 2+ AdLib
    // Where the Gravis copy lay: saved with the Gravis driver, a place in
    // the card's memory; with the Sound Blaster's, 1 for a sample in use.
    uint16_t gusAddress = 0;
    // Where the data go, in paragraphs (the record's high byte and low word
    // together); by default the next free paragraph behind the patterns.
    std::optional<uint32_t> dataParagraph;
  };

  struct Image {
    std::vector<uint8_t> bytes;
    size_t instrumentPointersAt = 0, patternPointersAt = 0;
    std::vector<size_t> recordAt, patternAt, dataAt;
  };

  std::string name = "builder song";
  uint8_t speed = 6, tempo = 125;
  uint16_t flags = 0;
  uint16_t trackerVersion = 0x1320;  // created with tracker version 3.20
  uint16_t sampleFormat = 2;         // 1 signed, 2 unsigned
  uint8_t globalVolume = 64;
  uint8_t masterVolume = 0xB0;       // bit 7 stereo
  // When set, byte 53 is 252 and this table follows the pattern pointers.
  std::optional<std::array<uint8_t, 32>> pans;
  // Channel settings: below 16 a channel in use, 255 unused.
  std::array<uint8_t, 32> channels = MakeChannels(4);
  std::vector<uint8_t> orders = {255};  // a song that ends at once
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;

  // Settings 0 .. count-1 for the first `count` file channels, 255 for the rest.
  static std::array<uint8_t, 32> MakeChannels(unsigned count) {
    std::array<uint8_t, 32> settings;
    for (unsigned i = 0; i < 32; i++) settings[i] = i < count ? uint8_t(i) : 0xFF;
    return settings;
  }

  Image Build() const {
    Image image;
    std::vector<uint8_t> &out = image.bytes;
    out.assign(96, 0);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 28), out.begin());
    out[28] = 0x1A;
    out[29] = 16;  // module type: S3M
    PutLE16(out, 32, uint16_t(orders.size()));
    PutLE16(out, 34, uint16_t(instruments.size()));
    PutLE16(out, 36, uint16_t(patterns.size()));
    PutLE16(out, 38, flags);
    PutLE16(out, 40, trackerVersion);
    PutLE16(out, 42, sampleFormat);
    std::copy_n("SCRM", 4, out.begin() + 44);
    out[48] = globalVolume;
    out[49] = speed;
    out[50] = tempo;
    out[51] = masterVolume;
    if (pans) out[53] = 252;
    std::copy(channels.begin(), channels.end(), out.begin() + 64);

    out.insert(out.end(), orders.begin(), orders.end());
    image.instrumentPointersAt = out.size();
    out.resize(out.size() + 2 * instruments.size());
    image.patternPointersAt = out.size();
    out.resize(out.size() + 2 * patterns.size());
    if (pans) out.insert(out.end(), pans->begin(), pans->end());

    for (size_t i = 0; i < instruments.size(); i++) {
      image.recordAt.push_back(Align(out));
      PutLE16(out, image.instrumentPointersAt + 2 * i, uint16_t(out.size() / 16));
      out.resize(out.size() + 80);
    }
    for (size_t p = 0; p < patterns.size(); p++) {
      image.patternAt.push_back(Align(out));
      PutLE16(out, image.patternPointersAt + 2 * p, uint16_t(out.size() / 16));
      const std::vector<uint8_t> body = patterns[p].Body();
      const uint16_t length = patterns[p].packedLength.value_or(uint16_t(body.size() + 2));
      out.push_back(uint8_t(length));
      out.push_back(uint8_t(length >> 8));
      out.insert(out.end(), body.begin(), body.end());
    }
    for (size_t i = 0; i < instruments.size(); i++) {
      const Instrument &ins = instruments[i];
      size_t dataAt;
      if (ins.dataParagraph) {
        dataAt = size_t(*ins.dataParagraph) * 16;
      } else {
        dataAt = Align(out);
      }
      if (out.size() < dataAt + ins.data.size()) out.resize(dataAt + ins.data.size());
      std::copy(ins.data.begin(), ins.data.end(), out.begin() + dataAt);
      image.dataAt.push_back(dataAt);
      WriteRecord(out, image.recordAt[i], ins, uint32_t(dataAt / 16));
    }
    return image;
  }

 private:
  // Pads to the next paragraph and returns the new end.
  static size_t Align(std::vector<uint8_t> &out) {
    out.resize((out.size() + 15) / 16 * 16);
    return out.size();
  }
  static void WriteRecord(std::vector<uint8_t> &out, size_t at, const Instrument &ins,
                          uint32_t dataParagraph) {
    out[at] = ins.type;
    out[at + 13] = uint8_t(dataParagraph >> 16);
    PutLE16(out, at + 14, uint16_t(dataParagraph));
    PutLE32(out, at + 16, ins.length.value_or(uint32_t(ins.data.size())));
    PutLE32(out, at + 20, ins.loopBegin);
    PutLE32(out, at + 24, ins.loopEnd);
    out[at + 28] = ins.volume;
    out[at + 31] = ins.flags;
    PutLE32(out, at + 32, ins.c4Speed);
    PutLE16(out, at + 40, ins.gusAddress);
    std::copy_n(ins.name.begin(), std::min<size_t>(ins.name.size(), 28), out.begin() + at + 48);
    std::copy_n("SCRS", 4, out.begin() + at + 76);
  }
};
