// The song as its file states it, for the tracker rules: raw cells (the
// stored period, never matched to a table; the effect digit and byte as
// written), raw sample fields (finetune nibble, default volume with 0 kept
// as 0, repeat words) and the whole order list. The classic song drops or
// converts most of this; a loader fills this record beside it, in the same
// Decode, only when it is handed one.
//
// Only the MOD part is filled today; the other formats add their fields
// beside it (the format tag says which are meaningful).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loaders/PLMSource.h"

enum class SourceFormat : uint8_t { kNone, kMOD, kPLM };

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
  uint8_t finetune = 0;            // low nibble as stored: 0..7 up, 8..15 down
  uint8_t volume = 0;              // as stored (0 stays 0, above 64 kept)
  uint16_t repeatStartWords = 0;   // as stored
  uint16_t repeatLengthWords = 0;  // as stored
  // The bytes the file holds for the sample, at most its length; points
  // the file lacks are not invented here.
  std::vector<int8_t> data;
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

  // ---- PLM (format kPLM): the file as stored; the fields above stay empty.
  PLMSource plm;
  // ---- end PLM

  const SourceCell &Cell(unsigned pattern, unsigned row, unsigned channel) const {
    return patterns[pattern][row * channels + channel];
  }
};
