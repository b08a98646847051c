// The common in-memory song that every loader produces and the player reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Special note values; 1..132 select PeriodTable[note - 1].
constexpr uint16_t kNoteCut = 254;
constexpr uint16_t kNoNote = 255;
constexpr uint16_t kMaxNote = 132;
constexpr uint8_t kNoVolume = 255;
constexpr uint8_t kNoEffect = 255;
constexpr uint8_t kOrderEnd = 255;

// Internal effect codes: 0..15 are the Protracker digits, 16 and up carry
// Scream Tracker 3 effects.
enum EffectCode : uint8_t {
  kArpeggio = 0,
  kPortaUp = 1,
  kPortaDown = 2,
  kTonePorta = 3,
  kVibrato = 4,
  kTonePortaVolSlide = 5,
  kVibratoVolSlide = 6,
  kTremolo = 7,
  kSetPan = 8,
  kSampleOffset = 9,
  kVolSlide = 10,
  kPositionJump = 11,
  kSetVolume = 12,
  kPatternBreak = 13,
  kExtended = 14,
  kSetSpeedTempo = 15,
  kS3MVolSlide = 16,
  kS3MPortaDown = 17,
  kS3MPortaUp = 18,
  kTremor = 19,
  kS3MRetrig = 22,
};

struct _QAVNote {
  uint16_t note = kNoNote;
  uint8_t sample = 0;
  uint8_t volume = kNoVolume;
  uint8_t effect = kNoEffect;
  uint8_t data = 0;
};

struct _QAVTrack {
  uint16_t numRows = 0;
  std::vector<_QAVNote> notes;
};

struct _QAVPattern {
  std::vector<_QAVTrack> tracks;
};

struct _QAVSample {
  std::string name;
  uint32_t length = 0;
  uint8_t finetune = 0;
  uint8_t volume = 0;
  uint32_t loopStart = 0;
  uint32_t loopEnd = 0;  // 0: the sample does not loop
  uint32_t c4Speed = 0;
  uint8_t bits = 8;
  std::vector<int8_t> data;
};

struct _QAVSong {
  std::string name;
  std::vector<uint8_t> comment;
  uint8_t numChannels = 0;
  uint8_t numSamples = 0;
  uint8_t numPatterns = 0;
  uint8_t numOrders = 0;
  uint8_t initialSpeed = 0;
  uint8_t initialTempo = 0;
  uint8_t orders[256] = {};

  // Stereo placement per song channel (engine/Panning.h), from the format's
  // own pan bytes; only stereo rendering reads it. Channels past its end
  // alternate left and right.
  std::vector<uint8_t> channelPan;
};

// What a loader hands to the player; the player owns the arrays afterwards.
struct _QAVTransfer {
  _QAVSong *song = nullptr;
  std::vector<_QAVSample> samples;
  std::vector<_QAVPattern> patterns;
};

// A pattern of `numChannels` tracks of `numRows` empty cells.
_QAVPattern MakeEmptyPattern(unsigned numChannels, uint16_t numRows);
