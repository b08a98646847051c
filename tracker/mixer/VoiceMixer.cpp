#include "tracker/mixer/VoiceMixer.h"

#include <algorithm>
#include <cmath>

#include "tracker/mixer/GeneralPath.h"
#include "tracker/mixer/FourVoicePath.h"
#include "tracker/mixer/Simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kUnitWeight = 256;  // a side's weight for a voice in the middle
// Weights put the accumulators in output words x 256, so that the final
// step is a rounding shift and a clip.
constexpr int kAccShift = 8;

}  // namespace

void VoiceMixer::Configure(unsigned outChannels, const LiveSettings &live) {
  channels_ = outChannels == 2 ? 2 : 1;
  interpolation_ = live.interpolation;
  separation_ = std::min(live.stereoSeparation, 100u);
  // One full-scale point at volume 64 in the middle is to come out as
  // kFullScaleWord; the accumulators hold output words x 2^kAccShift.
  const double gain = std::pow(10.0, live.gainMillibels / 2000.0);
  scale_ = double(kFullScaleWord) * gain * (1 << kAccShift) / (127.0 * 64 * kUnitWeight);
  // Held where 32 voices of full-scale points, hard to one side, still fit
  // the accumulators (about +22 dB).
  scale_ = std::min(scale_, 16.0);
}

void VoiceMixer::Advance(MixVoice &v, const SampleBank &bank, uint32_t frames) {
  if (v.Ramping())
    AdvanceRamped(v, bank, frames);
  else
    AdvancePlain(v, bank, frames);
}

void VoiceMixer::AdvancePlain(MixVoice &v, const SampleBank &bank, uint32_t frames) {
  if (!v.on) return;
  if (!voice::BlockData(bank, v.current)) {
    v.on = false;
    return;
  }
  // A voice that goes on in a loop for ever: only its place in the blocks
  // matters, and Wrap finds it from the whole move at once (the run-by-run
  // walk below costs a step for every pass round a short loop). The sum
  // stays far inside 64 bits for any step a period gives.
  VoiceBlock then = v.next;
  if (v.step != 0 && v.step < (uint64_t(1) << 40) && then.length > 2 && voice::BlockData(bank, then)) {
    v.position += uint64_t(frames) * v.step;
    voice::Wrap(v, bank);
    return;
  }
  uint32_t done = 0;
  while (done < frames && v.on) {
    const uint32_t run = voice::FramesToEnd(v, frames - done);
    v.position += uint64_t(run) * v.step;
    done += run;
    voice::Wrap(v, bank);
    if (v.step == 0) break;
  }
}

// A side's weight for a voice: its volume, its pan's share (in 1/256, the
// two sides summing to 512 so that they average to the mono mix) and the
// output scale.
void VoiceMixer::Weights(const MixVoice &v, int32_t &wl, int32_t &wr) const {
  const double volume = v.fineVolume >= 0 ? v.fineVolume * (64.0 / 65535) : double(std::min(v.volume, 64));
  WeightsAt(volume, v.pan, v.squareRootPan, wl, wr);
}

void VoiceMixer::WeightsAt(double volume, uint8_t voicePan, bool squareRootPan, int32_t &wl, int32_t &wr) const {
  int32_t left = kUnitWeight, right = kUnitWeight;
  if (squareRootPan) {
    const int pan = 128 + (int(voicePan) - 128) * int(separation_) / 100;
    const double root2 = std::sqrt(2.0) * kUnitWeight;
    left = int32_t(std::lround(root2 * std::sqrt((256 - pan) / 256.0)));
    right = int32_t(std::lround(root2 * std::sqrt(pan / 256.0)));
    if (channels_ == 1) left = (left + right) / 2;
  } else if (channels_ == 2) {
    int d = int(voicePan) - 128;
    if (d > 0) d = (d * 128 + 63) / 127;
    d = d * int(separation_) / 100;
    right = kUnitWeight + 2 * d;
    left = 2 * kUnitWeight - right;
  }
  wl = int32_t(std::lround(volume * left * scale_));
  wr = int32_t(std::lround(volume * right * scale_));
}

void VoiceMixer::MixInto(MixVoice *voices, size_t count, size_t first, const SampleBank &bank, uint32_t frames,
                         int32_t *acc) {
  voice::VoiceSum sum(bank, interpolation_, channels_, frames, acc, vectorLoops_);
  for (size_t i = 0; i < count; i++) {
    MixVoice &v = voices[i];
    if (v.Ramping()) {
      if (Muted(first + i))
        Advance(v, bank, frames);
      else
        MixRamped(v, bank, frames, acc);
      continue;
    }
    if (!v.on) continue;
    if (v.Silent() || Muted(first + i)) {
      Advance(v, bank, frames);
      continue;
    }
    int32_t wl, wr;
    Weights(v, wl, wr);
    sum.Add(v, wl, wr);
  }
  sum.Finish();
}

namespace {
constexpr double kFineToVolume = 64.0 / 65535;
// The weight a ramping voice is mixed at alone, before its ramp weighs it.
constexpr int kRampUnitShift = 8;

// The note a fading tail goes on playing, as a voice of its own for the
// mixing and moving loops.
MixVoice TailVoice(const FadingTail &t) {
  MixVoice v;
  v.on = true;
  v.current = t.current;
  v.next = t.next;
  v.position = t.position;
  v.step = t.step;
  return v;
}

// The tail after `run` frames of that voice: where it stands, and gone once
// it has stopped or faded out.
void TakeBack(FadingTail &t, const MixVoice &v, uint32_t run) {
  t.left -= run;
  t.current = v.current;
  t.next = v.next;
  t.position = v.position;
  if (!v.on || t.left == 0) t = FadingTail{};
}

}  // namespace

void VoiceMixer::MixRun(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc, int32_t wl, int32_t wr,
                        unsigned channels) const {
  voice::VoiceSum sum(bank, interpolation_, channels, frames, acc, vectorLoops_);
  sum.Add(v, wl, wr);
  sum.Finish();
}

// The voice alone at a unit weight, then weighed frame by frame on a
// straight line from (wl0, wr0) to (wl1, wr1), as the tracker's mixer
// moves each side's volume a step a frame.
void VoiceMixer::RampRun(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc, int32_t wl0, int32_t wr0,
                         int32_t wl1, int32_t wr1) {
  if (frames == 0) return;
  scratch_.assign(frames, 0);
  MixRun(v, bank, frames, scratch_.data(), 1 << kRampUnitShift, 1 << kRampUnitShift, 1);
  // Each frame takes the line at its middle. The weights run in 1/256 and
  // weigh at 1/16 of their unit, so that the products stay within 32 bits
  // and the loop runs in vectors.
  const int32_t stepL = int32_t((int64_t(wl1) - wl0) * 256 / frames);
  const int32_t stepR = int32_t((int64_t(wr1) - wr0) * 256 / frames);
  int32_t wl = wl0 * 256 + stepL / 2, wr = wr0 * 256 + stepR / 2;
  const int32_t *in = scratch_.data();
  uint32_t i = 0;
#if defined(QAV_AVX2_LANES)
  if (vectorLoops_ && simd::HasAvx2())
    i = channels_ == 2 ? simd::RampWide<2>(in, acc, frames, wl, stepL, wr, stepR, kRampUnitShift - 4)
                       : simd::RampWide<1>(in, acc, frames, wl, stepL, wr, stepR, kRampUnitShift - 4);
#endif
  if (channels_ == 2) {
    for (; i < frames; i++, wl += stepL, wr += stepR) {
      acc[2 * size_t(i)] += (in[i] * (wl >> 12)) >> (kRampUnitShift - 4);
      acc[2 * size_t(i) + 1] += (in[i] * (wr >> 12)) >> (kRampUnitShift - 4);
    }
  } else {
    for (; i < frames; i++, wl += stepL) acc[i] += (in[i] * (wl >> 12)) >> (kRampUnitShift - 4);
  }
}

void VoiceMixer::MixTail(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc) {
  FadingTail &t = v.tail;
  MixVoice old = TailVoice(t);
  const uint32_t run = std::min(t.left, frames);
  int32_t wl0, wr0, wl1, wr1;
  WeightsAt(t.volume * kFineToVolume * t.left / t.total, t.pan, v.squareRootPan, wl0, wr0);
  WeightsAt(t.volume * kFineToVolume * (t.left - run) / t.total, t.pan, v.squareRootPan, wl1, wr1);
  RampRun(old, bank, run, acc, wl0, wr0, wl1, wr1);
  TakeBack(t, old, run);
}

void VoiceMixer::MixRamped(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc) {
  if (v.tail.on) MixTail(v, bank, frames, acc);
  VoiceRamp &r = v.ramp;
  uint32_t done = 0;
  if (v.on && r.left > 0) {
    const int to = std::max(v.fineVolume, 0);
    const uint32_t run = std::min(r.left, frames);
    const auto weightsAfter = [&](uint32_t left, int32_t &wl, int32_t &wr) {
      const double share = double(left) / r.total;  // of the ramp's start still heard
      WeightsAt((to + (r.fromVolume - to) * share) * kFineToVolume,
                uint8_t(std::lround(v.pan + (int(r.fromPan) - v.pan) * share)), v.squareRootPan, wl, wr);
    };
    int32_t wl0, wr0, wl1, wr1;
    weightsAfter(r.left, wl0, wr0);
    weightsAfter(r.left - run, wl1, wr1);
    RampRun(v, bank, run, acc, wl0, wr0, wl1, wr1);
    r.left -= run;
    done = run;
  }
  if (!v.on) r.left = 0;
  if (done == frames || !v.on) return;
  if (v.Silent()) {
    AdvancePlain(v, bank, frames - done);
    return;
  }
  int32_t wl, wr;
  Weights(v, wl, wr);
  MixRun(v, bank, frames - done, acc + size_t(done) * channels_, wl, wr, channels_);
}

void VoiceMixer::AdvanceRamped(MixVoice &v, const SampleBank &bank, uint32_t frames) {
  // The runs the mixer makes, moved through without sound.
  FadingTail &t = v.tail;
  if (t.on) {
    MixVoice old = TailVoice(t);
    const uint32_t run = std::min(t.left, frames);
    AdvancePlain(old, bank, run);
    TakeBack(t, old, run);
  }
  VoiceRamp &r = v.ramp;
  uint32_t done = 0;
  if (v.on && r.left > 0) {
    done = std::min(r.left, frames);
    AdvancePlain(v, bank, done);
    r.left -= done;
  }
  if (!v.on) r.left = 0;
  if (done < frames && v.on) AdvancePlain(v, bank, frames - done);
}

void VoiceMixer::Mix(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int16_t *out) {
  const size_t words = size_t(frames) * channels_;
  if (acc_.size() < words) acc_.resize(words);
  int32_t *acc = acc_.data();
  std::fill(acc, acc + words, 0);
  if (metering_)
    MixMetered(voices, count, bank, frames, acc);
  else
    MixInto(voices, count, 0, bank, frames, acc);

  // Rounded, shifted and clipped: eight words at a time where the
  // saturating pack does the clip.
  constexpr int32_t kHalf = 1 << (kAccShift - 1);
  size_t i = 0;
#if defined(QAV_AVX2_LANES)
  static_assert(kAccShift == 8, "the vector loop shifts by 8");
  if (vectorLoops_ && simd::HasAvx2()) i = simd::WordsWide(acc, out, words);
#endif
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi32(kHalf);
  for (; i + 8 <= words; i += 8) {
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + i)), half), kAccShift);
    const __m128i b =
        _mm_srai_epi32(_mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + i + 4)), half), kAccShift);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(a, b));
  }
#endif
  for (; i < words; i++) out[i] = int16_t(std::min(std::max((acc[i] + kHalf) >> kAccShift, -32768), 32767));
}

// Every voice's words are rounded on their own before they are added, so
// summing the voices one at a time gives the same accumulators as summing
// them together.
void VoiceMixer::MixMetered(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int32_t *acc) {
  const size_t words = size_t(frames) * channels_;
  if (solo_.size() < words) solo_.resize(words);
  lastPeaks_.assign(count, 0);
  if (peaks_.size() < count) peaks_.resize(count, 0);
  constexpr int32_t kHalf = 1 << (kAccShift - 1);
  for (size_t i = 0; i < count; i++) {
    if (!voices[i].on) continue;
    std::fill(solo_.begin(), solo_.begin() + ptrdiff_t(words), 0);
    MixInto(voices + i, 1, i, bank, frames, solo_.data());
    int peak = 0;
    for (size_t w = 0; w < words; w++) {
      acc[w] += solo_[w];
      const int word = std::min(std::max((solo_[w] + kHalf) >> kAccShift, -32768), 32767);
      peak = std::max(peak, word < 0 ? -word : word);
    }
    lastPeaks_[i] = peak;
    peaks_[i] = std::max(peaks_[i], peak);
  }
}

void VoiceMixer::SetMuted(size_t voice, bool muted) {
  if (muted_.size() <= voice) muted_.resize(voice + 1, 0);
  muted_[voice] = muted ? 1 : 0;
}

void VoiceMixer::RestartPeaks(bool keepLast) {
  if (keepLast)
    peaks_ = lastPeaks_;
  else
    std::fill(peaks_.begin(), peaks_.end(), 0);
}
