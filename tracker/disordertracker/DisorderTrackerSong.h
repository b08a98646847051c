// A PLM song as DisorderTracker 2 plays it, built from the file as stored
// (loaders/PLMSource.h): the order items' patterns written into one grid of
// rows, a later item overwriting every cell it covers, the grid seen as
// blocks of 64 rows (jumps and breaks address a block and a row in it), and
// the samples as the voices read them.
#pragma once

#include <cstdint>
#include <vector>

#include "loaders/SourceSong.h"
#include "tracker/mixer/Voice.h"

namespace dt2 {

constexpr int kBlockRows = 64;
constexpr unsigned kMaxChannels = 32;
// Cells placed in all, at most: no real song comes near it (it is 1024
// full 64 x 64 patterns, ten times a long 32-channel song), yet a small
// file placing a large pattern thousands of times cannot keep the grid's
// build busy for long. Items past it still count for the song's length;
// their cells are not placed.
constexpr uint64_t kPlacedCellLimit = uint64_t(1) << 22;

// The tracker's effect numbers, as stored.
enum Effect : uint8_t {
  kNone = 0,
  kSlideUp = 0x01,
  kSlideDown = 0x02,
  kTonePorta = 0x03,
  kVolumeSlide = 0x04,
  kTremolo = 0x05,
  kVibrato = 0x06,
  kTremoloWave = 0x07,
  kVibratoWave = 0x08,
  kTempo = 0x09,
  kSpeed = 0x0A,
  kJumpToItem = 0x0B,
  kBreakToItemEnd = 0x0C,
  kOffset = 0x0D,
  kGusPan = 0x0E,
  kRetrigger = 0x0F,
  kNoteDelay = 0x10,
  kNoteCut = 0x11,
  kRowDelay = 0x12,
  kFineVibrato = 0x13,
  kVibratoVolumeSlide = 0x14,
  kPortaVolumeSlide = 0x15,
  kOffsetPercent = 0x16,
  kEffectCount = 0x17,  // bytes from here on set no effect and leave the cell's one in place
};

// A grid cell as the replayer reads it.
struct Cell {
  uint8_t note = 0;        // 0 none, else 1 + octave x 12 + semitone (at most 108)
  uint8_t instrument = 0;  // 1-based, 0 none
  uint8_t volume = 0xFF;   // 0..64 (higher held at 64), 0xFF none
  uint8_t effect = kNone;
  // As stored, except that a jump or break names the block it goes to
  // (the low 8 bits of it, as the peer keeps them) and the row delay, note
  // delay and cut are held at 15.
  uint8_t param = 0;
};

struct Sample {
  bool loop = false;
  uint32_t length = 0;  // points, as the header states them (may exceed the data)
  uint32_t end = 0;     // where the voice's first block ends: the loop's end, or the data's
  uint32_t loopStart = 0, loopEnd = 0;  // points
  // The voice's loop block in the bank: a ping-pong loop is laid out
  // forwards then backwards after the data, so the voice loops it forwards.
  uint32_t loopBlockStart = 0, loopBlockLength = 0;
  uint8_t globalVolume = 64;  // 0..64
  int pan = -1;               // 0..255 when the sample sets one
  uint32_t rate = 8363;
};

struct PreparedSong {
  unsigned channels = 0;
  int rows = 0;  // the grid's length: the end of the last-ending item
  int speed = 6, tempo = 125;
  std::vector<uint8_t> pans;     // 0..255 per channel
  std::vector<Cell> grid;        // rows x channels
  std::vector<int8_t> breakRow;  // per grid row: the row a jump or break goes to in its block, -1 none
  // Per grid row: the order item heard there, the last one placed over
  // it (or over the nearest row above it that one covers); -1 none.
  std::vector<int32_t> owner;
  std::vector<PLMOrderItem> items;
  std::vector<Sample> samples;

  int Blocks() const { return (rows + kBlockRows - 1) / kBlockRows; }
  int RowsInBlock(int block) const {
    return block == Blocks() - 1 && rows % kBlockRows != 0 ? rows % kBlockRows : kBlockRows;
  }
  const Cell &At(int row, unsigned channel) const { return grid[size_t(row) * channels + channel]; }
};

// Builds the song from `source` (a PLM) and the sample data the voices read.
PreparedSong PrepareSong(SourceSong &source, SampleBank &bank);

// The period of `note` (Cell::note) for a sample of `rate` Hz at its middle
// note: ST3's table, 8363 x table x 32 / (rate x 2^(octave + 1)).
int PeriodOf(int note, uint32_t rate);

}  // namespace dt2
