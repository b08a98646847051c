// An XM file as FastTracker 2 stores it, for the tracker rules: the header
// fields, every pattern's cells unpacked (note 97 is key-off), and the
// instruments with their envelopes, auto-vibrato and samples. Sample data
// are decoded from their deltas at full width (8-bit points scaled by 256)
// and their loops checked the way the tracker checks them when it loads a
// song; everything else is kept as written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace xm {

constexpr unsigned kMaxChannels = 32;
constexpr unsigned kMaxPatterns = 256;
constexpr unsigned kMaxRows = 256;
constexpr unsigned kMaxInstruments = 128;
constexpr unsigned kMaxSamples = 16;  // per instrument
constexpr unsigned kEnvelopePoints = 12;
constexpr uint8_t kKeyOff = 97;

struct Cell {
  uint8_t note = 0;        // 1..96, 97 key-off, 0 none
  uint8_t instrument = 0;  // 1..128, 0 none
  uint8_t volume = 0;      // the volume column byte
  uint8_t effect = 0;      // 0..35 (digits, then letters from A = 10)
  uint8_t param = 0;
};

struct Envelope {
  std::array<std::array<uint16_t, 2>, kEnvelopePoints> points{};  // tick, value
  uint8_t count = 0;
  uint8_t sustain = 0, loopStart = 0, loopEnd = 0;
  uint8_t flags = 0;  // 1 on, 2 sustain, 4 loop
};

enum class Loop : uint8_t { kNone, kForward, kPingPong };

struct Sample {
  std::string name;
  // In sample points (a 16-bit sample's byte counts halved), after the
  // load-time checks: a loop that ends past the data is cut there and one
  // of no length is no loop.
  uint32_t length = 0, loopStart = 0, loopLength = 0;
  Loop loop = Loop::kNone;
  uint8_t type = 0;  // as stored: loop bits 0-1, bit 4 16-bit
  uint8_t volume = 0;  // 0..64
  int8_t finetune = 0;
  uint8_t pan = 128;
  int8_t relativeNote = 0;
  std::vector<int16_t> data;  // at most `length` points: what the file holds
  // The data was an Ogg Vorbis stream (an OXM file: a 4-byte length, then
  // "OggS"), decoded through libvorbisfile to 16-bit points (loaders/
  // VorbisSample.h); one that cannot be decoded is kept empty and silent,
  // with a warning on the song.
  bool vorbis = false;
  // ModPlug Tracker's 4-bit ADPCM (an 8-bit sample whose reserved header
  // byte is 0xAD): 16 signed steps, then two points a byte, low nibble
  // first, each adding its step to the last point.
  bool adpcm = false;
};

struct Instrument {
  std::string name;
  std::array<uint8_t, 96> noteSample{};  // per note, the sample it plays
  Envelope volume, panning;
  uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<Sample> samples;  // at most kMaxSamples
};

struct Song {
  std::string title, tracker;
  uint16_t version = 0;
  uint16_t songLength = 1, restart = 0;
  unsigned channels = 0;
  bool linear = true;  // header flag bit 0: linear frequency table
  uint16_t speed = 6, bpm = 125;
  std::array<uint8_t, 256> orders{};
  unsigned patternCount = 0;                 // the patterns the header states, at most kMaxPatterns
  std::vector<uint16_t> rows;                // per pattern
  std::vector<std::vector<Cell>> patterns;  // [row * channels + channel]
  std::vector<Instrument> instruments;       // instrument n is instruments[n - 1]
  // A MOD played by the FastTracker 2 rules (tracker/fasttracker/FastTrackerModSong.h):
  // each channel's pan, which notes and instruments leave alone and only pan
  // commands move, under the linear pan law. Empty for an XM, whose pans
  // come from its samples.
  std::vector<uint8_t> channelPans;
};

}  // namespace xm
