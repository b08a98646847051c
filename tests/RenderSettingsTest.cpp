// Output settings: how the sample rate carries the song's length and its
// notes' pitch.
#include <gtest/gtest.h>

#include "engine/PitchTables.h"
#include "tests/QualityRender.h"

namespace {

// Rising zero crossings of the whole render: the tone's frequency in Hz.
double MeasuredFrequency(const std::vector<int16_t> &pcm, uint32_t rate) {
  double first = -1, last = -1;
  unsigned crossings = 0;
  for (size_t i = 1; i < pcm.size(); i++) {
    if (pcm[i - 1] < 0 && pcm[i] >= 0) {
      const double at = double(i - 1) + double(-pcm[i - 1]) / double(pcm[i] - pcm[i - 1]);
      if (first < 0) first = at;
      last = at;
      crossings++;
    }
  }
  return crossings > 1 ? (crossings - 1) * double(rate) / (last - first) : 0;
}

// One channel playing a looped 32-point sine cycle at C-4 for one pattern:
// 64 rows of 6 ticks at 50 ticks per second, 7.68 seconds.
void ToneSong(ModulePlayer &p) {
  p.song.numChannels = 1;
  p.song.numSamples = 1;
  p.song.initialSpeed = 6;
  p.song.initialTempo = 125;
  _QAVSample s;
  s.data = quality::SineCycle(32, 100);
  s.length = 32;
  s.loopStart = 0;
  s.loopEnd = 32;
  s.volume = 64;
  s.c4Speed = 8363;
  p.transfer.samples = {s};
  p.transfer.patterns = {MakeEmptyPattern(1, 64)};
  p.transfer.patterns[0].tracks[0].notes[0] = _QAVNote{49, 1, kNoVolume, kNoEffect, 0};
  p.song.numPatterns = 1;
  p.song.numOrders = 1;
  p.song.orders[0] = 0;
  p.loadOutcome = LoadOutcome::kConverted;
}

TEST(RenderSettings, EveryRateKeepsTheSongsLengthAndItsPitch) {
  const double tone = PeriodToFrequency(PeriodTable[48], 8363) / 32.0;
  const double seconds = 64 * 6 / 50.0;
  for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u, 192000u}) {
    for (Interpolation kind : {Interpolation::kNearest, Interpolation::kCubic}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, interpolation " + std::to_string(int(kind)));
      quality::Output output;
      output.rate = rate;
      output.settings.interpolation = kind;
      const std::vector<int16_t> pcm = quality::Render(output, ToneSong).pcm;
      // 384 ticks of 882 frames at 44,100 Hz last as long at every rate: at
      // 11,025 Hz ticks of 220 and 221 frames take turns.
      const uint32_t tickFrames = rate / 50;
      EXPECT_EQ(pcm.size(), uint64_t(384) * 882 * rate / 44100);
      EXPECT_LE(std::abs(double(pcm.size()) - seconds * rate), tickFrames);
      EXPECT_NEAR(MeasuredFrequency(pcm, rate), tone, tone * 0.005);
    }
  }
}

// At tempo 130 a tick is 848 frames at 44,100 Hz (44100 / 52, cut); every
// other rate renders the song as long as that, to the frame.
TEST(RenderSettings, TicksThatAreNoWholeFramesKeepTheSongsLength) {
  const auto song = [](ModulePlayer &p) {
    ToneSong(p);
    p.song.initialTempo = 130;
  };
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u}) {
    quality::Output output;
    output.rate = rate;
    EXPECT_EQ(quality::Render(output, song).pcm.size(), uint64_t(384) * 848 * rate / 44100) << rate << " Hz";
  }
}

}  // namespace
