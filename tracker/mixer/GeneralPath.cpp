#include "tracker/mixer/GeneralPath.h"

#include <algorithm>

#include "tracker/mixer/CubicTable.h"
#include "tracker/mixer/SincTable.h"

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


// The linear level in 1/256, from the block's bytes where the point after
// the position lies inside it, else through PointAt.
inline int32_t Linear8At(const MixVoice &v, const SampleBank &bank, const int8_t *d) {
  const int64_t at = int64_t(v.position >> 32);
  const uint32_t frac = uint32_t(v.position);
  const int y1 = d[at], y2 = at + 1 < int64_t(v.current.length) ? d[at + 1] : PointAt(v, bank, 1);
  return y1 * 256 + int32_t((int64_t(y2 - y1) * (frac >> 8)) >> 16);
}


}  // namespace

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

int32_t Linear8Level(const MixVoice &v, const SampleBank &bank, const int8_t *d) { return Linear8At(v, bank, d); }

int32_t Cubic8Level(const MixVoice &v, const SampleBank &bank, const int8_t *d) {
  const int64_t at = int64_t(v.position >> 32);
  const uint32_t frac = uint32_t(v.position);
  if (at >= 1 && at + 2 < int64_t(v.current.length)) return cubic::Level8(d[at - 1], d[at], d[at + 1], d[at + 2], frac);
  return cubic::Level8(PointAt(v, bank, -1), d[at], PointAt(v, bank, 1), PointAt(v, bank, 2), frac);
}

int32_t Sinc8Level(const MixVoice &v, const SampleBank &bank, const int8_t *d) {
  const int64_t at = int64_t(v.position >> 32);
  const uint32_t frac = uint32_t(v.position);
  if (at >= sinc::kBefore && at + sinc::kAfter < int64_t(v.current.length))
    return sinc::Level8(d + at - sinc::kBefore, frac);
  int8_t y[sinc::kTaps];
  for (int k = 0; k < sinc::kTaps; k++) y[k] = int8_t(PointAt(v, bank, k - sinc::kBefore));
  return sinc::Level8(y, frac);
}

int32_t Sinc16Level(const MixVoice &v, const SampleBank &bank) {
  int16_t y[sinc::kTaps];
  for (int k = 0; k < sinc::kTaps; k++) y[k] = int16_t(WidePointAt(v, bank, k - sinc::kBefore));
  return sinc::Level16(y, uint32_t(v.position));
}

int32_t Cubic16Level(const MixVoice &v, const SampleBank &bank) {
  return cubic::Level16(WidePointAt(v, bank, -1), WidePointAt(v, bank, 0), WidePointAt(v, bank, 1),
                        WidePointAt(v, bank, 2), uint32_t(v.position));
}

// Its points found wherever they lie.
int64_t WideLevel(const MixVoice &v, const SampleBank &bank, Interpolation mode) {
  const int y1 = WidePointAt(v, bank, 0);
  if (mode == Interpolation::kNearest) return y1;
  return Linear16Level(y1, WidePointAt(v, bank, 1), uint32_t(v.position));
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
      if (mode == kSincInterpolation) {
        const int32_t level = d && at >= sinc::kBefore && at + sinc::kAfter < v.current.length
                                  ? sinc::Level16(d + at - sinc::kBefore, uint32_t(v.position))
                                  : Sinc16Level(v, bank);
        a[f * channels] += cubic::Weighted(level, wl);
        if (channels == 2) a[2 * f + 1] += cubic::Weighted(level, wr);
        v.position += v.step;
        continue;
      }
      if (mode == Interpolation::kCubic) {
        const uint32_t frac = uint32_t(v.position);
        const int32_t level = d && at >= 1 && at + 2 < v.current.length
                                  ? cubic::Level16(d[at - 1], d[at], d[at + 1], d[at + 2], frac)
                                  : Cubic16Level(v, bank);
        a[f * channels] += cubic::Weighted(level, wl);
        if (channels == 2) a[2 * f + 1] += cubic::Weighted(level, wr);
        v.position += v.step;
        continue;
      }
      if (d && at + 1 < v.current.length) {
        const int64_t s256 = Linear16Level(d[at], d[at + 1], uint32_t(v.position));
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


}  // namespace voice
