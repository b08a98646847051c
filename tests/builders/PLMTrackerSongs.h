// Tiny PLMs for the DisorderTracker 2 rules, shared by their tests and by
// the comparison with the peer (bench/PLMCompare.cpp): each states the few
// cells its behaviour needs over one looped sample.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/builders/PLMBuilder.h"

namespace plmsongs {

using Cell = PLMBuilder::Cell;
using Pattern = PLMBuilder::Pattern;
constexpr Cell kBlank = PLMBuilder::kBlank;

// A cell with a note (0x40: octave 4, semitone 0, the sample's own rate),
// the sample and no volume.
constexpr Cell Note(uint8_t note, uint8_t effect = 0, uint8_t param = 0) { return {note, 1, 0xFF, effect, param}; }
constexpr Cell Fx(uint8_t effect, uint8_t param) { return {0, 0, 0xFF, effect, param}; }

// `channels` channels and one looped sample: 2048 points of +40, the loop
// over the first 1024, at 8363 Hz, global volume 64.
inline PLMBuilder Song(uint8_t channels = 1) {
  PLMBuilder b;
  b.channels = channels;
  b.maxVolume = b.amplify = 64;  // the peer is silent at an amplification of 0
  PLMBuilder::Sample tone;
  tone.name = "tone";
  tone.data.assign(2048, 0x80 + 40);
  tone.loopStart = 0;
  tone.loopEnd = 1024;
  b.samples = {tone};
  return b;
}

// The songs whose whole timelines are compared with the peer: their flow
// (jumps, breaks, delays, tempo and speed) is what they are about.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> TimelineSongs() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> songs;
  auto add = [&](const std::string &name, const PLMBuilder &b) { songs.emplace_back(name, b.Build().bytes); };
  {
    // Two items one after the other, the second crossing a block's end.
    PLMBuilder b = Song();
    b.patterns = {Pattern(40, 1), Pattern(50, 1)};
    b.patterns[0].Set(0, 0, Note(0x40));
    b.orders = {{0, 0, 0}, {40, 0, 1}};
    add("two-items", b);
  }
  {
    // A gap no item covers, and an overlap: the song ends with the item
    // that ends last, not the one placed last.
    PLMBuilder b = Song(2);
    b.patterns = {Pattern(16, 2), Pattern(8, 1)};
    b.orders = {{100, 0, 0}, {20, 1, 1}, {104, 1, 1}};
    add("gap-overlap", b);
  }
  {
    // 0B back to item 1 at item 2's last row: the song repeats from there.
    PLMBuilder b = Song();
    b.patterns = {Pattern(8, 1), Pattern(8, 1)};
    b.patterns[1].Set(7, 0, Fx(0x0B, 1));
    b.orders = {{0, 0, 0}, {10, 0, 0}, {20, 0, 1}};
    add("jump-back", b);
  }
  {
    // 0C in item 0's third row: on to the row after its end (row 32, in
    // the same block), skipping the rest of it.
    PLMBuilder b = Song();
    b.patterns = {Pattern(32, 1), Pattern(16, 1)};
    b.patterns[0].Set(2, 0, Fx(0x0C, 0));
    b.orders = {{0, 0, 0}, {32, 0, 1}};
    add("break-to-end", b);
  }
  {
    // 0C in an item crossing into the next block: to its end, at row 10 of
    // block 1.
    PLMBuilder b = Song();
    b.patterns = {Pattern(30, 1), Pattern(40, 1)};
    b.patterns[0].Set(0, 0, Fx(0x0C, 0));
    b.orders = {{44, 0, 0}, {0, 0, 1}, {74, 0, 1}};
    add("break-across-blocks", b);
  }
  {
    // Tempo 80 on row 1, slides up by 3 and down by 5, speed 3 on row 4,
    // row delays of 2 and 1, a note delayed by 2.
    PLMBuilder b = Song();
    b.patterns = {Pattern(8, 1)};
    b.patterns[0].Set(1, 0, Fx(0x09, 80)).Set(2, 0, Fx(0x09, 0x13)).Set(3, 0, Fx(0x09, 0x05));
    b.patterns[0].Set(4, 0, Fx(0x0A, 3)).Set(5, 0, Fx(0x12, 2)).Set(6, 0, Note(0x40, 0x10, 2));
    b.patterns[0].Set(7, 0, Fx(0x12, 1));
    b.orders = {{0, 0, 0}};
    add("tempo-speed-delays", b);
  }
  {
    // 0B naming an item past the table: a jump to that block number, here
    // past the song, which ends it.
    PLMBuilder b = Song();
    b.patterns = {Pattern(4, 1)};
    b.patterns[0].Set(1, 0, Fx(0x0B, 9));
    b.orders = {{0, 0, 0}};
    add("jump-past-items", b);
  }
  {
    // A later item's jump overwritten by a cell without one: the cell is
    // replaced whole, the break it wrote beside stays (to row 5 of the
    // next block).
    PLMBuilder b = Song();
    b.patterns = {Pattern(4, 1), Pattern(1, 1)};
    b.patterns[0].Set(1, 0, Fx(0x0B, 2));
    b.patterns[1].Set(0, 0, Fx(0x04, 0x01));
    b.orders = {{0, 0, 0}, {1, 0, 1}, {69, 0, 0}};
    add("overwritten-jump", b);
  }
  return songs;
}

// The same with a square wave of 8 points (4 at -80, 4 at +80) for the
// sample, whose zero crossings tell the pitch a tick plays at.
inline PLMBuilder SquareSong() {
  PLMBuilder b = Song();
  b.samples[0].data.clear();
  for (int i = 0; i < 2048; i++) b.samples[0].data.push_back((i / 4) % 2 ? 0xD0 : 0x30);
  return b;
}

// Two rows of effects on a square's pitch or volume: row 0 plays the note
// 0x40 (with an effect of its own), row 1 the effect under test; for the
// comparison with the peer tick by tick.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> EffectSongs() {
  const std::pair<const char *, std::pair<Cell, Cell>> cases[] = {
      {"slide up 20", {Note(0x40), Fx(0x01, 0x20)}},
      {"slide down 20", {Note(0x40), Fx(0x02, 0x20)}},
      {"fine slide up F8", {Note(0x40), Fx(0x01, 0xF8)}},
      {"extra fine up E8", {Note(0x40), Fx(0x01, 0xE8)}},
      {"tone porta 20", {Note(0x40), Note(0x50, 0x03, 0x20)}},
      {"fine tone porta F8", {Note(0x40), Note(0x50, 0x03, 0xF8)}},
      {"up, then porta 00", {Note(0x40, 0x01, 0x10), Fx(0x03, 0x00)}},
      {"down, then porta 00", {Note(0x40, 0x02, 0x10), Fx(0x03, 0x00)}},
      {"vibrato 4F", {Note(0x40), Fx(0x06, 0x4F)}},
      {"fine vibrato 4F", {Note(0x40), Fx(0x13, 0x4F)}},
      {"vibrato 8F", {Note(0x40), Fx(0x06, 0x8F)}},
      {"ramp vibrato 8F", {Note(0x40, 0x08, 0x01), Fx(0x06, 0x8F)}},
      {"square vibrato 8F", {Note(0x40, 0x08, 0x02), Fx(0x06, 0x8F)}},
      {"vibrato + slide", {Note(0x40, 0x06, 0x4F), Fx(0x14, 0x00)}},
      {"porta + slide", {Note(0x40), Note(0x50, 0x15, 0x00)}},
      {"volume up 20", {{0x40, 1, 32, 0, 0}, Fx(0x04, 0x20)}},
      {"volume down 02", {{0x40, 1, 32, 0, 0}, Fx(0x04, 0x02)}},
      {"fine volume 23", {{0x40, 1, 32, 0, 0}, Fx(0x04, 0x23)}},
      {"fine volume F2", {{0x40, 1, 32, 0, 0}, Fx(0x04, 0xF2)}},
      {"volume 0F", {{0x40, 1, 32, 0, 0}, Fx(0x04, 0x0F)}},
      {"volume F0", {{0x40, 1, 32, 0, 0}, Fx(0x04, 0xF0)}},
      {"tremolo 44", {{0x40, 1, 32, 0, 0}, Fx(0x05, 0x44)}},
      {"note cut 2", {{0x40, 1, 32, 0, 0}, Fx(0x11, 0x02)}},
      {"retrigger 52", {{0x40, 1, 32, 0, 0}, Fx(0x0F, 0x52)}},
      {"retrigger 61", {{0x40, 1, 32, 0, 0}, Fx(0x0F, 0x61)}},
      {"retrigger 54", {{0x40, 1, 32, 0, 0}, Fx(0x0F, 0x54)}},
      {"retrigger 55", {{0x40, 1, 32, 0, 0}, Fx(0x0F, 0x55)}},
      {"note + retrigger 52", {{0x40, 1, 32, 0, 0}, {0x40, 1, 32, 0x0F, 0x52}}},
      {"retrigger 52 twice", {{0x40, 1, 32, 0x0F, 0x52}, Fx(0x0F, 0x52)}},
      {"retrigger 54 twice", {{0x40, 1, 32, 0x0F, 0x54}, Fx(0x0F, 0x54)}},
  };
  std::vector<std::pair<std::string, std::vector<uint8_t>>> songs;
  for (const auto &c : cases) {
    PLMBuilder b = SquareSong();
    b.patterns = {Pattern(3, 1)};
    b.patterns[0].Set(0, 0, c.second.first).Set(1, 0, c.second.second);
    b.orders = {{0, 0, 0}};
    songs.emplace_back(c.first, b.Build().bytes);
  }
  return songs;
}

// Edge cases of the flow, for the comparison with the peer only.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>> EdgeSongs() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> songs;
  auto add = [&](const std::string &name, const PLMBuilder &b) { songs.emplace_back(name, b.Build().bytes); };
  auto one = [](unsigned rows, uint8_t channels = 1) {
    PLMBuilder b = Song(channels);
    b.patterns = {Pattern(uint8_t(rows), channels)};
    b.orders = {{0, 0, 0}};
    return b;
  };
  {
    PLMBuilder b = one(4);
    b.tempo = 20;
    add("header-tempo-20", b);
  }
  {
    PLMBuilder b = one(4);
    b.speed = 0;
    add("header-speed-0", b);
  }
  {
    PLMBuilder b = one(4);
    b.patterns[0].Set(1, 0, Fx(0x0A, 0));
    add("speed-00", b);
  }
  {
    PLMBuilder b = one(4);
    b.patterns[0].Set(1, 0, Fx(0x09, 0x20)).Set(2, 0, Fx(0x09, 0x1F)).Set(3, 0, Fx(0x09, 0x00));
    add("tempo-32-and-slides", b);
  }
  {
    PLMBuilder b = one(4, 2);
    b.patterns[0].Set(1, 0, Fx(0x12, 2)).Set(1, 1, Fx(0x12, 4));
    add("two-row-delays", b);
  }
  {
    PLMBuilder b = one(4, 2);
    b.patterns[0].Set(1, 0, Fx(0x12, 4)).Set(1, 1, Fx(0x12, 2));
    add("two-row-delays-larger-first", b);
  }
  {
    PLMBuilder b = one(4);
    b.tempo = 0;
    add("header-tempo-0", b);
  }
  {
    PLMBuilder b = one(4);
    b.tempo = 1;
    add("header-tempo-1", b);
  }
  {
    PLMBuilder b = one(4);
    b.patterns[0].Set(1, 0, Fx(0x12, 0x20));
    add("row-delay-past-15", b);
  }
  {
    PLMBuilder b = one(4);
    b.patterns[0].Set(2, 0, Fx(0x0B, 0));
    add("jump-to-own-start", b);
  }
  {
    // A jump to an item that places nothing (its pattern is past the
    // table) at row 100: row 36 of the last block, which has 16 rows.
    PLMBuilder b = Song();
    b.patterns = {Pattern(20, 1), Pattern(10, 1)};
    b.patterns[0].Set(0, 0, Fx(0x0B, 2));
    b.orders = {{0, 0, 0}, {70, 0, 1}, {100, 0, 9}};
    add("break-past-short-block", b);
  }
  {
    PLMBuilder b = one(8);
    b.patterns[0].Set(1, 0, Fx(0x09, 0x1F));
    b.patterns[0].Set(2, 0, Fx(0x0A, 1)).Set(3, 0, Fx(0x09, 0x10));
    b.tempo = 250;
    add("tempo-slide-past-255", b);
  }
  return songs;
}

}  // namespace plmsongs
