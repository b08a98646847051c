#include "tracker/VoiceMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/CubicSpline.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kUnitWeight = 256;  // a side's weight for a voice in the middle
// Weights put the accumulators in output words x 256, so that the final
// step is a rounding shift and a clip.
constexpr int kAccShift = 8;

// The voice's block bounded by the data the bank holds for it; a block that
// reaches past the data is cut there (hostile files state any lengths).
const int8_t *BlockData(const SampleBank &bank, VoiceBlock &block) {
  if (block.sample < 0 || size_t(block.sample) >= bank.data.size()) {
    block.length = 0;
    return nullptr;
  }
  const std::vector<int8_t> &data = bank.data[size_t(block.sample)];
  if (block.start >= data.size()) {
    block.length = 0;
    return nullptr;
  }
  block.length = uint32_t(std::min<size_t>(block.length, data.size() - block.start));
  return data.data() + block.start;
}

// Moves the voice past the end of its block, into the next one as often as
// the overshoot requires; false when it stopped.
bool Wrap(MixVoice &v, const SampleBank &bank) {
  while (v.position >= uint64_t(v.current.length) << 32) {
    v.position -= uint64_t(v.current.length) << 32;
    if (v.next.length <= 2) {  // one word: the tracker's "no loop"
      v.on = false;
      return false;
    }
    v.current = v.next;
    BlockData(bank, v.current);
    if (v.current.length == 0) {
      v.on = false;
      return false;
    }
  }
  return true;
}

// Frames the voice plays before its position reaches the block's end,
// at most `limit`.
uint32_t FramesToEnd(const MixVoice &v, uint32_t limit) {
  if (v.step == 0) return limit;
  const uint64_t left = (uint64_t(v.current.length) << 32) - v.position;
  const uint64_t frames = (left + v.step - 1) / v.step;
  return uint32_t(std::min<uint64_t>(frames, limit));
}

// The point `k` places after the voice's current one (k may be -1 for the
// one before), following the block into the next; 0 where there is none.
int PointAt(const MixVoice &v, const SampleBank &bank, int64_t k) {
  const int64_t at = int64_t(v.position >> 32) + k;
  VoiceBlock block = v.current;
  int64_t index = at;
  if (index < 0) return 0;
  if (index >= int64_t(block.length)) {
    if (v.next.length <= 2) return 0;
    block = v.next;
    index -= int64_t(v.current.length);
    const int8_t *d = BlockData(bank, block);
    return d && index < int64_t(block.length) ? d[index] : 0;
  }
  const int8_t *d = BlockData(bank, block);
  return d ? d[index] : 0;
}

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
  if (!v.on) return;
  if (!BlockData(bank, v.current)) {
    v.on = false;
    return;
  }
  uint32_t done = 0;
  while (done < frames && v.on) {
    const uint32_t run = FramesToEnd(v, frames - done);
    v.position += uint64_t(run) * v.step;
    done += run;
    Wrap(v, bank);
    if (v.step == 0) break;
  }
}

namespace {

// One voice from frame `from` to `frames`, nearest points, mono.
void NearestMono(MixVoice &v, const SampleBank &bank, int32_t weight, uint32_t from, uint32_t frames, int32_t *acc) {
  uint32_t done = from;
  while (done < frames && v.on) {
    const int8_t *d = BlockData(bank, v.current);
    if (!d) {
      v.on = false;
      return;
    }
    const uint32_t run = FramesToEnd(v, frames - done);
    uint64_t pos = v.position;
    const uint64_t step = v.step;
    int32_t *a = acc + done;
    for (uint32_t f = 0; f < run; f++, pos += step) a[f] += d[pos >> 32] * weight;
    v.position = pos;
    done += run;
    Wrap(v, bank);
  }
}

// K voices at once while all of them sound: one trip through the
// accumulators instead of K. The voices that are left when one stops go on
// alone.
// The first group of a tick stores instead of adding, so the accumulators
// need no clearing first.
template <int K, bool kStore>
void NearestMonoGroup(MixVoice *const *voices, const int32_t *weights, const SampleBank &bank, uint32_t frames,
                      int32_t *acc) {
  uint32_t done = 0;
  bool all = true;
  while (done < frames && all) {
    const int8_t *d[K];
    uint64_t pos[K], step[K];
    uint32_t run = frames - done;
    for (int k = 0; k < K; k++) {
      MixVoice &v = *voices[k];
      d[k] = v.on ? BlockData(bank, v.current) : nullptr;
      if (!d[k]) {
        v.on = false;
        all = false;
        break;
      }
      run = std::min(run, FramesToEnd(v, frames - done));
      pos[k] = v.position;
      step[k] = v.step;
    }
    if (!all) break;
    int32_t *a = acc + done;
    for (uint32_t f = 0; f < run; f++) {
      int32_t sum = 0;
      for (int k = 0; k < K; k++) {
        sum += d[k][pos[k] >> 32] * weights[k];
        pos[k] += step[k];
      }
      a[f] = kStore ? sum : a[f] + sum;
    }
    done += run;
    for (int k = 0; k < K; k++) {
      voices[k]->position = pos[k];
      if (!Wrap(*voices[k], bank)) all = false;
    }
  }
  if (kStore) std::fill(acc + done, acc + frames, 0);
  for (int k = 0; k < K; k++) NearestMono(*voices[k], bank, weights[k], done, frames, acc);
}

template <int K>
void NearestMonoGroup(bool store, MixVoice *const *voices, const int32_t *weights, const SampleBank &bank,
                      uint32_t frames, int32_t *acc) {
  if (store)
    NearestMonoGroup<K, true>(voices, weights, bank, frames, acc);
  else
    NearestMonoGroup<K, false>(voices, weights, bank, frames, acc);
}

// Linear and cubic points in 1/256, from the block's bytes where the points
// around the position lie inside it, else through PointAt.
template <Interpolation mode>
inline int32_t Interpolated(const MixVoice &v, const SampleBank &bank, const int8_t *d) {
  const int64_t at = int64_t(v.position >> 32);
  const int64_t length = v.current.length;
  const uint32_t frac = uint32_t(v.position);
  if (mode == Interpolation::kLinear) {  // the choice is made when compiled
    const int y1 = d[at], y2 = at + 1 < length ? d[at + 1] : PointAt(v, bank, 1);
    return y1 * 256 + int32_t((int64_t(y2 - y1) * (frac >> 8)) >> 16);
  }
  const bool inside = at >= 1 && at + 2 < length;
  const int y0 = inside ? d[at - 1] : PointAt(v, bank, -1), y1 = d[at];
  const int y2 = inside ? d[at + 1] : PointAt(v, bank, 1), y3 = inside ? d[at + 2] : PointAt(v, bank, 2);
  return int32_t(std::lround(CatmullRom(y0, y1, y2, y3, frac / 4294967296.0) * 256));
}

// Linear points while both lie inside the block: the same arithmetic as
// Interpolated, without its test for the block's end on every frame.
// Returns the frames done.
template <int channels>
uint32_t LinearInside(MixVoice &v, const int8_t *d, uint32_t run, int32_t *a, int32_t wl, int32_t wr) {
  const uint64_t step = v.step;
  const uint64_t bound = uint64_t(v.current.length - 1) << 32;  // the last position with a point after it
  uint64_t pos = v.position;
  if (v.current.length < 2 || pos >= bound) return 0;
  const uint64_t inside = step ? (bound - pos + step - 1) / step : run;
  const uint32_t n = uint32_t(std::min<uint64_t>(inside, run));
  for (uint32_t f = 0; f < n; f++, pos += step) {
    const int64_t at = int64_t(pos >> 32);
    const int y1 = d[at], y2 = d[at + 1];
    const int32_t s256 = y1 * 256 + int32_t((int64_t(y2 - y1) * (uint32_t(pos) >> 8)) >> 16);
    a[f * channels] += int32_t((int64_t(s256) * wl) >> 8);
    if (channels == 2) a[2 * f + 1] += int32_t((int64_t(s256) * wr) >> 8);
  }
  v.position = pos;
  return n;
}

// One run of an interpolated voice into mono or stereo accumulators.
template <Interpolation mode, int channels>
void InterpolatedRun(MixVoice &v, const SampleBank &bank, const int8_t *d, uint32_t run, int32_t *a, int32_t wl,
                     int32_t wr) {
  const uint64_t step = v.step;
  if (mode == Interpolation::kLinear) {
    const uint32_t done = LinearInside<channels>(v, d, run, a, wl, wr);
    run -= done;
    a += size_t(done) * channels;
  }
  for (uint32_t f = 0; f < run; f++) {
    const int64_t s256 = Interpolated<mode>(v, bank, d);
    a[f * channels] += int32_t((s256 * wl) >> 8);
    if (channels == 2) a[2 * f + 1] += int32_t((s256 * wr) >> 8);
    v.position += step;
  }
}

// ---- 16-bit samples ----

// The full-width points of a block's sample, or null for 8-bit data.
const std::vector<int16_t> *WideData(const SampleBank &bank, int sample) {
  if (sample < 0 || size_t(sample) >= bank.wide.size() || bank.wide[size_t(sample)].empty()) return nullptr;
  return &bank.wide[size_t(sample)];
}

// The point `k` places after the voice's current one at full width (an
// 8-bit point x 256), following the block into the next as PointAt does.
int WidePointAt(const MixVoice &v, const SampleBank &bank, int64_t k) {
  int64_t index = int64_t(v.position >> 32) + k;
  if (index < 0) return 0;
  VoiceBlock block = v.current;
  if (index >= int64_t(block.length)) {
    if (v.next.length <= 2) return 0;
    index -= int64_t(block.length);
    block = v.next;
  }
  if (!BlockData(bank, block) || index >= int64_t(block.length)) return 0;
  const size_t at = size_t(block.start) + size_t(index);
  const std::vector<int16_t> *wide = WideData(bank, block.sample);
  if (wide) return at < wide->size() ? (*wide)[at] : 0;
  return bank.data[size_t(block.sample)][at] * 256;
}

// A voice of a 16-bit sample, a frame at a time: the same blocks and steps
// as every other voice, each point read at full width.
void MixWide(MixVoice &v, const SampleBank &bank, Interpolation mode, unsigned channels, uint32_t frames, int32_t *acc,
             int32_t wl, int32_t wr) {
  uint32_t done = 0;
  while (done < frames && v.on) {
    if (!BlockData(bank, v.current)) {
      v.on = false;
      return;
    }
    const uint32_t run = FramesToEnd(v, frames - done);
    int32_t *a = acc + size_t(done) * channels;
    for (uint32_t f = 0; f < run; f++) {
      const int y1 = WidePointAt(v, bank, 0);
      double y = y1;  // in 1/256 of an 8-bit step, as the interpolated runs count
      if (mode != Interpolation::kNearest) {
        const double t = double(uint32_t(v.position)) / 4294967296.0;
        const int y2 = WidePointAt(v, bank, 1);
        y = mode == Interpolation::kLinear ? y1 + (y2 - y1) * t
                                           : CatmullRom(WidePointAt(v, bank, -1), y1, y2, WidePointAt(v, bank, 2), t);
      }
      const int64_t s256 = std::lround(y);
      a[f * channels] += int32_t((s256 * wl) >> 8);
      if (channels == 2) a[2 * f + 1] += int32_t((s256 * wr) >> 8);
      v.position += v.step;
    }
    done += run;
    Wrap(v, bank);
  }
}

}  // namespace

void VoiceMixer::Mix(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int16_t *out) {
  const size_t words = size_t(frames) * channels_;
  if (acc_.size() < words) acc_.resize(words);
  int32_t *acc = acc_.data();
  // Nearest mono voices all go in groups, the first of which stores; every
  // other mode adds to cleared accumulators.
  const bool grouping = interpolation_ == Interpolation::kNearest && channels_ == 1;
  // Voices of 16-bit samples add to cleared accumulators on a path of their own.
  bool wide = false;
  for (size_t i = 0; i < count && !bank.wide.empty() && !wide; i++)
    wide = voices[i].on && WideData(bank, voices[i].current.sample);
  bool stored = wide;
  if (!grouping || wide) std::fill(acc, acc + words, 0);

  // A side's weight for a voice: its volume, its pan's share (in 1/256,
  // the two sides summing to 512 so that they average to the mono mix) and
  // the output scale.
  const auto weight = [this](int volume, int32_t share) { return int32_t(std::lround(volume * share * scale_)); };

  // Nearest mono voices are gathered and mixed in groups.
  MixVoice *grouped[4];
  int32_t groupWeights[4];
  int inGroup = 0;
  for (size_t i = 0; i < count; i++) {
    MixVoice &v = voices[i];
    if (!v.on) continue;
    if (v.volume <= 0) {
      Advance(v, bank, frames);
      continue;
    }
    int32_t left = kUnitWeight, right = kUnitWeight;
    if (channels_ == 2) {
      int d = int(v.pan) - 128;
      if (d > 0) d = (d * 128 + 63) / 127;
      d = d * int(separation_) / 100;
      right = kUnitWeight + 2 * d;
      left = 2 * kUnitWeight - right;
    }
    const int volume = std::min(v.volume, 64);
    const int32_t wl = weight(volume, left), wr = weight(volume, right);

    if (wide && WideData(bank, v.current.sample)) {
      MixWide(v, bank, interpolation_, channels_, frames, acc, wl, wr);
      continue;
    }
    if (grouping) {
      grouped[inGroup] = &v;
      groupWeights[inGroup] = wl;
      if (++inGroup == 4) {
        NearestMonoGroup<4>(!stored, grouped, groupWeights, bank, frames, acc);
        stored = true;
        inGroup = 0;
      }
      continue;
    }

    uint32_t done = 0;
    while (done < frames && v.on) {
      const int8_t *d = BlockData(bank, v.current);
      if (!d) {
        v.on = false;
        break;
      }
      const uint32_t run = FramesToEnd(v, frames - done);
      const uint64_t step = v.step;
      int32_t *a = acc + size_t(done) * channels_;
      if (interpolation_ == Interpolation::kNearest) {  // stereo
        uint64_t pos = v.position;
        for (uint32_t f = 0; f < run; f++, pos += step) {
          const int32_t s = d[pos >> 32];
          a[2 * f] += s * wl;
          a[2 * f + 1] += s * wr;
        }
        v.position = pos;
      } else {
        const bool linear = interpolation_ == Interpolation::kLinear;
        if (channels_ == 2)
          (linear ? InterpolatedRun<Interpolation::kLinear, 2> : InterpolatedRun<Interpolation::kCubic, 2>)(
              v, bank, d, run, a, wl, wr);
        else
          (linear ? InterpolatedRun<Interpolation::kLinear, 1> : InterpolatedRun<Interpolation::kCubic, 1>)(
              v, bank, d, run, a, wl, wr);
      }
      done += run;
      Wrap(v, bank);
    }
  }
  switch (inGroup) {
    case 3: NearestMonoGroup<3>(!stored, grouped, groupWeights, bank, frames, acc); break;
    case 2: NearestMonoGroup<2>(!stored, grouped, groupWeights, bank, frames, acc); break;
    case 1: NearestMonoGroup<1>(!stored, grouped, groupWeights, bank, frames, acc); break;
    default:
      if (grouping && !stored) std::fill(acc, acc + words, 0);
      break;
  }

  // Rounded, shifted and clipped: eight words at a time where the
  // saturating pack does the clip.
  constexpr int32_t kHalf = 1 << (kAccShift - 1);
  size_t i = 0;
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
