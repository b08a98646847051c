// The tracker rules' voice mixer: renders a tick of voices (Voice.h) into
// the stream's words at its rate, channels and live settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/RenderSettings.h"
#include "tracker/PlaySettings.h"
#include "tracker/mixer/Voice.h"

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

  // Off: every voice through the scalar loops, as a processor without the
  // vector instructions (or a build with QAV_SCALAR_MIX) mixes it; the
  // words are the same, which the tests hold the two to.
  void SetVectorLoops(bool on) { vectorLoops_ = on; }

  // A song channel's controls, by voice index. A muted voice moves on
  // unheard from the next Mix. They belong to the listener, not to the
  // song's state: a seek or a new pass keeps them.
  void SetMuted(size_t voice, bool muted);
  bool Muted(size_t voice) const { return voice < muted_.size() && muted_[voice]; }
  // With metering on, each voice is also summed apart, for the loudest word
  // its own output reaches (0..32768: what the voice alone, every other one
  // muted, would make). Off by default: it costs a pass per voice. The
  // words mixed are the same either way.
  void SetMetering(bool on) { metering_ = on; }
  bool Metering() const { return metering_; }
  // Starts the peaks over: from the last Mix's own with `keepLast` (its
  // frames are still being handed out), else from silence.
  void RestartPeaks(bool keepLast);
  // Each voice's loudest word since RestartPeaks; 0 past the voices.
  int Peak(size_t voice) const { return voice < peaks_.size() ? peaks_[voice] : 0; }

 private:
  // A voice's weight on each side, from its volume, pan and the settings.
  void Weights(const MixVoice &v, int32_t &wl, int32_t &wr) const;
  // The same for a volume of 0..64 (fractions allowed) at `pan`.
  void WeightsAt(double volume, uint8_t pan, bool squareRootPan, int32_t &wl, int32_t &wr) const;
  // `frames` frames of one voice at fixed weights, into `acc` of `channels`.
  void MixRun(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc, int32_t wl, int32_t wr,
              unsigned channels) const;
  // A voice whose level is ramping, or whose fading tail still sounds
  // (Voice.h), each side's weight moving on a straight line.
  void MixRamped(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc);
  void MixTail(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc);
  void RampRun(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc, int32_t wl0, int32_t wr0,
               int32_t wl1, int32_t wr1);
  static void AdvanceRamped(MixVoice &v, const SampleBank &bank, uint32_t frames);
  static void AdvancePlain(MixVoice &v, const SampleBank &bank, uint32_t frames);
  // Voices `first` .. `first + count - 1` of the song.
  void MixInto(MixVoice *voices, size_t count, size_t first, const SampleBank &bank, uint32_t frames, int32_t *acc);
  void MixMetered(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int32_t *acc);

  unsigned channels_ = 1;
  Interpolation interpolation_ = Interpolation::kNearest;
  unsigned separation_ = 100;
  double scale_ = 0;  // from volume x pan share to a voice's weight
  std::vector<int32_t> acc_;
  bool vectorLoops_ = true;
  std::vector<int32_t> scratch_;  // a ramping voice alone
  std::vector<uint8_t> muted_;
  bool metering_ = false;
  std::vector<int32_t> solo_;        // one voice's accumulators, when metering
  std::vector<int> lastPeaks_, peaks_;
};
