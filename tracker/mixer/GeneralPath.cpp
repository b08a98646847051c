#include "tracker/mixer/GeneralPath.h"

#include <algorithm>
#include <cmath>

#include "engine/CubicSpline.h"

namespace voice {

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

bool Wrap(MixVoice &v, const SampleBank &bank) {
  while (v.position >= uint64_t(v.current.length) << 32) {
    v.position -= uint64_t(v.current.length) << 32;
    if (v.next.length <= 2) {  // one word: the tracker's "no loop"
      v.on = false;
      return false;
    }
    const VoiceBlock left = v.current;
    v.current = v.next;
    BlockData(bank, v.current);
    if (v.current.length == 0) {
      v.on = false;
      return false;
    }
    // Back in the block it left: every further pass round the loop is the
    // same, so the remainder is where the passes end, however many.
    if (SameBlock(left, v.current)) {
      v.position %= uint64_t(v.current.length) << 32;
      break;
    }
  }
  return true;
}

uint32_t FramesToEnd(const MixVoice &v, uint32_t limit) {
  if (v.step == 0) return limit;
  const uint64_t left = (uint64_t(v.current.length) << 32) - v.position;
  const uint64_t frames = (left + v.step - 1) / v.step;
  return uint32_t(std::min<uint64_t>(frames, limit));
}

namespace {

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

// One run of an interpolated voice into mono or stereo accumulators.
template <Interpolation mode, int channels>
void InterpolatedRun(MixVoice &v, const SampleBank &bank, const int8_t *d, uint32_t run, int32_t *a, int32_t wl,
                     int32_t wr) {
  const uint64_t step = v.step;
  for (uint32_t f = 0; f < run; f++) {
    const int64_t s256 = Interpolated<mode>(v, bank, d);
    a[f * channels] += int32_t((s256 * wl) >> 8);
    if (channels == 2) a[2 * f + 1] += int32_t((s256 * wr) >> 8);
    v.position += step;
  }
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

// A voice of 8-bit cubic points, run by run.
template <int channels>
void CubicRuns(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc, int32_t wl, int32_t wr) {
  uint32_t done = 0;
  while (done < frames && v.on) {
    const int8_t *d = BlockData(bank, v.current);
    if (!d) {
      v.on = false;
      break;
    }
    const uint32_t run = FramesToEnd(v, frames - done);
    InterpolatedRun<Interpolation::kCubic, channels>(v, bank, d, run, acc + size_t(done) * channels, wl, wr);
    done += run;
    Wrap(v, bank);
  }
}

}  // namespace

const std::vector<int16_t> *WideData(const SampleBank &bank, int sample) {
  if (sample < 0 || size_t(sample) >= bank.wide.size() || bank.wide[size_t(sample)].empty()) return nullptr;
  return &bank.wide[size_t(sample)];
}

int32_t Linear8Level(const MixVoice &v, const SampleBank &bank, const int8_t *d) {
  return Interpolated<Interpolation::kLinear>(v, bank, d);
}

// Its points found wherever they lie.
int64_t WideLevel(const MixVoice &v, const SampleBank &bank, Interpolation mode) {
  const int y1 = WidePointAt(v, bank, 0);
  if (mode == Interpolation::kNearest) return y1;
  const int y2 = WidePointAt(v, bank, 1);
  if (mode == Interpolation::kLinear) return Linear16Level(y1, y2, uint32_t(v.position));
  const double t = double(uint32_t(v.position)) / 4294967296.0;
  return std::lround(CatmullRom(WidePointAt(v, bank, -1), y1, y2, WidePointAt(v, bank, 2), t));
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
    const std::vector<int16_t> *wide = WideData(bank, v.current.sample);
    if (mode == Interpolation::kNearest && wide && wide->size() >= size_t(v.current.start) + v.current.length) {
      // Nearest points need nothing past the block: read them straight.
      const int16_t *d = wide->data() + v.current.start;
      uint64_t pos = v.position;
      const uint64_t step = v.step;
      for (uint32_t f = 0; f < run; f++, pos += step) {
        const int64_t s256 = d[pos >> 32];
        a[f * channels] += int32_t((s256 * wl) >> 8);
        if (channels == 2) a[2 * f + 1] += int32_t((s256 * wr) >> 8);
      }
      v.position = pos;
      done += run;
      Wrap(v, bank);
      continue;
    }
    // Interpolated points inside the block are read straight too; only those
    // whose neighbours lie outside it go through WidePointAt.
    const bool inBlock = wide && wide->size() >= size_t(v.current.start) + v.current.length;
    const int16_t *d = inBlock ? wide->data() + v.current.start : nullptr;
    for (uint32_t f = 0; f < run; f++) {
      const uint64_t at = v.position >> 32;
      if (d && at >= 1 && at + 2 < v.current.length) {
        const int y1 = d[at], y2 = d[at + 1];
        int64_t s256;
        if (mode == Interpolation::kLinear) {
          s256 = Linear16Level(y1, y2, uint32_t(v.position));
        } else {
          const double y = CatmullRom(d[at - 1], y1, y2, d[at + 2], double(uint32_t(v.position)) / 4294967296.0);
          // Rounded half away from zero, as lround does, without the call.
          s256 = y >= 0 ? int64_t(y + 0.5) : -int64_t(0.5 - y);
        }
        a[f * channels] += int32_t((s256 * wl) >> 8);
        if (channels == 2) a[2 * f + 1] += int32_t((s256 * wr) >> 8);
        v.position += v.step;
        continue;
      }
      const int64_t s256 = WideLevel(v, bank, mode);
      a[f * channels] += int32_t((s256 * wl) >> 8);
      if (channels == 2) a[2 * f + 1] += int32_t((s256 * wr) >> 8);
      v.position += v.step;
    }
    done += run;
    Wrap(v, bank);
  }
}


void MixCubic(MixVoice &v, const SampleBank &bank, unsigned channels, uint32_t frames, int32_t *acc, int32_t wl,
              int32_t wr) {
  if (channels == 2)
    CubicRuns<2>(v, bank, frames, acc, wl, wr);
  else
    CubicRuns<1>(v, bank, frames, acc, wl, wr);
}

}  // namespace voice
