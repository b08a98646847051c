// Generates whole songs straight into a player's song model from a seed and
// a few shape parameters: how many channels, which sample kinds, which
// effect codes, how loud and how high. The same shape and seed always give
// the same song, on every build, so renders of them can be pinned.
//
//   songgen::SongShape shape;
//   shape.channels = 8;
//   shape.effects = songgen::AllEffectCodes();
//   player.Init(44100, 16, 1);
//   songgen::Compose(shape, player);
#pragma once

#include <cstdint>
#include <vector>

#include "engine/QAV.h"

namespace songgen {

// A fixed linear congruential generator: the standard library's
// distributions may differ between implementations.
struct Lcg {
  uint32_t state;
  explicit Lcg(uint32_t seed) : state(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

// One cycle-based waveform of `length` points: a detuned saw with a square
// mixed in, so neighbouring points differ and the smoothing has work to do.
inline std::vector<int8_t> Waveform(uint32_t length, uint32_t period, Lcg &rng) {
  std::vector<int8_t> data(length);
  const int noise = int(rng.Below(16));
  for (uint32_t i = 0; i < length; i++) {
    int saw = int((i % period) * 255 / period) - 128;
    int square = (i % (period * 2)) < period ? 40 : -40;
    int v = (saw * 3 + square) / 4 + int(rng.Below(uint32_t(noise) + 1)) - noise / 2;
    data[i] = int8_t(v < -128 ? -128 : v > 127 ? 127 : v);
  }
  return data;
}

enum class Samples { kLooped, kOneShot, kBoth };

struct SongShape {
  unsigned channels = 4;
  unsigned orders = 4;  // one pattern per order
  uint16_t rows = 64;
  uint8_t speed = 6;
  uint8_t tempo = 125;
  Samples samples = Samples::kBoth;
  // Also add the awkward samples: too short to sound, a loop start past its
  // loop end, a loop end past the sample's end.
  bool awkwardSamples = false;
  std::vector<uint8_t> effects;  // codes scattered over the cells, random data
  unsigned effectPercent = 30;
  unsigned notePercent = 35;     // cells that start a note
  unsigned maxVolume = 64;       // volume column 0..maxVolume (255: none)
  uint16_t lowestNote = 37, highestNote = 84;
  uint32_t c4Speed = 8363;
  uint32_t seed = 1;
};

// Every internal effect code the cells can carry, and the empty one.
inline std::vector<uint8_t> AllEffectCodes() {
  std::vector<uint8_t> codes;
  for (uint8_t code = 0; code <= kS3MRetrig; code++) codes.push_back(code);
  codes.push_back(kNoEffect);
  return codes;
}

inline std::vector<_QAVSample> MakeSamples(const SongShape &shape, Lcg &rng) {
  std::vector<_QAVSample> samples;
  auto add = [&](uint32_t length, uint32_t loopStart, uint32_t loopEnd) {
    _QAVSample s;
    s.length = length;
    s.data = Waveform(length, 8 + rng.Below(60), rng);
    s.volume = uint8_t(32 + rng.Below(33));
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    s.c4Speed = shape.c4Speed + rng.Below(shape.c4Speed / 8 + 1);
    samples.push_back(s);
  };
  for (int i = 0; i < 4; i++) {
    if (shape.samples != Samples::kOneShot) {
      uint32_t length = 1000 + rng.Below(7000);
      uint32_t loopStart = rng.Below(length / 2);
      add(length, loopStart, loopStart + 16 + rng.Below(length - loopStart - 16));
    }
    if (shape.samples != Samples::kLooped) add(300 + rng.Below(6000), 0, 0);
  }
  if (shape.awkwardSamples) {
    add(2, 0, 0);
    add(600, 400, 200);
    add(500, 100, 900);
  }
  return samples;
}

// Fills the player's song with a generated one; the player has had Init.
inline void Compose(const SongShape &shape, ModulePlayer &player) {
  Lcg rng(shape.seed);
  _QAVSong &song = player.song;
  song.numChannels = uint8_t(shape.channels);
  song.initialSpeed = shape.speed;
  song.initialTempo = shape.tempo;
  player.transfer.samples = MakeSamples(shape, rng);
  song.numSamples = uint8_t(player.transfer.samples.size());
  player.transfer.patterns.clear();
  const unsigned noteSpan = shape.highestNote - shape.lowestNote + 1u;
  for (unsigned p = 0; p < shape.orders; p++) {
    _QAVPattern pattern = MakeEmptyPattern(shape.channels, shape.rows);
    for (_QAVTrack &track : pattern.tracks)
      for (_QAVNote &cell : track.notes) {
        if (rng.Below(100) < shape.notePercent) {
          cell.note = uint16_t(shape.lowestNote + rng.Below(noteSpan));
          cell.sample = uint8_t(1 + rng.Below(song.numSamples));
          if (rng.Below(4) == 0) cell.volume = uint8_t(rng.Below(shape.maxVolume + 1));
        }
        if (!shape.effects.empty() && rng.Below(100) < shape.effectPercent) {
          cell.effect = shape.effects[rng.Below(uint32_t(shape.effects.size()))];
          cell.data = uint8_t(rng.Next());
          // Breaks are kept rare and mostly inside the next pattern, so the
          // song still plays most of its rows.
          if (cell.effect == kPatternBreak && rng.Below(8) != 0) cell.effect = kNoEffect;
          if (cell.effect == kPatternBreak) cell.data = uint8_t(rng.Below(shape.rows + 8u));
        }
      }
    player.transfer.patterns.push_back(pattern);
    song.orders[p] = uint8_t(p);
  }
  song.numPatterns = uint8_t(shape.orders);
  song.numOrders = uint8_t(shape.orders);
  player.loadOutcome = LoadOutcome::kConverted;
}

}  // namespace songgen
