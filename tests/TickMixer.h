// A player that mixes single ticks into a temporary file, its channels set
// up by hand, so a test controls every position and step.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/builders/LittleEndian.h"

// A player set up to mix ticks of `samplesPerTick` samples into a temporary file.
class TickMixer : public ::testing::Test {
 protected:
  void SetUp() override { out_ = std::tmpfile(); }
  void TearDown() override { std::fclose(out_); }

  void Prepare(unsigned channels, std::vector<_QAVSample> samples, uint32_t samplesPerTick,
               uint8_t bits = 16, uint8_t outChannels = 1, const RenderSettings &settings = {}) {
    p.Init(samplesPerTick * 50, bits, outChannels);  // 50 ticks per second
    p.render = settings;
    p.tickRate = 50;
    p.song.numChannels = uint8_t(channels);
    p.song.numSamples = uint8_t(samples.size());
    p.transfer.samples = std::move(samples);
    p.channels.assign(channels, ChannelState{});
    p.ResizeTickBuffers();
    p.outFile = out_;
  }
  // Sounds `sample` on channel `c` at `step` output samples per sample point.
  void Sound(unsigned c, uint8_t sample, uint8_t volume, uint32_t frequency) {
    p.channels[c].sample = sample;
    p.channels[c].volume = volume;
    p.channels[c].frequency = frequency;
  }
  // Mixes one tick and returns the words it wrote.
  std::vector<int16_t> Tick16() {
    long before = std::ftell(out_);
    p.MixChannels();
    std::fflush(out_);
    long after = std::ftell(out_);
    return WordsAt(before, size_t(after - before) / 2);
  }
  // `count` words of the output from byte `from` on, read as the output is
  // written: little-endian.
  std::vector<int16_t> WordsAt(long from, size_t count) {
    std::fflush(out_);
    std::string bytes(2 * count, '\0');
    std::fseek(out_, from, SEEK_SET);
    EXPECT_EQ(std::fread(&bytes[0], 1, bytes.size(), out_), bytes.size());
    std::fseek(out_, 0, SEEK_END);
    return WordsLE16(bytes);
  }

  ModulePlayer p;
  FILE *out_ = nullptr;
};
