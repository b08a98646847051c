// Files that hold two songs in one order list, one per way a second song
// is kept apart: behind a loop (MOD, XM) and behind an end marker (S3M).
#pragma once

#include <cstdint>
#include <vector>

#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tests/builders/XMBuilder.h"

namespace subsongsongs {

using Bytes = std::vector<uint8_t>;

// Orders 0-1 loop by B00 at the end of order 1; orders 2-3 are a second
// song that runs off the list's end. Each pattern starts a note, so every
// stretch sounds.
inline Bytes TwoSongMod() {
  modbuilder::ModBuilder mod;
  mod.Signature("M.K.", 4).Orders({0, 1, 2, 3});
  mod.Sample(1).Data(examplesongs::Saw(64)).Loop(0, 32);
  for (unsigned p = 0; p < 4; p++) mod.Cell(p, 0, 0, 428, 1);
  mod.Cell(1, 63, 1, 0, 0, 0xB, 0x00);
  mod.Cell(3, 31, 1, 0, 0, 0xD, 0x00);  // the second song's last pattern breaks at row 32
  return mod.Build();
}

// Order 0 and an end marker, then order 2 (pattern 1, at speed 3) and the
// end again: a song after the first's end.
inline Bytes TwoSongS3M() {
  S3MBuilder s3m;
  s3m.orders = {0, 255, 1, 255};
  s3m.instruments.push_back(S3MBuilder::Instrument{"saw", examplesongs::Saw(64), {}, 0, 63, 64, 1, 8363, 1, 0, {}});
  S3MBuilder::Pattern first, second;
  first.rows = {{S3MBuilder::Event(0).Note(0x40, 1)}};
  second.rows = {{S3MBuilder::Event(0).Note(0x40, 1).Command(1, 3)}};
  s3m.patterns = {first, second};
  return s3m.Build().bytes;
}

// Orders 0-1 loop by B00 (pattern 0, 16 rows, then pattern 1); orders 2-3
// (patterns 2 and 3, 8 rows each) are a second song, which jumps back into
// the first at its end: it ends there.
inline Bytes TwoSongXM() {
  XMBuilder xm;
  xm.channels = 2;
  xm.songLength = 4;
  for (uint8_t order = 0; order < 4; order++) xm.orders[order] = order;
  const std::vector<uint8_t> note = {0x83, 49, 1, 0x80};
  auto pattern = [&](uint16_t rows, bool jumpAtEnd) {
    XMBuilder::Pattern p{rows, note, {}};
    for (uint16_t r = 1; r < rows; r++) {
      const bool last = r == rows - 1;
      if (last && jumpAtEnd)
        p.packed.insert(p.packed.end(), {0x98, 0x0B, 0x00, 0x80});  // B00 in channel 0
      else
        p.packed.insert(p.packed.end(), {0x80, 0x80});
    }
    return p;
  };
  xm.patterns = {pattern(16, false), pattern(16, true), pattern(8, false), pattern(8, true)};
  XMBuilder::Instrument one;
  one.name = "one";
  one.samples = {XMBuilder::Sample{"saw", examplesongs::Saw(64), {}, 0, 64, 64, 0, 1}};
  xm.instruments = {one};
  return xm.Build().bytes;
}

}  // namespace subsongsongs
