// The voices of the tracker rules and the mixer that renders them.
//
// A voice works the way the Amiga's sound DMA does: it plays one block of
// sample data and holds the block that follows, which a rule set sets while
// the current one plays. When the current block runs out the voice goes on
// in the next one with the overshoot of its last step kept, so a loop never
// drifts; a next block of one word or less is ProTracker's "no loop" and
// stops the voice. That one mechanism gives the sample swap at loop end,
// one-shot loops (the whole sample once, then its loop) and the stop at a
// sample's end.
//
// Voices are plain values: a rule set copies them with the rest of its state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/RenderSettings.h"
#include "playback/Rules.h"

// The sample data a song's voices read, by 0-based sample index. Shared
// between copies of a state; the rare effect that writes into it (ProTracker's
// invert loop) copies it first when it is shared.
struct SampleBank {
  std::vector<std::vector<int8_t>> data;
  // 16-bit samples (MTM): their points at full width, by the same index,
  // beside their high bytes in `data`, which keep the blocks' lengths. Empty
  // for a sample of 8-bit points; with none at all the mixer never looks.
  std::vector<std::vector<int16_t>> wide;
};

struct VoiceBlock {
  int sample = -1;      // index into the bank; -1 none
  uint32_t start = 0;   // first byte
  uint32_t length = 0;  // bytes
};

struct MixVoice {
  bool on = false;
  VoiceBlock current, next;
  uint64_t position = 0;  // within the current block, 32.32 sample points
  uint64_t step = 0;      // 32.32 sample points per output frame
  int volume = 0;         // 0..64
  // A finer volume, 0..65535 standing for 0..64, where a rule set computes
  // one (FastTracker 2's envelopes and fade-outs move in far smaller steps
  // than 1/64); -1: `volume` alone is the level. `volume` stays its nearest
  // step for what reports it.
  int fineVolume = -1;
  bool Silent() const { return fineVolume >= 0 ? fineVolume == 0 : volume <= 0; }
  uint8_t pan = 128;      // 0 left, 128 middle, 255 right
  // FastTracker 2's pan law: each side at the square root of its share of
  // 256 (a centred voice at the same level as under the linear law, a hard
  // panned one 3 dB quieter in all); mono takes the two sides' mean.
  bool squareRootPan = false;

  // Starts `block` from its first byte, going on in `then` when it ends.
  void Trigger(const VoiceBlock &block, const VoiceBlock &then) {
    current = block;
    next = then;
    position = 0;
    on = block.length > 0;
  }
};

// 32.32 step of a voice played at clock / period Hz at `rate` frames a second.
inline uint64_t StepForPeriod(uint32_t clock, uint32_t period, uint32_t rate) {
  if (period == 0 || rate == 0) return 0;
  return (uint64_t(clock) << 32) / (uint64_t(period) * rate);
}

// 32.32 step of a voice played at `hz` at `rate` frames a second, for the
// trackers that count pitch in Hz (669).
inline uint64_t StepForHz(uint32_t hz, uint32_t rate) {
  if (rate == 0) return 0;
  return (uint64_t(hz) << 32) / rate;
}

class VoiceMixer {
 public:
  // The stream's rate and channel count, and the live settings.
  void Configure(unsigned outChannels, const LiveSettings &live);

  // Mixes `frames` frames of every voice into `out` (frames x channels
  // words, interleaved in stereo), moving the voices on.
  void Mix(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int16_t *out);
  // Moves a voice on by `frames` frames exactly as Mix would, without sound.
  static void Advance(MixVoice &voice, const SampleBank &bank, uint32_t frames);

  // The output word one full-scale point (127) at volume 64 makes alone,
  // at 0 mB, in mono. Each voice adds its share at this level whatever the
  // channel count: the sum is never divided, so a song does not get quieter
  // for having more channels. It is the level libopenmpt gives a 4-channel
  // MOD's voice (a square of 127/-128 at volume 64 comes out of openmpt123
  // in mono at 9725/-9789); libopenmpt itself takes 6-channel files about
  // 3.7 dB and 8 or more channels 6 dB lower, then no lower. Loud songs
  // clip, as they do there.
  static constexpr int kFullScaleWord = 9725;

 private:
  // A voice's weight on each side, from its volume, pan and the settings.
  void Weights(const MixVoice &v, int32_t &wl, int32_t &wr) const;
  void MixInto(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int32_t *acc);

  unsigned channels_ = 1;
  Interpolation interpolation_ = Interpolation::kNearest;
  unsigned separation_ = 100;
  double scale_ = 0;  // from volume x pan share to a voice's weight
  std::vector<int32_t> acc_;
};
