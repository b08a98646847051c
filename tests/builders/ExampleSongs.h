// Small whole modules, one set per format, that touch most of what a format
// can say: several samples with and without loops, notes across the range,
// and the effects that steer the sequencer. The fuzz targets start from
// them and the truncation sweep cuts them up, so a format whose builder
// exists joins both with one line in ExampleSongsByFormat().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/builders/MTMBuilder.h"
#include "tests/builders/ModBuilder.h"
#include "tests/builders/Module669Builder.h"
#include "tests/builders/PLMBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tests/builders/XMBuilder.h"

namespace examplesongs {

using Bytes = std::vector<uint8_t>;

// Short waveforms, so the files stay small.
inline std::vector<uint8_t> Saw(size_t length) {
  std::vector<uint8_t> points(length);
  for (size_t i = 0; i < length; i++) points[i] = uint8_t(i * 256 / length);
  return points;
}
inline std::vector<uint8_t> Square(size_t length) {
  std::vector<uint8_t> points(length);
  for (size_t i = 0; i < length; i++) points[i] = i < length / 2 ? 0x40 : 0xC0;
  return points;
}

// Two patterns of Protracker effects over the given layout; pattern 1 jumps
// back and breaks, so the order list is walked out of sequence.
inline Bytes ModSong(const std::string &signature, unsigned channels, bool fifteenSamples) {
  using modbuilder::ModBuilder;
  ModBuilder mod;
  if (fifteenSamples)
    mod.FifteenSamples();
  else
    mod.Signature(signature, channels);
  mod.Title("example").Orders({0, 1, 0, 2});
  mod.Sample(1).Data(Saw(64)).Loop(0, 32);
  mod.Sample(2).Data(Square(32));
  mod.Sample(3).Data(Saw(16)).Loop(4, 4);
  mod.Sample(3).finetune = 7;
  mod.Sample(3).volume = 48;
  const struct {
    unsigned row, channel, period, sample, effect, param;
  } cells[] = {
      {0, 0, 428, 1, 0xF, 0x03},  {0, 1, 214, 2, 0x0, 0x37},  {0, 2, 856, 3, 0xC, 0x20},
      {0, 3, 320, 1, 0x9, 0x01},  {1, 0, 0, 0, 0x1, 0x04},    {1, 1, 0, 0, 0x2, 0x03},
      {1, 2, 404, 0, 0x3, 0x08},  {1, 3, 0, 0, 0xA, 0x0F},    {2, 0, 0, 0, 0x4, 0x46},
      {2, 1, 428, 2, 0x5, 0x20},  {2, 2, 0, 0, 0x6, 0x02},    {2, 3, 0, 0, 0x7, 0x34},
      {3, 0, 113, 1, 0xE, 0x93},  {3, 1, 0, 0, 0xE, 0xC2},    {3, 2, 453, 3, 0xE, 0xD2},
      {3, 3, 0, 0, 0xE, 0x1F},    {4, 0, 0, 0, 0xE, 0x2F},    {4, 1, 0, 0, 0xE, 0xA4},
      {4, 2, 0, 0, 0xE, 0xB4},    {4, 3, 0, 0, 0xF, 0x7D},    {5, 0, 1712, 2, 0xA, 0xF0},
      {5, 1, 0, 0, 0xE, 0x60},    {5, 2, 0, 0, 0xE, 0x61},    {5, 3, 0, 0, 0x8, 0x80},
  };
  for (const auto &c : cells) mod.Cell(0, c.row, c.channel, c.period, c.sample, c.effect, c.param);
  for (unsigned channel = 4; channel < channels && !fifteenSamples; channel++)
    mod.Cell(0, 6, channel, 254, 1, 0x0, 0x47);
  mod.Cell(1, 0, 0, 339, 2, 0xF, 0x02);
  mod.Cell(1, 2, 1, 0, 0, 0xB, 0x03);  // jump to the last order
  mod.Cell(2, 1, 0, 285, 1, 0xD, 0x10);  // break into row 10 of the next order
  mod.Cell(2, 2, 3, 0, 0, 0xD, 0x00);
  return mod.Build();
}

inline std::vector<Bytes> ModSongs() {
  return {ModSong("M.K.", 4, false), ModSong("", 4, true), ModSong("8CHN", 8, false),
          ModSong("6CHN", 6, false)};
}

// The S3M commands the player knows, on four channels with a dropped one
// between them, over an order list with a skip marker and an end marker.
inline Bytes S3MSong(bool sampleFlags) {
  using Event = S3MBuilder::Event;
  S3MBuilder s3m;
  s3m.name = "example";
  s3m.speed = 4;
  s3m.tempo = 150;
  s3m.channels = S3MBuilder::MakeChannels(5);
  s3m.channels[2] = 0xFF;
  s3m.orders = {0, 254, 1, 0, 255, 1};
  S3MBuilder::Instrument looped;
  looped.name = "saw";
  looped.data = Saw(64);
  looped.flags = 1;
  looped.loopBegin = 8;
  looped.loopEnd = 64;
  S3MBuilder::Instrument plain;
  plain.name = "square";
  plain.data = Square(48);
  plain.volume = 40;
  plain.c4Speed = 22050;
  if (sampleFlags) plain.flags = 4 | 2;  // 16-bit stereo: four bytes a point
  s3m.instruments = {looped, plain};

  S3MBuilder::Pattern effects;
  effects.rows.resize(12);
  const auto on = [](uint8_t channel) { return Event(channel); };
  effects.rows[0] = {on(0).Note(0x40, 1).Command(1, 3), on(1).Note(0x52, 2).Volume(32),
                     on(3).Note(0x34, 1).Command(20, 0x60)};
  effects.rows[1] = {on(0).Command(4, 0x0F), on(1).Command(5, 0x08), on(3).Command(6, 0xF2)};
  effects.rows[2] = {on(0).Note(0x45, 0).Command(7, 0x10), on(1).Command(8, 0x44),
                     on(4).Note(0x30, 2).Command(10, 0x37)};
  effects.rows[3] = {on(0).Command(11, 0x20), on(1).Command(12, 0x02), on(3).Command(15, 0x01)};
  effects.rows[4] = {on(0).Command(17, 0x13), on(1).Command(18, 0x24), on(3).Command(9, 0x31)};
  effects.rows[5] = {on(0).Command(19, 0xD2).Note(0x47, 1), on(1).Command(19, 0x83),
                     on(4).Note(254, 0)};
  effects.rows[6] = {on(0).Command(4, 0xF1), on(1).Command(5, 0xF2), on(3).Command(6, 0xE3)};
  effects.rows[7] = {on(0).Command(14, 0), on(1).Command(21, 0x11), on(3).Command(26, 0x80)};
  effects.rows[11] = {on(0).Command(3, 0x05)};
  S3MBuilder::Pattern jumps;
  jumps.rows.resize(3);
  jumps.rows[0] = {on(1).Note(0x9B, 2).Volume(64).Command(1, 8)};
  jumps.rows[2] = {on(0).Command(2, 3)};
  s3m.patterns = {effects, jumps};
  return s3m.Build().bytes;
}

inline std::vector<Bytes> S3MSongs() { return {S3MSong(false), S3MSong(true)}; }

// Several overlapping entries, channel offsets past the grid, pattern rows
// across 64-row words, a pattern without data, patterns of no rows and of no
// channels, a pattern number past the table, an entry repeated, and a looped
// sample beside a plain one.
inline Bytes PLMSong() {
  using Pattern = PLMBuilder::Pattern;
  PLMBuilder plm;
  plm.name = "rich";
  plm.channels = 6;
  plm.patterns = {Pattern(3, 2), Pattern(70, 3), Pattern(2, 4), Pattern(1, 1),
                  Pattern(5, 1), Pattern(0, 3),  Pattern(7, 0)};
  for (uint8_t r = 0; r < 3; r++) plm.patterns[0].Set(r, 1, {uint8_t(0x30 + r), 1, 0xFF, 0x0A, r});
  for (uint8_t r = 0; r < 70; r++)
    plm.patterns[1].Set(r, r % 3, {0x52, 2, uint8_t(r % 65), uint8_t(r % 2 ? 0x0D : 0x04), r});
  plm.patterns[2].Set(1, 3, {0x00, 0, 12, 0x0F, 0x07});
  plm.patterns[3].stored = false;
  for (uint8_t r = 0; r < 5; r++) plm.patterns[4].Set(r, 0, {0x61, 1, 0xFF, 0x00, 0x00});
  plm.orders = {{0, 0, 1},  {60, 4, 1}, {1, 1, 0}, {1, 1, 0}, {2, 3, 2}, {8, 0, 3},
                {9, 0, 9},  {66, 5, 4}, {0, 0, 1}, {3, 2, 0}, {5, 0, 5}, {70, 0, 6}};
  PLMBuilder::Sample looped;
  looped.name = "loop";
  looped.data = {0x80, 0xA0, 0xC0, 0xE0, 0xFF, 0xE0, 0xC0, 0xA0};
  looped.loopStart = 2;
  looped.loopEnd = 8;
  PLMBuilder::Sample plain;
  plain.name = "once";
  plain.data.assign(40, 0x90);
  plm.samples = {looped, plain};
  return plm.Build().bytes;
}

inline std::vector<Bytes> PLMSongs() { return {PLMSong()}; }
// Notes across the 669 range on all eight channels, volume-only and empty
// cells, commands that are printed but not played, and an order list with
// entries behind its end marker.
inline Bytes Song669() {
  using B = Module669Builder;
  B b;
  b.message = "example";
  b.SetOrders({0, 1, 0, 255, 1});
  b.samples = {{"saw", Saw(64)}, {"square", Square(32)}, {"empty", {}}};
  b.patterns.resize(2);
  for (unsigned channel = 0; channel < B::kChannels; channel++)
    b.patterns[0].At(channel, channel) = B::Note(channel * 9, channel % 2 + 1, 15 - channel, uint8_t(channel * 0x11));
  b.patterns[0].At(8, 0) = B::VolumeOnly(4, 0x30);
  b.patterns[0].At(9, 1) = B::Note(63, 64, 0);  // the highest note, a sample past the last
  b.patterns[1].At(0, 7) = B::Note(24, 2, 10, 0x52);
  b.patterns[1].At(63, 3) = B::Note(0, 1, 1);
  return b.Build().bytes;
}

// Tracks shared between channels and patterns, an empty track, a track
// number past the stored ones, the effect digits the player knows, a
// comment, and samples with and without loops and finetune.
inline Bytes MTMSong(uint8_t channels) {
  MTMBuilder b;
  b.name = "example";
  b.channels = channels;
  b.lastOrder = 3;
  b.orders[0] = 0;
  b.orders[1] = 1;
  b.orders[2] = 0;
  b.orders[3] = 2;
  b.tracks.resize(3);
  const struct {
    unsigned track, row, pitch, sample, effect, data;
  } cells[] = {
      {0, 0, 24, 1, 0xF, 0x03}, {0, 1, 0, 0, 0x1, 0x04}, {0, 2, 30, 2, 0x3, 0x08},
      {0, 3, 0, 0, 0xA, 0x35},  {0, 4, 0, 0, 0x4, 0x46}, {0, 5, 36, 3, 0x9, 0x01},
      {1, 0, 12, 2, 0xC, 0x20}, {1, 1, 0, 0, 0xE, 0xD2}, {1, 2, 63, 1, 0x6, 0x02},
      {1, 3, 0, 0, 0xB, 0x02},  {2, 0, 1, 3, 0x0, 0x37}, {2, 1, 0, 0, 0xD, 0x10},
  };
  for (const auto &c : cells) b.tracks[c.track][c.row] = MTMBuilder::Cell(c.pitch, c.sample, c.effect, c.data);
  b.patterns = {{1, 2, 0, 3}, {2, 2, 1, 9}, {3, 1}};
  b.comment = {'e', 'x', 'a', 'm', 'p', 'l', 'e'};
  b.samples = {{"saw", Saw(64)}, {"square", Square(32)}, {"tuned", Saw(16)}};
  b.samples[0].loopEnd = 64;
  b.samples[2].loopStart = 4;
  b.samples[2].loopEnd = 12;
  b.samples[2].finetune = 7;
  b.samples[2].volume = 48;
  return b.Build().bytes;
}

inline std::vector<Bytes> Songs669() { return {Song669()}; }
inline std::vector<Bytes> MTMSongs() { return {MTMSong(4), MTMSong(33)}; }
// XM patterns of packed bytes, then instruments with
// three samples, none and one, and an order table whose highest entry lies
// past the song length.
inline Bytes XMSong() {
  XMBuilder xm;
  xm.name = "example";
  xm.channels = 4;
  xm.songLength = 3;
  xm.orders[0] = 0;
  xm.orders[1] = 1;
  xm.orders[2] = 0;
  xm.orders[40] = 7;
  xm.patterns = {XMBuilder::Pattern{64, {0x83, 0x31, 0x01, 0x80, 0x98, 0x0C, 0x40}, {}},
                 XMBuilder::Pattern{16, {}, {}}};
  XMBuilder::Instrument three;
  three.name = "three";
  for (size_t n = 0; n < 96; n++) three.noteSamples[n] = uint8_t(n / 32);
  three.samples = {XMBuilder::Sample{"saw", Saw(64), {}}, XMBuilder::Sample{"empty", {}, {}},
                   XMBuilder::Sample{"square", Square(48), {}}};
  XMBuilder::Instrument none;
  none.name = "none";
  XMBuilder::Instrument one;
  one.name = "one";
  one.samples = {XMBuilder::Sample{"short", Saw(16), {}}};
  xm.instruments = {three, none, one};
  return xm.Build().bytes;
}

// An XM for FastTracker 2's instruments: a 16-bit ping-pong sample under
// volume and panning envelopes with sustain and loop points, fade-out and
// a sweeping auto-vibrato, beside an 8-bit forward loop with a plain
// envelope and a sample in ModPlug's 4-bit ADPCM; notes are keyed off by
// note 97, by Kxx and by K00, and Lxx moves an envelope, at speed 3 over
// two patterns.
inline Bytes XMInstrumentSong() {
  XMBuilder xm;
  xm.name = "instruments";
  xm.channels = 2;
  xm.songLength = 2;
  xm.orders[1] = 1;
  struct Cell {
    uint8_t row, channel, note, instrument, volume, effect, param;
  };
  const auto pattern = [](uint16_t rows, std::vector<Cell> cells) {
    XMBuilder::Pattern p;
    p.rows = rows;
    std::vector<uint8_t> grid(size_t(rows) * 2 * 5, 0);
    for (const Cell &c : cells) {
      const size_t at = (size_t(c.row) * 2 + c.channel) * 5;
      grid[at] = c.note;
      grid[at + 1] = c.instrument;
      grid[at + 2] = c.volume;
      grid[at + 3] = c.effect;
      grid[at + 4] = c.param;
    }
    p.packed = grid;
    return p;
  };
  constexpr uint8_t kKeyOff = 97, C4 = 49;
  xm.patterns = {
      pattern(16, {{0, 0, C4, 1, 0, 0, 0},
                   {0, 1, C4 + 12, 2, 0x30, 0, 0},
                   {2, 0, 0, 0, 0, 0x14, 2},  // Kxx: key-off on tick 2
                   {3, 1, 0, 0, 0xC8, 0x15, 3},  // Lxx
                   {4, 0, C4 + 2, 1, 0, 0, 0},
                   {4, 1, kKeyOff, 0, 0x85, 0, 0},
                   {6, 0, kKeyOff, 0, 0, 0, 0},
                   {6, 1, C4 + 4, 2, 0, 0x04, 0x24},
                   {8, 1, 0, 0, 0, 0x14, 0},  // K00
                   {10, 0, C4 - 12, 1, 0xF8, 0, 0},
                   {12, 0, 0, 0, 0, 0x15, 0x06},
                   {14, 0, kKeyOff, 1, 0, 0, 0}}),
      pattern(8, {{0, 0, C4 + 7, 1, 0xD4, 0, 0x37},
                  {0, 1, C4, 2, 0, 0x04, 0x48},
                  {4, 0, kKeyOff, 0, 0, 0x0E, 0xD1},
                  {5, 1, kKeyOff, 0, 0, 0, 0},
                  {6, 1, C4, 3, 0, 0, 0}}),
  };
  XMBuilder::Instrument enveloped;
  enveloped.name = "enveloped";
  std::vector<uint8_t> wide;  // 64 points of a 16-bit saw, as deltas
  for (int i = 0; i < 64; i++) {
    const uint16_t delta = i == 0 ? uint16_t(0x8000) : uint16_t(0x0400);
    wide.insert(wide.end(), {uint8_t(delta), uint8_t(delta >> 8)});
  }
  XMBuilder::Sample pingPong{"ping-pong", wide, {}};
  pingPong.type = 0x10 | 2;
  pingPong.loopStart = 32;   // point 16
  pingPong.loopLength = 64;  // 32 points
  pingPong.finetune = -16;
  enveloped.samples = {pingPong};
  enveloped.volume = {{{{0, 64}}, {{4, 32}}, {{8, 48}}, {{16, 8}}}, 1, 1, 2, 1 | 2 | 4};
  enveloped.panning = {{{{0, 0}}, {{6, 64}}, {{12, 32}}}, 1, 0, 1, 1 | 2 | 4};
  enveloped.fadeout = 0x400;
  enveloped.vibratoType = 1;
  enveloped.vibratoSweep = 4;
  enveloped.vibratoDepth = 8;
  enveloped.vibratoRate = 16;
  XMBuilder::Instrument plain;
  plain.name = "plain";
  XMBuilder::Sample forward{"forward", Saw(32), {}};
  forward.type = 1;
  forward.loopStart = 8;
  forward.loopLength = 16;
  forward.relativeNote = -12;
  plain.samples = {forward};
  plain.volume = {{{{0, 64}}, {{10, 0}}}, 0, 0, 0, 1};
  plain.fadeout = 0x100;
  plain.vibratoType = 2;
  plain.vibratoDepth = 4;
  plain.vibratoRate = 8;
  XMBuilder::Instrument packed;
  packed.name = "adpcm";
  std::vector<uint8_t> steps;  // ModPlug's ADPCM: 16 steps, then two points a byte
  for (int n = 0; n < 16; n++) steps.push_back(uint8_t(n < 8 ? n * 3 : (n - 16) * 3));
  for (int n = 0; n < 24; n++) steps.push_back(n < 12 ? 0x33 : 0xDD);
  XMBuilder::Sample adpcm{"adpcm", steps, 48u};
  adpcm.reserved = 0xAD;
  adpcm.type = 1;
  adpcm.loopLength = 48;
  packed.samples = {adpcm};
  xm.instruments = {enveloped, plain, packed};
  Bytes bytes = xm.Build().bytes;
  bytes[76] = 3;  // speed
  return bytes;
}

// An XM whose instruments' headers stop short of the whole 263 bytes, as
// some writers store them: after the sample header size (33), inside the
// keymap (100) and before the vibrato (235); each instrument's note plays.
inline Bytes XMShortHeaderSong() {
  XMBuilder xm;
  xm.name = "short headers";
  xm.channels = 3;
  xm.songLength = 1;
  XMBuilder::Pattern p;
  p.rows = 8;
  for (uint8_t row = 0; row < 8; row++)
    for (uint8_t channel = 0; channel < 3; channel++)
      p.packed.insert(p.packed.end(), {row == 0 ? uint8_t(49 + 12 * channel) : uint8_t(0),
                                       row == 0 ? uint8_t(channel + 1) : uint8_t(0), 0, 0, 0});
  xm.patterns = {p};
  for (const uint32_t size : {33u, 100u, 235u}) {
    XMBuilder::Instrument ins;
    ins.name = "header of " + std::to_string(size);
    ins.headerSize = size;
    ins.fadeout = 0x200;
    ins.vibratoDepth = 8;
    ins.volume = {{{{0, 64}}, {{8, 16}}}, 0, 0, 0, 1};
    XMBuilder::Sample saw{"saw", Saw(64), {}};
    saw.type = 1;
    saw.loopLength = 64;
    ins.samples = {saw};
    xm.instruments.push_back(ins);
  }
  return xm.Build().bytes;
}

inline std::vector<Bytes> XMSongs() { return {XMSong(), XMInstrumentSong(), XMShortHeaderSong()}; }

struct FormatSongs {
  const char *format;  // the extension that selects the loader
  std::vector<Bytes> (*songs)();
};

// One line per format with a builder; the first song of each is the one
// the truncation sweep cuts.
inline std::vector<FormatSongs> ExampleSongsByFormat() {
  return {
      {"MOD", ModSongs},
      {"S3M", S3MSongs},
      {"669", Songs669},
      {"MTM", MTMSongs},
      {"XM", XMSongs},
      {"PLM", PLMSongs},
  };
}

}  // namespace examplesongs
