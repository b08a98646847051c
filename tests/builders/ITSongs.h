// Small IT modules built in code that reach most of the Impulse Tracker
// family: compressed samples, loops of both kinds, the volume column, the
// flow commands, instruments with envelopes, new note actions and filter
// macros. The fuzz seeds and the family's tests start from them.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/builders/ITBuilder.h"

namespace itsongs {

inline std::vector<int8_t> Sine(size_t points, double cycles) {
  std::vector<int8_t> out(points);
  for (size_t i = 0; i < points; i++) out[i] = int8_t(std::lround(100 * std::sin(6.2831853 * cycles * double(i) / double(points))));
  return out;
}

inline std::vector<uint8_t> Raw(const std::vector<int8_t> &points) { return std::vector<uint8_t>(points.begin(), points.end()); }

// Sample mode: a compressed looping sine, a ping-pong 16-bit one, and a
// pattern of effects on both.
inline std::vector<uint8_t> SampleModeSong() {
  ITBuilder b;
  b.flags = 1 | 8;
  ITBuilder::Sample a;
  a.name = "compressed";
  a.flags = 1 | 8 | 16;
  a.length = 64;
  a.loopBegin = 16, a.loopEnd = 64;
  a.data = ITBuilder::Compress8(Sine(64, 2));
  ITBuilder::Sample c;
  c.name = "ping-pong";
  c.flags = 1 | 2 | 16 | 64;
  c.loopBegin = 8, c.loopEnd = 32;
  for (int8_t p : Sine(32, 1)) c.data.push_back(0), c.data.push_back(uint8_t(p));
  b.samples = {a, c};
  b.patterns = {{16, ITBuilder::Pack({
                         {0, 0, 60, 1, 64, 20, 0x80},   // T80
                         {0, 1, 48, 2, 200, 8, 0x44},   // vol-col G, H44
                         {1, 0, -1, -1, 90, 4, 0x0F},   // vol-col slide up, DxF
                         {2, 0, 62, -1, -1, 7, 0x10},   // G10
                         {3, 1, -1, -1, 110, 17, 0x32}, // vol-col pitch down, Q32
                         {4, 0, 64, 1, -1, 15, 0x02},   // O02
                         {5, 0, -1, -1, -1, 19, 0xB0},  // SB0
                         {6, 1, -1, -1, -1, 10, 0x37},  // J37
                         {7, 0, -1, -1, -1, 19, 0xB1},  // SB1
                         {8, 0, -1, -1, -1, 19, 0xE1},  // SE1
                         {9, 1, 254, -1, -1, 9, 0x21},  // cut, I21
                         {10, 0, 255, -1, -1, 24, 0x40},  // off, X40
                         {12, 1, 50, 2, -1, 19, 0xD2},    // SD2
                         {14, 0, -1, -1, -1, 1, 0x03},    // A03
                     })}};
  b.orders = {0, 0, 255};
  return b.Build().bytes;
}

// Instrument mode: two instruments with envelopes (a looping volume
// envelope with a sustain loop, a pan envelope, a filter envelope), new
// note actions and duplicate checks, filter cutoff and resonance from the
// instrument and from Zxx macros.
inline std::vector<uint8_t> InstrumentSong() {
  ITBuilder b;
  b.flags = 1 | 4 | 8;
  b.compatibleWith = 0x0214;
  ITBuilder::Instrument lead;
  lead.name = "lead";
  lead.nna = 3, lead.dct = 1, lead.dca = 2, lead.fadeOut = 64;
  lead.randomVolume = 20, lead.randomPan = 8, lead.pitchPanSeparation = 4;
  lead.filterCutoff = 0x80 | 90, lead.filterResonance = 0x80 | 40;
  lead.volume = {1 | 2 | 4, {{64, 0}, {32, 4}, {48, 8}, {0, 16}}, 1, 2, 0, 1};
  lead.panning = {1, {{-32, 0}, {32, 6}}, 0, 0, 0, 0};
  lead.pitch = {1 | 128, {{32, 0}, {-32, 10}}, 0, 0, 0, 0};
  ITBuilder::Instrument pad;
  pad.name = "pad";
  pad.nna = 1, pad.dct = 2, pad.fadeOut = 128;
  pad.pitch = {1 | 8, {{0, 0}, {8, 3}}, 0, 1, 0, 0};
  b.instruments = {lead, pad};
  ITBuilder::Sample s;
  s.flags = 1 | 8 | 16 | 32 | 128;
  s.convert = 1 | 4;
  s.length = 48;
  s.loopBegin = 0, s.loopEnd = 48, s.sustainBegin = 8, s.sustainEnd = 24;
  s.vibratoSpeed = 8, s.vibratoDepth = 16, s.vibratoRate = 64;
  s.data = ITBuilder::Compress8(Sine(48, 3), true);
  b.samples = {s};
  b.patterns = {{12, ITBuilder::Pack({
                         {0, 0, 60, 1, -1, 26, 0x40},  // Z40: cutoff by SF0
                         {0, 1, 67, 2, -1, 19, 0xF0},
                         {1, 0, 60, 1, -1, 26, 0x80},  // duplicate note; Z80: resonance
                         {2, 0, 64, 1, -1, 19, 0x74},  // S74: continue
                         {3, 1, 67, 2, -1, 19, 0x70},  // S70: past notes cut
                         {4, 0, 255, -1, -1, -1},
                         {5, 0, 62, 1, -1, 19, 0x77},  // volume envelope off
                         {6, 1, 120, -1, -1, -1},      // fade
                         {8, 0, 60, 2, 32, 7, 0x08},
                     })}};
  b.orders = {0, 255};
  return b.Build().bytes;
}

inline std::vector<std::vector<uint8_t>> Songs() { return {SampleModeSong(), InstrumentSong()}; }

}  // namespace itsongs
