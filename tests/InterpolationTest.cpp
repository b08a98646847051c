// The quality mixer one tick at a time: what linear and cubic interpolation
// read around a position, loops and sample ends, the fraction-keeping
// average, and stepping that stays the plain mixer's in every mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/Smoothing.h"
#include "tests/QualityRender.h"
#include "tests/RenderHarness.h"
#include "tests/TickMixer.h"

namespace {

using render::Sample;

RenderSettings Settings(Interpolation kind, bool precise = false) {
  RenderSettings s;
  s.interpolation = kind;
  s.precise = precise;
  return s;
}

std::vector<int16_t> Smoothed(std::vector<int16_t> words) {
  SmoothTick(words.data(), uint32_t(words.size()));
  return words;
}

std::vector<int8_t> Ramp(int length, int slope) {
  std::vector<int8_t> v(length);
  for (int i = 0; i < length; i++) v[i] = int8_t(i * slope);
  return v;
}

class Interpolating : public TickMixer {};

// A step of 1/4 from `start`: every word lies on the ramp, a quarter point
// apart. Cubic needs a point before the position, so it starts inside.
TEST_F(Interpolating, ARampGivesTheExactValuesBetweenItsPoints) {
  struct { Interpolation kind; bool precise; int slope; uint32_t start; } cases[] = {
      {Interpolation::kLinear, false, 4, 0},  // whole output steps: the plain average loses nothing
      {Interpolation::kLinear, true, 1, 0},   // quarter steps survive only the precise average
      {Interpolation::kCubic, false, 4, 4},
      {Interpolation::kCubic, true, 1, 4},
  };
  const uint32_t n = 64;
  for (const auto &c : cases) {
    Prepare(1, {Sample(Ramp(30, c.slope))}, n, 16, 1, Settings(c.kind, c.precise));
    Sound(0, 1, 64, n * 50 / 4);
    p.channels[0].position = c.start;
    std::vector<int16_t> expected(n);
    for (uint32_t i = 0; i < n; i++) expected[i] = int16_t((c.start * 4 + i) * c.slope * 64);
    EXPECT_EQ(Tick16(), Smoothed(expected)) << int(c.kind) << (c.precise ? " precise" : "");
  }
}

// At whole steps the interpolators land on sample points, so they sound
// exactly like the plain mixer, at both output widths (8-bit points are
// read here two to a word).
TEST_F(Interpolating, WholeStepsPassThroughTheSamplePoints) {
  std::vector<int8_t> data(400);
  for (size_t i = 0; i < data.size(); i++) data[i] = int8_t((i * 37 + i * i * 11) % 251 - 125);
  const uint32_t n = 100;
  for (uint8_t bits : {16, 8}) {
    for (uint32_t step : {1u, 2u, 3u}) {
      Prepare(3, {Sample(data)}, n, bits);
      Sound(0, 1, 64, step * n * 50);
      const std::vector<int16_t> plain = Tick16();
      for (Interpolation kind : {Interpolation::kLinear, Interpolation::kCubic}) {
        Prepare(3, {Sample(data)}, n, bits, 1, Settings(kind));
        Sound(0, 1, 64, step * n * 50);
        EXPECT_EQ(Tick16(), plain) << int(bits) << " bits, step " << step << ", interpolation " << int(kind);
      }
    }
  }
}

// Past the last point is silence: a flat sample fades to zero over its last
// step instead of stopping at full level.
TEST_F(Interpolating, PointsPastTheSampleEndAreSilence) {
  const uint32_t n = 40;
  Prepare(1, {Sample(std::vector<int8_t>(8, 64))}, n, 16, 1, Settings(Interpolation::kLinear, true));
  Sound(0, 1, 64, n * 50 / 4);
  std::vector<int16_t> expected(n, 0);
  for (uint32_t i = 0; i < 32; i++) expected[i] = int16_t(i < 28 ? 16384 : 16384 - 4096 * (i - 28));
  EXPECT_EQ(Tick16(), Smoothed(expected));
}

// A sine cycle looped between points 8 and 40 with loud junk on both sides:
// the words across every wrap change no faster than the sine allows, so
// the points read across the wrap are the loop's own.
TEST_F(Interpolating, ALoopWrapsToItsStartWithoutAClick) {
  std::vector<int8_t> data(48, -128);
  const std::vector<int8_t> cycle = quality::SineCycle(32, 100);
  std::copy(cycle.begin(), cycle.end(), data.begin() + 8);
  const uint32_t n = 882;
  const double step = 0.7;
  const double steepest = 100 * 256 * 2 * M_PI / 32 * step;
  for (Interpolation kind : {Interpolation::kLinear, Interpolation::kCubic}) {
    Prepare(1, {Sample(data, 64, 8, 40)}, n, 16, 1, Settings(kind, true));
    Sound(0, 1, 64, uint32_t(step * n * 50));
    p.channels[0].position = 8;
    const std::vector<int16_t> words = Tick16();
    int worst = 0;
    for (uint32_t i = 1; i < n; i++) worst = std::max(worst, std::abs(words[i] - words[i - 1]));
    EXPECT_LE(worst, steepest * 1.02) << "interpolation " << int(kind);
    EXPECT_GE(worst, steepest * 0.9) << "interpolation " << int(kind);  // the tone is there
  }
}

// Where one voice stands after `n` frames, stepped one frame at a time: the
// loop and end checks at every frame, the loop dropping the whole points of
// its overshoot unless `keepOvershoot`.
uint64_t SteppedPosition(const _QAVSample &s, uint64_t position, uint64_t step, uint32_t n, bool keepOvershoot) {
  for (uint32_t i = 0; i < n; i++) {
    uint64_t whole = position >> 16;
    if (s.loopEnd != 0 && whole >= s.loopEnd) {
      whole = keepOvershoot && s.loopEnd > s.loopStart ? s.loopStart + (whole - s.loopEnd) % (s.loopEnd - s.loopStart)
                                                        : s.loopStart;
      position = whole << 16 | (position & 0xFFFF);
    }
    if (whole >= s.length) break;
    position += step;
  }
  return position;
}

// Voices that loop, loop oddly, outrun their sample, play at volume 0 or
// end: nearest stepping is the plain mixer's in every mode, interpolation
// keeps each loop's overshoot.
TEST_F(Interpolating, LoopsKeepTheirOvershootOnlyWhenInterpolating) {
  const std::vector<_QAVSample> samples = {Sample(Ramp(120, 1), 64, 17, 101), Sample(Ramp(90, 1), 64, 60, 30),
                                           Sample(Ramp(70, 1), 64, 10, 300), Sample(Ramp(50, 1), 64, 5, 45),
                                           Sample(Ramp(40, 1))};
  const uint32_t frequencies[] = {1022646, 9000, 44100, 300000, 5000};
  const uint32_t n = 441, rate = n * 50;
  struct { Interpolation kind; bool precise; uint8_t outChannels; } cases[] = {
      {Interpolation::kNearest, false, 1}, {Interpolation::kNearest, true, 1}, {Interpolation::kNearest, false, 2},
      {Interpolation::kLinear, false, 1},  {Interpolation::kCubic, true, 2},
  };
  for (const auto &c : cases) {
    Prepare(5, samples, n, 16, c.outChannels, Settings(c.kind, c.precise));
    std::vector<uint64_t> expected(5);
    for (unsigned v = 0; v < 5; v++) Sound(v, uint8_t(v + 1), v == 3 ? 0 : 40, frequencies[v]);
    for (int tick = 0; tick < 4; tick++) {
      Tick16();
      for (unsigned v = 0; v < 5; v++) {
        const uint64_t step = uint64_t(frequencies[v] / rate) << 16 | ((uint64_t(frequencies[v] % rate) << 16) / rate);
        expected[v] = SteppedPosition(samples[v], expected[v], step, n, c.kind != Interpolation::kNearest);
        const ChannelState &ch = p.channels[v];
        EXPECT_EQ(uint64_t(ch.position) << 16 | ch.positionFrac, expected[v])
            << "interpolation " << int(c.kind) << ", voice " << v << ", tick " << tick;
      }
    }
  }
}

class Precise : public TickMixer {};

// At volume 1 the plain average keeps a handful of levels of a sine (each
// a multiple of 256 before the smoothing); the precise one keeps its shape.
TEST_F(Precise, AQuietSongKeepsMoreThanEightBits) {
  const uint32_t n = 200;
  std::vector<int8_t> wave = quality::SineCycle(64, 127);
  auto levels = [&](bool precise) {
    Prepare(2, {Sample(wave, 64, 0, 64)}, n, 16, 1, Settings(Interpolation::kNearest, precise));
    Sound(0, 1, 1, n * 50 / 3);
    std::vector<int16_t> words = Tick16();
    std::sort(words.begin(), words.end());
    return size_t(std::unique(words.begin(), words.end()) - words.begin());
  };
  EXPECT_LE(levels(false), 16u);
  EXPECT_GE(levels(true), 60u);
}

// At full level, where the plain average divides exactly, the precise one
// gives the same words, within one step of the smoothing's truncation.
TEST_F(Precise, AFullScaleSongMatchesThePlainRender) {
  const uint32_t n = 300;
  std::vector<int8_t> wave = quality::SineCycle(50, 127);
  for (unsigned channels : {1u, 4u}) {
    std::vector<int16_t> renders[2];
    for (bool precise : {false, true}) {
      Prepare(channels, {Sample(wave, 64, 0, 50)}, n, 16, 1, Settings(Interpolation::kNearest, precise));
      for (unsigned c = 0; c < channels; c++) Sound(c, 1, 64, n * 50 / 2);
      renders[precise] = Tick16();
    }
    ASSERT_EQ(renders[0].size(), renders[1].size());
    for (size_t i = 0; i < renders[0].size(); i++)
      EXPECT_LE(std::abs(renders[0][i] - renders[1][i]), 1) << channels << " channels, word " << i;
    EXPECT_GT(*std::max_element(renders[1].begin(), renders[1].end()), 32000);
  }
}

}  // namespace
