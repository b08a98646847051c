// The song as its file states it, for the tracker rules: raw cells (the
// stored period, never matched to a table; the effect digit and byte as
// written), raw sample fields (finetune nibble, default volume with 0 kept
// as 0, repeat words) and the whole order list. The classic song drops or
// converts most of this; a loader fills this record beside it, in the same
// Decode, only when it is handed one.
//
// The MOD part is the shared fields; S3M, 669 and MTM add their own
// records beside them (the format tag says which are meaningful).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "loaders/Formats.h"
#include "loaders/ITSource.h"
#include "loaders/PLMSource.h"
#include "loaders/XMSource.h"

// One pattern cell as stored. MOD: `period` is the 12-bit Amiga period (0:
// no note), `effect` the command nibble and `param` its byte; command 0
// with byte 0 is "no effect", as the tracker reads it.
//
// S3M: `sample` is the instrument byte, `effect` the command byte as stored
// (1 = A ... 26 = Z, anything else kept as it is; 0 none) and `param` its
// info byte; `period` stays 0.
struct SourceCell {
  uint16_t period = 0;
  uint8_t sample = 0;  // 1-based, 0 none
  uint8_t effect = 0;
  uint8_t param = 0;
  // ---- S3M ----
  uint8_t note = 255;   // the note byte: octave << 4 | semitone, 254 cut, 255 none
  int16_t volume = -1;  // the volume column byte 0..255, -1 none
};

struct SourceSample {
  std::string name;
  uint16_t lengthWords = 0;        // as stored; the data may hold fewer bytes
  uint8_t finetune = 0;            // the byte as stored (ProTracker reads its low nibble)
  uint8_t volume = 0;              // as stored (0 stays 0, above 64 kept)
  uint16_t repeatStartWords = 0;   // as stored
  uint16_t repeatLengthWords = 0;  // as stored
  // The bytes the file holds for the sample, at most its length; points
  // the file lacks are not invented here. S3M: signed whatever the file's
  // sample format; of 16-bit data the high byte, of stereo data the left.
  std::vector<int8_t> data;
  // ---- S3M ---- (`volume` above is the record's volume byte)
  uint8_t type = 0;        // 1 PCM sample, 2+ AdLib, 0 empty
  uint8_t flags = 0;       // 1 loop, 2 stereo, 4 16-bit
  uint8_t pack = 0;
  uint32_t length = 0;     // in points, as stored
  uint32_t loopBegin = 0, loopEnd = 0;
  uint32_t c2spd = 0;      // as stored
  uint16_t gusAddress = 0; // where the Gravis copy lay (1 or 0 when saved on a Sound Blaster)
};

// ---- Composer 669 ----
// A 669 sample as its 25-byte record states it; lengths and loop points in
// bytes, the loop end 0xFFFFF (or anything past the length) meaning none.
struct Source669Sample {
  std::string name;
  uint32_t length = 0, loopStart = 0, loopEnd = 0;
  std::vector<int8_t> data;  // the bytes the file holds, made signed
};

struct Source669 {
  std::string marker;  // "if" (Composer 669) or "JN" (UNIS 669)
  uint8_t loopOrder = 0;  // where the song goes on when it repeats
  std::array<uint8_t, 128> tempo{};   // each pattern's ticks per row
  std::array<uint8_t, 128> breaks{};  // each pattern's last row
  std::vector<Source669Sample> samples;
  // patterns[p][row * 8 + channel]: the cell's three bytes as stored
  // (b0 note and sample, b1 sample and volume, b2 command).
  std::vector<std::vector<std::array<uint8_t, 3>>> patterns;
};

// ---- MultiTracker ----
struct SourceMTMSample {
  std::string name;
  uint32_t length = 0, loopStart = 0, loopEnd = 0;  // bytes, as stored
  uint8_t finetune = 0;   // as stored (a signed value)
  uint8_t volume = 0;     // as stored
  uint8_t attribute = 0;  // bit 0: 16-bit data
  // The points the file holds, at full width: 8-bit data is scaled by 256.
  std::vector<int16_t> data;
};

struct SourceMTM {
  uint8_t version = 0;  // the byte after "MTM"
  uint16_t tracks = 0;
  uint8_t lastPattern = 0, lastOrder = 0;
  uint8_t rowsPerTrack = 64;
  std::array<uint8_t, 32> pans{};  // 0..15 as stored
  std::vector<SourceMTMSample> samples;
  // patterns[p][row * channels + channel]: the track cells the sequencing
  // table names, three bytes each (an unnamed track's cells are zero).
  std::vector<std::vector<std::array<uint8_t, 3>>> patterns;
};

struct SourceSong {
  SourceFormat format = SourceFormat::kNone;
  std::string title;
  // MOD: the four bytes at offset 1080 ("M.K.", "FLT4", ...), empty for the
  // 15-sample layout, which has none.
  std::string signature;
  unsigned channels = 0;
  uint8_t songLength = 0;    // the length byte as stored
  uint8_t restart = 0;       // the byte after it (127 in ProTracker files)
  std::vector<uint8_t> orders;  // the whole stored order list (MOD: 128 entries)
  std::vector<SourceSample> samples;
  // patterns[p][row * channels + channel]; MOD patterns have 64 rows.
  unsigned rowsPerPattern = 0;
  std::vector<std::vector<SourceCell>> patterns;

  // The formats that keep more than the MOD fields (the format tag says
  // which is filled; title, channels, orders and rowsPerPattern are shared).
  Source669 c669;
  SourceMTM mtm;
  // ---- S3M ---- Its patterns hold all 32 file channels (`channels` is 32):
  // the settings below say which of them play, and where.
  uint16_t cwtv = 0;            // created with tracker version
  uint16_t ffv = 0;             // sample format: 1 signed, 2 unsigned
  uint16_t flags = 0;           // header flags (bit 0 ST2 vibrato, 3 zero-volume cut, 4 Amiga limits, 6 fast slides)
  uint8_t globalVolume = 64;    // byte 48 as stored
  uint8_t initialSpeed = 6;     // byte 49 as stored
  uint8_t initialTempo = 125;   // byte 50 as stored
  uint8_t masterVolume = 0;     // byte 51: bit 7 stereo, the rest the master volume
  uint8_t ultraClick = 0;       // byte 52
  uint8_t panFlag = 0;          // byte 53: 252 when a pan table follows the pointers
  uint8_t channelSettings[32] = {};  // 0-7 left, 8-15 right, 16+ AdLib, bit 7 off
  uint8_t pans[32] = {};        // the stored pan table (zeros without one)
  uint16_t patternCount = 0;    // the header's count, as stored
  // XM: the whole file as stored (the fields above hold its title, channel
  // count, song length, restart position and orders).
  std::shared_ptr<const xm::Song> xm;
  // PLM (format kPLM): the file as stored; the fields above stay empty.
  PLMSource plm;
  // IT (format kIT): the file as Impulse Tracker loads it; the shared
  // fields above hold its title, 64 channels and the orders it keeps.
  std::shared_ptr<const it::Song> it;

  // The song message as the file stores it, lines joined by '\n' ("" where
  // the format keeps none).
  std::string message;
  // What the loader found wrong but played past, one sentence each without
  // the file's name (a file cut short: which patterns and samples, how many
  // bytes missing). The library logs them and reports them as metadata.
  std::vector<std::string> warnings;
  // Why the tracker rules should not play the file at all (a file without
  // a signature whose header is no 15-sample module's); empty to play it.
  std::string refusal;

  const SourceCell &Cell(unsigned pattern, unsigned row, unsigned channel) const {
    return patterns[pattern][row * channels + channel];
  }
};
