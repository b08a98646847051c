// Builds IT module bytes in code:
//
//   header (192) | orders | instrument, sample, pattern offsets |
//   [edit history] [MIDI configuration] | message | instruments (554 each) |
//   sample headers (80 each) | sample data | patterns (8-byte header, packed rows)
//
// Counts and lengths are written as given (a sample's stored length need
// not match its data), and Build() reports where each part went, so a test
// can cut or patch the image there.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/builders/LittleEndian.h"

// Collects an Impulse Tracker song as plain values and turns it into one byte image. Build() only
// appends: it reserves the offset table right after the orders, then fills each slot once the part
// it points to has a position. Pack() and Compress8() prepare bytes for a pattern's packed rows
// and a sample's data; Build() copies both unread, so the caller keeps rows, flags and lengths in
// step with them. compatibleWith also chooses between the two instrument layouts.
struct ITBuilder {
  struct Node {
    int8_t value = 0;
    // Keep this below 256 when compatibleWith is under 0x200: that layout has one byte for the
    // tick, and a larger one would run into the value.
    uint16_t tick = 0;
  };
  struct Envelope {
    uint8_t flags = 0;
    std::vector<Node> nodes;
    // These are node indices, not ticks.
    uint8_t loopBegin = 0, loopEnd = 0, sustainBegin = 0, sustainEnd = 0;
  };
  struct Instrument {
    std::string name;
    uint8_t nna = 0, dct = 0, dca = 0;
    uint16_t fadeOut = 0;
    int8_t pitchPanSeparation = 0;
    // Bit 7 set in the pan tells a player to ignore it, so by default an instrument does not
    // override the panning.
    uint8_t pitchPanCentre = 60, globalVolume = 128, pan = 32 | 128;
    uint8_t randomVolume = 0, randomPan = 0, filterCutoff = 0, filterResonance = 0;
    // Every key plays itself on sample 1 unless set.
    std::optional<std::array<std::array<uint8_t, 2>, 120>> keyboard;
    Envelope volume, panning, pitch;
  };
  struct Sample {
    std::string name;
    uint8_t flags = 1;  // 1 data, 2 16-bit, 4 stereo, 8 compressed, 16 loop, 32 sustain, 64/128 ping-pong
    // Bit 0 marks signed points. Data from Compress8() with `twice` also needs bit 2 (value 4), by
    // which readers tell 2.15 compression from 2.14.
    uint8_t convert = 1;
    uint8_t globalVolume = 64, volume = 64, pan = 32;
    std::optional<uint32_t> length;  // points; by default the data's bytes (halved when 16-bit)
    uint32_t loopBegin = 0, loopEnd = 0, sustainBegin = 0, sustainEnd = 0, c5Speed = 8363;
    uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0;
    std::vector<uint8_t> data;  // written as is
  };
  struct Pattern {
    uint16_t rows = 64;
    std::vector<uint8_t> packed;
  };
  // One cell, written with its full mask: the row it ends, the channel and
  // which fields it holds.
  struct Cell {
    unsigned row = 0, channel = 0;
    // A field left at -1 stays out of the mask and the bytes; param is written only along with a
    // command.
    int note = -1, instrument = -1, volume = -1, command = -1, param = 0;
  };

  struct Image {
    std::vector<uint8_t> bytes;
    // Offsets into bytes, in the order of the builder's vectors. A sample without data still gets
    // a dataAt entry, equal to where the next part starts.
    std::vector<size_t> instrumentAt, sampleAt, dataAt, patternAt;
  };

  std::string title = "builder song";
  uint16_t createdWith = 0x0214, compatibleWith = 0x0214;
  uint16_t flags = 1 | 8;  // stereo, linear slides
  uint8_t globalVolume = 128, mixVolume = 48, speed = 6, tempo = 125, separation = 128;
  std::array<uint8_t, 64> channelPan = Filled(32), channelVolume = Filled(64);
  std::vector<uint8_t> orders{0, 255};  // as stored, OrdNum its size
  std::vector<Instrument> instruments;
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;
  // A value of 0 still sets the header bit and writes the two-byte count; only an unset optional
  // leaves the block out.
  std::optional<uint16_t> editHistory;  // entries of 8 bytes
  // Missing strings are written as 32 zero bytes, so the block is 153 * 32 = 4896 bytes whatever
  // the size of this vector.
  std::optional<std::vector<std::string>> midi;  // 153 strings
  std::string message;

  static std::array<uint8_t, 64> Filled(uint8_t v) {
    std::array<uint8_t, 64> a{};
    a.fill(v);
    return a;
  }

  // Packs cells (sorted by row) into rows; rows after the last cell are
  // not written.
  static std::vector<uint8_t> Pack(const std::vector<Cell> &cells) {
    std::vector<uint8_t> out;
    unsigned row = 0;
    for (const Cell &c : cells) {
      // Each 0 ends a row: going from row 1 to row 3 writes two, one closing row 1 and one for the
      // empty row 2. A cell out of order writes none and lands in the current row.
      for (; row < c.row; row++) out.push_back(0);
      uint8_t mask = 0;
      if (c.note >= 0) mask |= 1;
      if (c.instrument >= 0) mask |= 2;
      if (c.volume >= 0) mask |= 4;
      if (c.command >= 0) mask |= 8;
      // Channels are stored from 1 because a 0 byte ends the row. The top bit announces a mask
      // byte, so no cell relies on a mask remembered from an earlier one.
      out.push_back(uint8_t(0x80 | (c.channel + 1)));
      out.push_back(mask);
      if (c.note >= 0) out.push_back(uint8_t(c.note));
      if (c.instrument >= 0) out.push_back(uint8_t(c.instrument));
      if (c.volume >= 0) out.push_back(uint8_t(c.volume));
      if (c.command >= 0) {
        out.push_back(uint8_t(c.command));
        out.push_back(uint8_t(c.param));
      }
    }
    out.push_back(0);
    return out;
  }

  // 8-bit points as IT 2.14 (or, `twice`, 2.15) compresses them, in the
  // plainest coding: one block, every difference at the full 9 bits.
  static std::vector<uint8_t> Compress8(const std::vector<int8_t> &points, bool twice = false) {
    std::vector<uint8_t> bits;
    size_t at = 0;
    // Appends the low bits first, across byte borders. Points {1, 3} give differences 1 and 2,
    // which take 18 bits, or the bytes 01 04 00; with the length in front the result is 03 00 01
    // 04 00.
    const auto put = [&](uint32_t v, unsigned width) {
      for (unsigned i = 0; i < width; i++, at++) {
        if (at / 8 >= bits.size()) bits.push_back(0);
        bits[at / 8] |= uint8_t(((v >> i) & 1) << (at % 8));
      }
    };
    int8_t last = 0, lastDelta = 0;
    for (int8_t p : points) {
      const int8_t delta = int8_t(p - last);
      // The cast to uint8_t keeps the ninth bit clear; a set one would tell the decoder to change
      // the bit width. With `twice`, points 10, 14, 20 have differences 10, 4, 6 and are stored as
      // 10, -6, 2.
      put(uint8_t(twice ? int8_t(delta - lastDelta) : delta), 9);
      last = p;
      lastDelta = delta;
    }
    bits.insert(bits.begin(), 2, 0);
    // The block length does not count its own two bytes. A block decodes to at most 32768 8-bit
    // points, so longer input does not fit this single-block coding.
    bits[0] = uint8_t(bits.size() - 2);
    bits[1] = uint8_t((bits.size() - 2) >> 8);
    return bits;
  }

  Image Build() const {
    Image image;
    std::vector<uint8_t> &out = image.bytes;
    out.assign(192, 0);
    std::copy_n("IMPM", 4, out.begin());
    for (size_t i = 0; i < title.size() && i < 26; i++) out[4 + i] = uint8_t(title[i]);
    PutLE16(out, 0x20, uint16_t(orders.size()));
    PutLE16(out, 0x22, uint16_t(instruments.size()));
    PutLE16(out, 0x24, uint16_t(samples.size()));
    PutLE16(out, 0x26, uint16_t(patterns.size()));
    PutLE16(out, 0x28, createdWith);
    PutLE16(out, 0x2A, compatibleWith);
    PutLE16(out, 0x2C, flags);
    // These bits tell a reader which optional blocks follow, so they must match the conditions
    // under which the blocks are written below.
    PutLE16(out, 0x2E, uint16_t((message.empty() ? 0 : 1) | (editHistory ? 2 : 0) | (midi ? 8 : 0)));
    out[0x30] = globalVolume;
    out[0x31] = mixVolume;
    out[0x32] = speed;
    out[0x33] = tempo;
    out[0x34] = separation;
    for (int c = 0; c < 64; c++) out[0x40 + c] = channelPan[c], out[0x80 + c] = channelVolume[c];
    out.insert(out.end(), orders.begin(), orders.end());
    // Kept as an index, not a pointer, since the vector reallocates as it grows.
    const size_t offsetsAt = out.size();
    out.resize(out.size() + 4 * (instruments.size() + samples.size() + patterns.size()));
    if (editHistory) {
      out.push_back(uint8_t(*editHistory));
      out.push_back(uint8_t(*editHistory >> 8));
      out.resize(out.size() + 8 * size_t(*editHistory), 0xEE);
    }
    if (midi)
      for (size_t n = 0; n < 153; n++) {
        const size_t at = out.size();
        out.resize(at + 32);
        const std::string s = n < midi->size() ? (*midi)[n] : std::string();
        for (size_t i = 0; i < s.size() && i < 32; i++) out[at + i] = uint8_t(s[i]);
      }
    if (!message.empty()) {
      PutLE16(out, 0x36, uint16_t(message.size()));
      PutLE32(out, 0x38, uint32_t(out.size()));
      out.insert(out.end(), message.begin(), message.end());
    }
    // One running slot serves all three loops, so they must stay in the table's order:
    // instruments, samples, patterns.
    size_t slot = offsetsAt;
    for (const Instrument &ins : instruments) {
      image.instrumentAt.push_back(out.size());
      PutLE32(out, slot, uint32_t(out.size()));
      slot += 4;
      AppendInstrument(ins, out);
    }
    // All sample headers are reserved before any data, which keeps them adjacent; the next loop
    // fills them in once each data offset is known.
    for (size_t i = 0; i < samples.size(); i++) {
      image.sampleAt.push_back(out.size());
      PutLE32(out, slot, uint32_t(out.size()));
      slot += 4;
      out.resize(out.size() + 80);
    }
    for (size_t i = 0; i < samples.size(); i++) {
      image.dataAt.push_back(out.size());
      WriteSampleHeader(samples[i], image.sampleAt[i], uint32_t(out.size()), out);
      out.insert(out.end(), samples[i].data.begin(), samples[i].data.end());
    }
    for (const Pattern &p : patterns) {
      image.patternAt.push_back(out.size());
      PutLE32(out, slot, uint32_t(out.size()));
      slot += 4;
      const size_t at = out.size();
      out.resize(at + 8);
      PutLE16(out, at, uint16_t(p.packed.size()));
      PutLE16(out, at + 2, p.rows);
      out.insert(out.end(), p.packed.begin(), p.packed.end());
    }
    return image;
  }

 private:
  // Writes into space already reserved, despite its name. Six bytes of head and 25 nodes of 3
  // bytes make 81, which fits the 82 bytes between envelopes (0x130 to 0x182). The count is stored
  // uncapped, though nodes past 25 are dropped.
  static void AppendEnvelope(const Envelope &e, std::vector<uint8_t> &out, size_t at) {
    out[at] = e.flags;
    out[at + 1] = uint8_t(e.nodes.size());
    out[at + 2] = e.loopBegin, out[at + 3] = e.loopEnd, out[at + 4] = e.sustainBegin, out[at + 5] = e.sustainEnd;
    for (size_t n = 0; n < e.nodes.size() && n < 25; n++) {
      out[at + 6 + 3 * n] = uint8_t(e.nodes[n].value);
      PutLE16(out, at + 7 + 3 * n, e.nodes[n].tick);
    }
  }

  void AppendInstrument(const Instrument &ins, std::vector<uint8_t> &out) const {
    const size_t at = out.size();
    // Grows by zeros, so whatever is not set below reads as 0.
    out.resize(at + 554);
    std::copy_n("IMPI", 4, out.begin() + long(at));
    for (size_t i = 0; i < ins.name.size() && i < 26; i++) out[at + 0x20 + i] = uint8_t(ins.name[i]);
    for (unsigned k = 0; k < 120; k++) {
      out[at + 0x40 + 2 * k] = ins.keyboard ? (*ins.keyboard)[k][0] : uint8_t(k);
      out[at + 0x41 + 2 * k] = ins.keyboard ? (*ins.keyboard)[k][1] : 1;
    }
    // The two layouts give the same offsets different meanings: 0x11 holds envelope flags here but
    // nna below. This one drops dca, the pan and filter settings and the other two envelopes.
    if (compatibleWith < 0x200) {
      // IT 1.xx: volume envelope flags and points as tick/value pairs.
      out[at + 0x11] = ins.volume.flags;
      out[at + 0x12] = ins.volume.loopBegin, out[at + 0x13] = ins.volume.loopEnd;
      out[at + 0x14] = ins.volume.sustainBegin, out[at + 0x15] = ins.volume.sustainEnd;
      PutLE16(out, at + 0x18, ins.fadeOut);
      out[at + 0x1A] = ins.nna;
      out[at + 0x1B] = ins.dct;
      size_t n = 0;
      // A node with value 32 at tick 10 becomes 0x200A, stored as 0A 20.
      for (; n < ins.volume.nodes.size() && n < 25; n++)
        PutLE16(out, at + 0x1F8 + 2 * n, uint16_t(ins.volume.nodes[n].tick | uint8_t(ins.volume.nodes[n].value) << 8));
      // 0xFFFF ends the list; a full 25 nodes leave no room for it.
      if (n < 25) PutLE16(out, at + 0x1F8 + 2 * n, 0xFFFF);
      return;
    }
    out[at + 0x11] = ins.nna, out[at + 0x12] = ins.dct, out[at + 0x13] = ins.dca;
    PutLE16(out, at + 0x14, ins.fadeOut);
    out[at + 0x16] = uint8_t(ins.pitchPanSeparation), out[at + 0x17] = ins.pitchPanCentre;
    out[at + 0x18] = ins.globalVolume, out[at + 0x19] = ins.pan;
    out[at + 0x1A] = ins.randomVolume, out[at + 0x1B] = ins.randomPan;
    out[at + 0x3A] = ins.filterCutoff, out[at + 0x3B] = ins.filterResonance;
    AppendEnvelope(ins.volume, out, at + 0x130);
    AppendEnvelope(ins.panning, out, at + 0x182);
    AppendEnvelope(ins.pitch, out, at + 0x1D4);
  }

  // Fills the 80 bytes Build() reserved at `at` and never resizes, so the data offset taken just
  // before the call stays right.
  static void WriteSampleHeader(const Sample &s, size_t at, uint32_t dataAt, std::vector<uint8_t> &out) {
    std::copy_n("IMPS", 4, out.begin() + long(at));
    out[at + 0x11] = s.globalVolume, out[at + 0x12] = s.flags, out[at + 0x13] = s.volume;
    for (size_t i = 0; i < s.name.size() && i < 26; i++) out[at + 0x14 + i] = uint8_t(s.name[i]);
    out[at + 0x2E] = s.convert, out[at + 0x2F] = s.pan;
    // 100 bytes of 16-bit data count as 50 points. Stereo and compression are not accounted for,
    // so such samples need an explicit length.
    const uint32_t points = s.length ? *s.length : uint32_t(s.data.size() / (s.flags & 2 ? 2 : 1));
    PutLE32(out, at + 0x30, points);
    PutLE32(out, at + 0x34, s.loopBegin);
    PutLE32(out, at + 0x38, s.loopEnd);
    PutLE32(out, at + 0x3C, s.c5Speed);
    PutLE32(out, at + 0x40, s.sustainBegin);
    PutLE32(out, at + 0x44, s.sustainEnd);
    PutLE32(out, at + 0x48, dataAt);
    out[at + 0x4C] = s.vibratoSpeed, out[at + 0x4D] = s.vibratoDepth;
    out[at + 0x4E] = s.vibratoRate, out[at + 0x4F] = s.vibratoType;
  }
};
