#include "tracker/VoiceMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/CubicSpline.h"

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

// The block's points at 16 bits where the bank holds its sample so, else
// null; the block is already bounded by BlockData.
const int16_t *WideData(const SampleBank &bank, const VoiceBlock &block) {
  if (block.sample < 0 || size_t(block.sample) >= bank.wide.size()) return nullptr;
  const std::vector<int16_t> &w = bank.wide[size_t(block.sample)];
  return w.size() >= size_t(block.start) + block.length && !w.empty() ? w.data() + block.start : nullptr;
}

// A 16-bit point's share at a weight made for 8-bit points.
inline int32_t WideTimes(int16_t point, int32_t weight) { return int32_t((int64_t(point) * weight) >> 8); }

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
// one before), following the block into the next, in 1/256 of an 8-bit
// point (scaling every point by 256 scales the interpolations exactly);
// 0 where there is none.
int PointAt(const MixVoice &v, const SampleBank &bank, int64_t k) {
  const int64_t at = int64_t(v.position >> 32) + k;
  VoiceBlock block = v.current;
  int64_t index = at;
  if (index < 0) return 0;
  if (index >= int64_t(block.length)) {
    if (v.next.length <= 2) return 0;
    block = v.next;
    index -= int64_t(v.current.length);
  }
  const int8_t *d = BlockData(bank, block);
  if (!d || index >= int64_t(block.length)) return 0;
  const int16_t *w = WideData(bank, block);
  return w ? w[index] : d[index] * 256;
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
    if (const int16_t *w = WideData(bank, v.current))
      for (uint32_t f = 0; f < run; f++, pos += step) a[f] += WideTimes(w[pos >> 32], weight);
    else
      for (uint32_t f = 0; f < run; f++, pos += step) a[f] += d[pos >> 32] * weight;
    v.position = pos;
    done += run;
    Wrap(v, bank);
  }
}

// Two voices at once while both sound: half the trips through the
// accumulators.
void NearestMonoPair(MixVoice &v, MixVoice &u, const SampleBank &bank, int32_t wv, int32_t wu, uint32_t frames,
                     int32_t *acc) {
  uint32_t done = 0;
  while (done < frames && v.on && u.on) {
    const int8_t *dv = BlockData(bank, v.current), *du = BlockData(bank, u.current);
    if (!dv) v.on = false;
    if (!du) u.on = false;
    if (!dv || !du) break;
    if (WideData(bank, v.current) || WideData(bank, u.current)) break;  // one at a time
    const uint32_t run = std::min(FramesToEnd(v, frames - done), FramesToEnd(u, frames - done));
    uint64_t pv = v.position, pu = u.position;
    const uint64_t sv = v.step, su = u.step;
    int32_t *a = acc + done;
    for (uint32_t f = 0; f < run; f++, pv += sv, pu += su) a[f] += dv[pv >> 32] * wv + du[pu >> 32] * wu;
    v.position = pv;
    u.position = pu;
    done += run;
    Wrap(v, bank);
    Wrap(u, bank);
  }
  NearestMono(v, bank, wv, done, frames, acc);
  NearestMono(u, bank, wu, done, frames, acc);
}

}  // namespace

void VoiceMixer::Mix(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int16_t *out) {
  const size_t words = size_t(frames) * channels_;
  if (acc_.size() < words) acc_.resize(words);
  std::fill(acc_.begin(), acc_.begin() + long(words), 0);
  int32_t *acc = acc_.data();

  // A side's weight for a voice: its volume, its pan's share (in 1/256,
  // the two sides summing to 512 so that they average to the mono mix) and
  // the output scale.
  const auto weight = [this](int volume, int32_t share) { return int32_t(std::lround(volume * share * scale_)); };

  MixVoice *pending = nullptr;  // nearest mono voices go in pairs
  int32_t pendingWeight = 0;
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

    if (interpolation_ == Interpolation::kNearest && channels_ == 1) {
      if (pending) {
        NearestMonoPair(*pending, v, bank, pendingWeight, wl, frames, acc);
        pending = nullptr;
      } else {
        pending = &v;
        pendingWeight = wl;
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
        if (const int16_t *w = WideData(bank, v.current)) {
          for (uint32_t f = 0; f < run; f++, pos += step) {
            a[2 * f] += WideTimes(w[pos >> 32], wl);
            a[2 * f + 1] += WideTimes(w[pos >> 32], wr);
          }
        } else {
          for (uint32_t f = 0; f < run; f++, pos += step) {
            const int32_t s = d[pos >> 32];
            a[2 * f] += s * wl;
            a[2 * f + 1] += s * wr;
          }
        }
        v.position = pos;
      } else {
        // Interpolated points in 1/256, one frame at a time: the points
        // around the position may lie in the next block.
        for (uint32_t f = 0; f < run; f++) {
          const double t = double(uint32_t(v.position)) / 4294967296.0;
          const int y1 = PointAt(v, bank, 0), y2 = PointAt(v, bank, 1);
          double y;
          if (interpolation_ == Interpolation::kLinear)
            y = y1 + (y2 - y1) * t;
          else
            y = CatmullRom(PointAt(v, bank, -1), y1, y2, PointAt(v, bank, 2), t);
          const int32_t s256 = int32_t(std::lround(y));
          a[f * channels_] += int32_t((int64_t(s256) * wl) >> 8);
          if (channels_ == 2) a[2 * f + 1] += int32_t((int64_t(s256) * wr) >> 8);
          v.position += step;
        }
      }
      done += run;
      Wrap(v, bank);
    }
  }
  if (pending) NearestMono(*pending, bank, pendingWeight, 0, frames, acc);

  constexpr int32_t kHalf = 1 << (kAccShift - 1);
  for (size_t i = 0; i < words; i++) out[i] = int16_t(std::min(std::max((acc[i] + kHalf) >> kAccShift, -32768), 32767));
}
