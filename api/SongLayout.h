// The song as a pattern view reads it: which pattern each order plays, how
// many rows each pattern has, and every cell in the format's own numbers
// (qav_cell) and in the notation its tracker shows. Built once from the
// file as stored (loaders/SourceSong.h), the same under both rules, and
// kept apart from the rules so that a view never reaches into a replayer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loaders/SourceSong.h"
#include "qav/qav.h"

// One cell, small enough that a song of 256 full patterns stays a few
// megabytes; the fields mean what qav_cell's mean.
struct LayoutCell {
  uint8_t note = 0;
  uint8_t instrument = 0;
  int16_t volume = -1;
  int16_t effect = -1;
  uint8_t param = 0;
};

struct LayoutPattern {
  int rows = 0;  // 0: the file lacks the pattern
  unsigned channels = 0;
  std::vector<LayoutCell> cells;  // [row * channels + channel]
};

struct SongLayout {
  SourceFormat format = SourceFormat::kNone;
  unsigned channels = 0;           // the song's channels, as qav_module_channels counts them
  std::vector<int> orderPatterns;  // per order: the pattern, -1 for a marker
  std::vector<LayoutPattern> patterns;
  std::vector<std::string> instruments;  // only where the format has instruments apart from samples

  // The cell, or null outside the pattern's rows; a channel the pattern
  // does not hold (a PLM pattern narrower than the song) reads as empty.
  bool CellAt(int pattern, int row, int channel, LayoutCell &out) const;
};

// `orders` and `channels` are the module's counts, which the queries are
// bounded by.
SongLayout LayoutOf(const SourceSong &song, int orders, unsigned channels);

// The cell as the format's tracker shows it, for example "C-4 01 40 A0F".
std::string CellText(SourceFormat format, const LayoutCell &cell);
