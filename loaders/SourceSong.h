// The song as its file states it, for the tracker rules: raw cells (the
// stored period, never matched to a table; the effect digit and byte as
// written), raw sample fields (finetune nibble, default volume with 0 kept
// as 0, repeat words) and the whole order list. The classic song drops or
// converts most of this; a loader fills this record beside it, in the same
// Decode, only when it is handed one.
//
// The MOD part is the shared fields; 669 and MTM add their own records
// beside them (the format tag says which are meaningful).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class SourceFormat : uint8_t { kNone, kMOD, k669, kMTM };

// One pattern cell as stored. MOD: `period` is the 12-bit Amiga period (0:
// no note), `effect` the command nibble and `param` its byte; command 0
// with byte 0 is "no effect", as the tracker reads it.
struct SourceCell {
  uint16_t period = 0;
  uint8_t sample = 0;  // 1-based, 0 none
  uint8_t effect = 0;
  uint8_t param = 0;
};

struct SourceSample {
  std::string name;
  uint16_t lengthWords = 0;        // as stored; the data may hold fewer bytes
  uint8_t finetune = 0;            // the byte as stored (ProTracker reads its low nibble)
  uint8_t volume = 0;              // as stored (0 stays 0, above 64 kept)
  uint16_t repeatStartWords = 0;   // as stored
  uint16_t repeatLengthWords = 0;  // as stored
  // The bytes the file holds for the sample, at most its length; points
  // the file lacks are not invented here.
  std::vector<int8_t> data;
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

  const SourceCell &Cell(unsigned pattern, unsigned row, unsigned channel) const {
    return patterns[pattern][row * channels + channel];
  }
};
