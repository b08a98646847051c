// The fast mixer against the plain one (tests/ReferenceMixer.h) on random
// ticks: random samples (short, one-shot, looped, loop start past the loop
// end, loop end past the sample end, data shorter than the length), random
// channel states, channel counts from 1 to 32 and tick lengths from 1 to
// 3675 samples. Every written byte, every channel field the mixer writes
// and the clip field must agree.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "engine/QAV.h"
#include "tests/ReferenceMixer.h"
#include "tests/builders/SongGenerator.h"

namespace {

_QAVSample RandomSample(songgen::Lcg &rng) {
  _QAVSample s;
  const uint32_t kinds = rng.Below(10);
  s.length = kinds == 0 ? rng.Below(4) : 1 + rng.Below(kinds < 5 ? 200 : 6000);
  s.data.resize(kinds == 9 ? rng.Below(s.length + 1) : s.length);
  if (rng.Below(2))
    for (int8_t &v : s.data) v = int8_t(rng.Next());  // noise: the sign changes often
  else
    s.data = songgen::Waveform(uint32_t(s.data.size()), 4 + rng.Below(200), rng);
  switch (rng.Below(5)) {
    case 0: break;  // one-shot
    case 1: s.loopStart = rng.Below(s.length + 1), s.loopEnd = s.loopStart + 1 + rng.Below(s.length + 1); break;
    case 2: s.loopStart = rng.Below(s.length + 1), s.loopEnd = rng.Below(s.loopStart + 1) + 1; break;
    default: s.loopStart = rng.Below(s.length / 2 + 1), s.loopEnd = s.loopStart + 1 + rng.Below(s.length - s.loopStart); break;
  }
  return s;
}

ChannelState RandomChannel(songgen::Lcg &rng, unsigned numSamples) {
  ChannelState ch;
  ch.sample = uint8_t(rng.Below(8) == 0 ? 0 : 1 + rng.Below(numSamples + 1));  // now and then past the last
  ch.volume = uint8_t(rng.Below(3) == 0 ? rng.Below(256) : rng.Below(65));
  switch (rng.Below(4)) {
    case 0: ch.frequency = rng.Below(30000); break;
    case 1: ch.frequency = rng.Below(200000); break;
    case 2: ch.frequency = rng.Below(1100000); break;
    default: ch.frequency = rng.Next() << 8 | rng.Below(256); break;  // any 32-bit value
  }
  ch.position = rng.Below(4) == 0 ? rng.Next() % 7000 : rng.Below(300);
  ch.positionFrac = uint16_t(rng.Next());
  return ch;
}

// Mixes one tick through the real mixer and returns what it wrote.
std::vector<uint8_t> RealTick(ModulePlayer &p, FILE *out) {
  const long before = std::ftell(out);
  p.MixChannels();
  std::fflush(out);
  const long after = std::ftell(out);
  std::vector<uint8_t> bytes(size_t(after - before));
  std::fseek(out, before, SEEK_SET);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fseek(out, 0, SEEK_END);
  return bytes;
}

TEST(MixerDifferential, RandomTicksMatchThePlainMixer) {
  songgen::Lcg rng(20261222);
  FILE *out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  for (int trial = 0; trial < 2000; trial++) {
    auto real = std::make_unique<ModulePlayer>();
    const uint32_t tickRate = 12 + rng.Below(91);
    const uint32_t mixRate = rng.Below(6) == 0 ? tickRate * (1 + rng.Below(6)) : 44100;
    real->Init(mixRate, rng.Below(4) == 0 ? 8 : 16, 1);
    real->tickRate = tickRate;
    const unsigned numChannels = 1 + rng.Below(32);
    real->song.numChannels = uint8_t(numChannels);
    const unsigned numSamples = 1 + rng.Below(6);
    for (unsigned s = 0; s < numSamples; s++) real->transfer.samples.push_back(RandomSample(rng));
    real->song.numSamples = uint8_t(numSamples);
    for (unsigned c = 0; c < numChannels; c++) real->channels.push_back(RandomChannel(rng, numSamples));
    real->ResizeTickBuffers();
    real->outFile = out;
    auto plain = std::make_unique<ModulePlayer>(*real);

    for (int tick = 0; tick < 3; tick++) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " tick " << tick << ", "
                                        << numChannels << " channels, rate " << mixRate << "/"
                                        << tickRate << ", " << int(real->bits) << " bits");
      ASSERT_EQ(RealTick(*real, out), reference::MixTick(*plain));
      ASSERT_EQ(real->clipValue, plain->clipValue);
      for (unsigned c = 0; c < numChannels; c++) {
        const ChannelState &a = real->channels[c], &b = plain->channels[c];
        ASSERT_EQ(a.sample, b.sample) << "channel " << c;
        ASSERT_EQ(a.position, b.position) << "channel " << c;
        ASSERT_EQ(a.positionFrac, b.positionFrac) << "channel " << c;
        ASSERT_EQ(a.stepInt, b.stepInt) << "channel " << c;
        ASSERT_EQ(a.stepFrac, b.stepFrac) << "channel " << c;
      }
    }
    real->outFile = nullptr;
  }
  std::fclose(out);
}

}  // namespace
