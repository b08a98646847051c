#include "tracker/VoiceMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/CubicSpline.h"
#include "tracker/VoiceMixerSimd.h"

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

// A 16-bit voice's level at its position, in 1/256 of an 8-bit step as the
// interpolated runs count, its points found wherever they lie.
int64_t WideLevel(const MixVoice &v, const SampleBank &bank, Interpolation mode) {
  const int y1 = WidePointAt(v, bank, 0);
  double y = y1;
  if (mode != Interpolation::kNearest) {
    const double t = double(uint32_t(v.position)) / 4294967296.0;
    const int y2 = WidePointAt(v, bank, 1);
    y = mode == Interpolation::kLinear ? y1 + (y2 - y1) * t
                                       : CatmullRom(WidePointAt(v, bank, -1), y1, y2, WidePointAt(v, bank, 2), t);
  }
  return std::lround(y);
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
        const double t = double(uint32_t(v.position)) / 4294967296.0;
        const int y1 = d[at], y2 = d[at + 1];
        const double y = mode == Interpolation::kLinear ? y1 + (y2 - y1) * t : CatmullRom(d[at - 1], y1, y2, d[at + 2], t);
        // Rounded half away from zero, as lround does, without the call.
        const int64_t s256 = y >= 0 ? int64_t(y + 0.5) : -int64_t(0.5 - y);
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


// ---- Voices in groups ----
//
// Nearest and linear voices are mixed up to four at a time: one trip through
// the accumulators for all of them, and within a stretch in which every
// voice's points lie inside its block, a loop with no test but its count.
// The stretch's length is worked out once, from the voice nearest to its
// block's end. The few frames that need a point past the block go a frame at
// a time through the general code above, and a voice that stops or reaches
// data the fast loop cannot read goes on alone or on the general path, so
// every frame comes out as that path would make it.

// How a group's voices turn points into levels: nearest or linear, from
// 8-bit data or from 16-bit.
enum class Kind { kNearest8, kLinear8, kNearest16, kLinear16 };

constexpr bool IsWide(Kind kind) { return kind == Kind::kNearest16 || kind == Kind::kLinear16; }
constexpr bool IsLinear(Kind kind) { return kind == Kind::kLinear8 || kind == Kind::kLinear16; }

// x / 2^32 rounded half away from zero, as lround rounds the 16-bit linear
// level the general path computes in doubles (where that sum is exact).
inline int32_t RoundedHigh(int64_t x) {
  const int64_t sign = x >> 63;  // 0 or -1
  const int64_t magnitude = (x ^ sign) - sign;
  const int64_t rounded = (magnitude + (int64_t(1) << 31)) >> 32;
  return int32_t((rounded ^ sign) - sign);
}

// A voice's level at `pos`, where its points (and for linear the one after)
// lie inside the block at `d`: 8-bit nearest levels are the point itself,
// the others in 1/256 of an 8-bit step.
template <Kind kind, typename Point>
inline int32_t LevelInside(const Point *d, uint64_t pos) {
  const size_t at = size_t(pos >> 32);
  if constexpr (!IsLinear(kind)) {
    return d[at];
  } else if constexpr (kind == Kind::kLinear8) {
    const int y1 = d[at], y2 = d[at + 1];
    return y1 * 256 + int32_t((int64_t(y2 - y1) * (uint32_t(pos) >> 8)) >> 16);
  } else {
    const int64_t y1 = d[at], y2 = d[at + 1];
    return RoundedHigh(y1 * 4294967296 + (y2 - y1) * int64_t(uint32_t(pos)));
  }
}

// What a level adds to an accumulator at weight `w`.
template <Kind kind>
inline int32_t Weighted(int32_t level, int32_t w) {
  if constexpr (kind == Kind::kNearest8) return level * w;
  return int32_t((int64_t(level) * w) >> 8);
}

// A voice of a group, as the fast loop reads it.
template <typename Point>
struct Lane {
  MixVoice *voice;
  int32_t wl, wr;
  const Point *d = nullptr;
  uint64_t pos = 0, step = 0;
  uint64_t bound = 0;  // the first position whose points the fast loop cannot read
  uint64_t end = 0;    // the block's end
  uint32_t inside = 0;  // frames before the position reaches the bound
};

// The 16-bit points of the voice's block, or null where its sample has none
// or they do not cover the block.
const int16_t *WideBlock(const SampleBank &bank, const VoiceBlock &block) {
  const std::vector<int16_t> *wide = WideData(bank, block.sample);
  if (!wide || wide->size() < size_t(block.start) + block.length) return nullptr;
  return wide->data() + block.start;
}

// Points the lane at its voice's current block; false when the voice has
// stopped or the block is one the fast loop does not read.
template <Kind kind, typename Point>
bool Load(Lane<Point> &lane, const SampleBank &bank) {
  MixVoice &v = *lane.voice;
  if (!v.on) return false;
  const int8_t *bytes = BlockData(bank, v.current);
  if (!bytes) {
    v.on = false;
    return false;
  }
  if (v.current.length == 0) return false;
  if constexpr (IsWide(kind)) {
    lane.d = WideBlock(bank, v.current);
    if (!lane.d) return false;
  } else {
    lane.d = bytes;
  }
  const uint32_t tail = IsLinear(kind) ? 1 : 0;  // points read past the one at the position
  lane.pos = v.position;
  lane.step = v.step;
  lane.end = uint64_t(v.current.length) << 32;
  lane.bound = uint64_t(v.current.length - tail) << 32;
  // Counted once per block and then counted down, since a division costs
  // more than the frames of a short run.
  if (lane.pos >= lane.bound)
    lane.inside = 0;
  else if (lane.step == 0)
    lane.inside = UINT32_MAX;
  else
    lane.inside = uint32_t(std::min<uint64_t>((lane.bound - lane.pos + lane.step - 1) / lane.step, UINT32_MAX));
  return true;
}

// Both sides' products of a stereo voice from one multiplication: the level
// times wl + wr x 2^32, exact modulo 2^64, holds level x wl in its low half
// and level x wr (less the low half's borrow) in its high half. Each half is
// exact where both products lie within 32 bits, which Packable tells.
template <Kind kind>
constexpr bool Packable(int32_t wl, int32_t wr) {
  // Levels reach 2^15 (2^7 for 8-bit nearest points).
  const int64_t most = kind == Kind::kNearest8 ? 128 : 32768;
  return wl >= 0 && wr >= 0 && most * std::max(wl, wr) < (int64_t(1) << 31);
}

inline uint64_t PackedWeights(int32_t wl, int32_t wr) { return uint64_t(uint32_t(wl)) | uint64_t(uint32_t(wr)) << 32; }

// level x wl and level x wr, from one product.
inline void Unpack(int32_t level, uint64_t weights, int32_t &left, int32_t &right) {
  const uint64_t product = uint64_t(int64_t(level)) * weights;
  left = int32_t(uint32_t(product));
  right = int32_t(uint32_t((product - uint64_t(int64_t(left))) >> 32));
}

// A product of a level and a weight scaled as Weighted scales it.
template <Kind kind>
inline int32_t Scaled(int32_t product) {
  return kind == Kind::kNearest8 ? product : product >> 8;
}

// `n` frames of K voices whose points all lie inside their blocks. The
// lanes are copied into locals so that the loop keeps them in registers.
template <Kind kind, int channels, int K, typename Point>
void RunInside(Lane<Point> *lanes, uint32_t n, int32_t *__restrict a) {
  const Point *d[K];
  uint64_t pos[K], step[K], packed[K];
  int32_t wl[K], wr[K];
  bool packable = channels == 2;
  for (int k = 0; k < K; k++) {
    d[k] = lanes[k].d;
    pos[k] = lanes[k].pos;
    step[k] = lanes[k].step;
    wl[k] = lanes[k].wl;
    wr[k] = lanes[k].wr;
    packed[k] = PackedWeights(wl[k], wr[k]);
    packable = packable && Packable<kind>(wl[k], wr[k]);
  }
  if (packable) {  // stereo with one multiplication for both sides
    for (uint32_t f = 0; f < n; f++) {
      int32_t left = 0, right = 0;
      for (int k = 0; k < K; k++) {
        int32_t l, r;
        Unpack(LevelInside<kind>(d[k], pos[k]), packed[k], l, r);
        left += Scaled<kind>(l);
        right += Scaled<kind>(r);
        pos[k] += step[k];
      }
      a[2 * f] += left;
      a[2 * f + 1] += right;
    }
  } else {
    for (uint32_t f = 0; f < n; f++) {
      int32_t left = 0, right = 0;
      for (int k = 0; k < K; k++) {
        const int32_t level = LevelInside<kind>(d[k], pos[k]);
        left += Weighted<kind>(level, wl[k]);
        if (channels == 2) right += Weighted<kind>(level, wr[k]);
        pos[k] += step[k];
      }
      a[f * channels] += left;
      if (channels == 2) a[f * channels + 1] += right;
    }
  }
  for (int k = 0; k < K; k++) {
    lanes[k].pos = pos[k];
    lanes[k].inside -= n;
  }
}

#if defined(QAV_AVX2_LANES)
// Up to n frames of a lone voice eight at a time with AVX2; returns the frames done.
template <Kind kind, int channels, typename Point>
uint32_t RunWide(Lane<Point> &lane, uint32_t n, int32_t *a) {
  if (!simd::HasAvx2()) return 0;
  if constexpr (kind == Kind::kNearest8)
    return simd::Nearest8Wide<channels>(lane.d, lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kLinear8)
    return simd::Linear8Wide<channels>(lane.d, lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kNearest16)
    return simd::Nearest16Wide<channels>(lane.d, lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else
    return simd::Linear16Wide<channels>(lane.d, lane.pos, lane.step, lane.wl, lane.wr, n, a);
}
#endif

// Whether a lone voice of this kind has a vector loop on this processor:
// then voices go one at a time instead of in groups.
template <Kind kind>
bool VectorLoop() {
#if defined(QAV_AVX2_LANES)
  if (simd::HasAvx2()) return true;
#endif
  return kind == Kind::kLinear8 && kLinear8Lanes;
}

// A stretch of frames inside the blocks: for a lone voice, eight or four
// frames at a time where a vector loop serves it, the rest in the scalar
// loop. The vector loops split weights as the non-negative ones they
// always are.
template <Kind kind, int channels, int K, typename Point>
void RunStretch(Lane<Point> *lanes, uint32_t n, int32_t *a) {
  if constexpr (K == 1) {
    Lane<Point> &lane = lanes[0];
    if (lane.wl >= 0 && lane.wr >= 0) {
      const auto took = [&](uint32_t done) {
        lane.inside -= done;
        n -= done;
        a += size_t(done) * channels;
      };
#if defined(QAV_AVX2_LANES)
      took(RunWide<kind, channels>(lane, n, a));
#endif
#if defined(QAV_LINEAR8_LANES)
      if constexpr (kind == Kind::kLinear8) took(simd::Linear8<channels>(lane.d, lane.pos, lane.step, lane.wl, lane.wr, n, a));
#endif
    }
  }
  RunInside<kind, channels, K>(lanes, n, a);
}

// One frame of a linear voice whose next point lies past its block, the
// general way.
template <Kind kind, int channels, typename Point>
void EdgeFrame(Lane<Point> &lane, const SampleBank &bank, int32_t *a) {
  MixVoice &v = *lane.voice;
  v.position = lane.pos;
  const int64_t level = IsWide(kind) ? WideLevel(v, bank, Interpolation::kLinear)
                                     : Interpolated<Interpolation::kLinear>(v, bank, BlockData(bank, v.current));
  a[0] += int32_t((level * lane.wl) >> 8);
  if (channels == 2) a[1] += int32_t((level * lane.wr) >> 8);
  lane.pos += lane.step;
}

template <Kind kind, int channels, int K, typename Point>
void MixGroup(Lane<Point> *lanes, const SampleBank &bank, Interpolation mode, uint32_t from, uint32_t frames,
              int32_t *acc);

// A voice on its own from frame `from`: in a group of one while the fast
// loop can read its blocks, else on the general path.
template <Kind kind, int channels, typename Point>
void MixAlone(Lane<Point> lane, const SampleBank &bank, Interpolation mode, uint32_t from, uint32_t frames,
              int32_t *acc) {
  MixVoice &v = *lane.voice;
  if (from >= frames || !v.on) return;
  if (Load<kind>(lane, bank)) {
    MixGroup<kind, channels, 1>(&lane, bank, mode, from, frames, acc);
  } else if (v.on && IsWide(kind)) {
    MixWide(v, bank, mode, channels, frames - from, acc + size_t(from) * channels, lane.wl, lane.wr);
  }
}

// K loaded voices of one kind from frame `from` to `frames`, together while
// all of them sound and the fast loop can read their blocks; the others go
// on alone from the frame where that ended.
template <Kind kind, int channels, int K, typename Point>
void MixGroup(Lane<Point> *lanes, const SampleBank &bank, Interpolation mode, uint32_t from, uint32_t frames,
              int32_t *acc) {
  uint32_t done = from;
  bool together = true;
  while (done < frames && together) {
    uint32_t n = frames - done;
    for (int k = 0; k < K; k++) n = std::min(n, lanes[k].inside);
    int32_t *a = acc + size_t(done) * channels;
    if (n > 0) {
      RunStretch<kind, channels, K>(lanes, n, a);
      done += n;
    } else {  // some voice is at its block's last point
      for (int k = 0; k < K; k++) {
        if (lanes[k].pos < lanes[k].bound) {
          RunInside<kind, channels, 1>(&lanes[k], 1, a);
        } else {
          EdgeFrame<kind, channels>(lanes[k], bank, a);
        }
      }
      done++;
    }
    for (int k = 0; k < K; k++) {
      Lane<Point> &lane = lanes[k];
      lane.voice->position = lane.pos;
      if (lane.pos < lane.end) continue;
      if (!Wrap(*lane.voice, bank) || !Load<kind>(lane, bank)) together = false;
    }
  }
  if (together) return;
  for (int k = 0; k < K; k++) MixAlone<kind, channels>(lanes[k], bank, mode, done, frames, acc);
}

// The voices gathered for one group, mixed when four are in or at the end.
template <typename Point>
struct PendingGroup {
  Lane<Point> lanes[4];
  int count = 0;
};

template <Kind kind, int channels, typename Point>
void MixPending(PendingGroup<Point> &group, const SampleBank &bank, Interpolation mode, uint32_t frames,
                int32_t *acc) {
  if (VectorLoop<kind>()) {
    for (int k = 0; k < group.count; k++) MixGroup<kind, channels, 1>(&group.lanes[k], bank, mode, 0, frames, acc);
    group.count = 0;
    return;
  }
  switch (group.count) {
    case 4: MixGroup<kind, channels, 4>(group.lanes, bank, mode, 0, frames, acc); break;
    case 3: MixGroup<kind, channels, 3>(group.lanes, bank, mode, 0, frames, acc); break;
    case 2: MixGroup<kind, channels, 2>(group.lanes, bank, mode, 0, frames, acc); break;
    case 1: MixGroup<kind, channels, 1>(group.lanes, bank, mode, 0, frames, acc); break;
    default: break;
  }
  group.count = 0;
}

// A voice of 8-bit cubic points, run by run.
template <int channels>
void MixCubic(MixVoice &v, const SampleBank &bank, uint32_t frames, int32_t *acc, int32_t wl, int32_t wr) {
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

// The sounding voices of a tick, each added to the accumulators in its
// group or on its own.
template <int channels>
class VoiceSum {
 public:
  VoiceSum(const SampleBank &bank, Interpolation mode, uint32_t frames, int32_t *acc)
      : bank_(bank), mode_(mode), frames_(frames), acc_(acc) {}

  void Add(MixVoice &v, int32_t wl, int32_t wr) {
    const bool wide = WideData(bank_, v.current.sample) != nullptr;
    if (mode_ == Interpolation::kCubic) {
      if (wide)
        MixWide(v, bank_, mode_, channels, frames_, acc_, wl, wr);
      else
        MixCubic<channels>(v, bank_, frames_, acc_, wl, wr);
      return;
    }
    if (wide)
      Gather(wide_, v, wl, wr);
    else
      Gather(narrow_, v, wl, wr);
  }

  // Mixes the groups not yet full.
  void Finish() {
    Flush(narrow_);
    Flush(wide_);
  }

 private:
  template <typename Point>
  void Gather(PendingGroup<Point> &group, MixVoice &v, int32_t wl, int32_t wr) {
    Lane<Point> lane;
    lane.voice = &v;
    lane.wl = wl;
    lane.wr = wr;
    group.lanes[group.count++] = lane;
    if (group.count == 4) Flush(group);
  }

  template <typename Point>
  void Flush(PendingGroup<Point> &group) {
    const bool linear = mode_ == Interpolation::kLinear;
    if constexpr (std::is_same_v<Point, int16_t>) {
      if (linear)
        FlushAs<Kind::kLinear16>(group);
      else
        FlushAs<Kind::kNearest16>(group);
    } else {
      if (linear)
        FlushAs<Kind::kLinear8>(group);
      else
        FlushAs<Kind::kNearest8>(group);
    }
  }

  // A voice whose block the fast loop cannot read goes alone, on the
  // general path where it needs that; the others go together.
  template <Kind kind, typename Point>
  void FlushAs(PendingGroup<Point> &group) {
    int loaded = 0;
    for (int k = 0; k < group.count; k++) {
      if (Load<kind>(group.lanes[k], bank_))
        group.lanes[loaded++] = group.lanes[k];
      else
        MixAlone<kind, channels>(group.lanes[k], bank_, mode_, 0, frames_, acc_);
    }
    group.count = loaded;
    MixPending<kind, channels>(group, bank_, mode_, frames_, acc_);
  }

  const SampleBank &bank_;
  Interpolation mode_;
  uint32_t frames_;
  int32_t *acc_;
  PendingGroup<int8_t> narrow_;
  PendingGroup<int16_t> wide_;
};

}  // namespace

// A side's weight for a voice: its volume, its pan's share (in 1/256, the
// two sides summing to 512 so that they average to the mono mix) and the
// output scale.
void VoiceMixer::Weights(const MixVoice &v, int32_t &wl, int32_t &wr) const {
  int32_t left = kUnitWeight, right = kUnitWeight;
  if (v.squareRootPan) {
    const int pan = 128 + (int(v.pan) - 128) * int(separation_) / 100;
    const double root2 = std::sqrt(2.0) * kUnitWeight;
    left = int32_t(std::lround(root2 * std::sqrt((256 - pan) / 256.0)));
    right = int32_t(std::lround(root2 * std::sqrt(pan / 256.0)));
    if (channels_ == 1) left = (left + right) / 2;
  } else if (channels_ == 2) {
    int d = int(v.pan) - 128;
    if (d > 0) d = (d * 128 + 63) / 127;
    d = d * int(separation_) / 100;
    right = kUnitWeight + 2 * d;
    left = 2 * kUnitWeight - right;
  }
  const int volume = std::min(v.volume, 64);
  wl = int32_t(std::lround(volume * left * scale_));
  wr = int32_t(std::lround(volume * right * scale_));
}

template <int channels>
void VoiceMixer::MixInto(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int32_t *acc) {
  VoiceSum<channels> sum(bank, interpolation_, frames, acc);
  for (size_t i = 0; i < count; i++) {
    MixVoice &v = voices[i];
    if (!v.on) continue;
    if (v.volume <= 0) {
      Advance(v, bank, frames);
      continue;
    }
    int32_t wl, wr;
    Weights(v, wl, wr);
    sum.Add(v, wl, wr);
  }
  sum.Finish();
}

void VoiceMixer::Mix(MixVoice *voices, size_t count, const SampleBank &bank, uint32_t frames, int16_t *out) {
  const size_t words = size_t(frames) * channels_;
  if (acc_.size() < words) acc_.resize(words);
  int32_t *acc = acc_.data();
  std::fill(acc, acc + words, 0);
  if (channels_ == 2)
    MixInto<2>(voices, count, bank, frames, acc);
  else
    MixInto<1>(voices, count, bank, frames, acc);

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
