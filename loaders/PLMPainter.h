// How the PLM loader writes the order entries' patterns into the song's one
// grid. Placing the entries one after another, cell by cell, would cost the
// number of placed cells, which a small file can make enormous (65535
// entries of a 255 x 255 pattern). The painter instead goes through the
// placements from the last to the first and writes each field of a cell
// only the first time it meets it: a later placement overwrites an earlier
// one, so that first write is the one that stands. Rows are kept 64 to a
// machine word as bits, and words whose cells are complete are skipped.
//
// Worked example: one pattern of 1 channel and 2 rows, its cells
//   row 0: 41 02 FF 00 00   note 50, sample 2, no volume, no effect
//   row 1: 40 01 20 0C 10   note 49, sample 1, volume 0x20, effect C 0x10
// placed by entry A at song row 0, then by entry B at song row 1.
//
// In entry order, B's row 0 lands on A's row 1; it sets note, sample and
// effect (none), but having no volume and no effect it leaves A's volume and
// data in place:
//   song row 0: 50 2 FF -  00     A row 0
//   song row 1: 50 2 20 -  10     B row 0 over A row 1
//   song row 2: 49 1 20 C  10     B row 1
// Painted latest first: B writes note, sample and effect in rows 1 and 2,
// but volume and data only in row 2, where its cell has them. A then finds
// row 1's note, sample and effect taken, and writes only what B left open
// there: the volume 0x20 and the data 0x10 of its row 1. In row 0 it writes
// note, sample and effect; its cell has no volume or effect, so those stay
// empty. The grid comes out as above.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Song.h"
#include "loaders/ByteReader.h"

namespace plm {

constexpr size_t kCellBytes = 5;

// The five bytes of a cell: note, sample, volume, effect, effect data.
using CellBytes = std::array<uint8_t, kCellBytes>;

// Effect bytes 0 and 13 store no effect and leave the cell's data alone; a
// volume byte of 0xFF leaves its volume alone.
inline bool SetsEffect(const CellBytes &cell) { return cell[3] != 0 && cell[3] != 13; }
inline bool SetsVolume(const CellBytes &cell) { return cell[2] != 0xFF; }

// One bit per pattern row; a pattern has at most 255 rows.
using RowMask = std::array<uint64_t, 4>;

// Pattern rows from .. to - 1.
RowMask RowRange(unsigned from, unsigned to);

// One order entry's pattern as placed. Its first `cellsInFile` cells are
// read whole from the file; every later cell holds `rest`, the bytes the cell
// buffer keeps once the file has ended.
struct Placement {
  unsigned row, channel, rows, channels;  // where its first row and channel land, and its size
  uint64_t cellsAt;
  uint32_t cellsInFile;
  CellBytes rest;
  RowMask allRows;  // rows 0 .. rows - 1

  bool operator<(const Placement &o) const;

  CellBytes CellAt(ByteReader &file, uint32_t index) const;
  CellBytes Cell(ByteReader &file, unsigned patternRow, unsigned patternChannel) const {
    return CellAt(file, patternRow * channels + patternChannel);
  }
};

// The placement of a pattern whose cells start at the file's position, with
// its cells as the cell buffer `PLMNote` would hold them read one after
// another; `PLMNote` is left as the last cell leaves it.
Placement Place(ByteReader &file, unsigned row, unsigned channel, unsigned rows, unsigned channels,
                CellBytes &PLMNote);

// Writes the placements, given in entry order, into `grid` as placing them in
// that order would.
void PaintGrid(ByteReader &file, const std::vector<Placement> &placements, _QAVPattern &grid);

}  // namespace plm
