#include "tracker/mixer/FourVoicePath.h"

#include <algorithm>

#include "tracker/mixer/CubicTable.h"
#include "tracker/mixer/GeneralPath.h"
#include "tracker/mixer/SincTable.h"
#include "tracker/mixer/Simd.h"

namespace voice {
namespace {

// How a group's voices turn points into levels: nearest, linear, cubic or
// sinc, from 8-bit data or from 16-bit.
enum class Kind { kNearest8, kLinear8, kCubic8, kSinc8, kNearest16, kLinear16, kCubic16, kSinc16 };

constexpr bool IsWide(Kind kind) { return kind >= Kind::kNearest16; }
constexpr bool IsLinear(Kind kind) { return kind == Kind::kLinear8 || kind == Kind::kLinear16; }
constexpr bool IsCubic(Kind kind) { return kind == Kind::kCubic8 || kind == Kind::kCubic16; }
constexpr bool IsSinc(Kind kind) { return kind == Kind::kSinc8 || kind == Kind::kSinc16; }
// Cubic and sinc levels come from tabulated weights, in 1/128 of a step.
constexpr bool IsTabulated(Kind kind) { return IsCubic(kind) || IsSinc(kind); }
// Points read before and after the one at the position.
constexpr uint32_t PointsBefore(Kind kind) { return IsSinc(kind) ? sinc::kBefore : IsCubic(kind) ? 1 : 0; }
constexpr uint32_t PointsAfter(Kind kind) {
  return IsSinc(kind) ? sinc::kAfter : IsCubic(kind) ? 2 : IsLinear(kind) ? 1 : 0;
}

// A voice's level at `pos`, where the points it reads lie inside the block
// at `d`: 8-bit nearest levels are the point itself, cubic ones in 1/128 of
// an 8-bit step (CubicTable.h), the others in 1/256.
template <Kind kind, typename Point>
inline int32_t LevelInside(const Point *d, uint64_t pos) {
  const size_t at = size_t(pos >> 32);
  if constexpr (kind == Kind::kSinc8) {
    return sinc::Level8(d + at - sinc::kBefore, uint32_t(pos));
  } else if constexpr (kind == Kind::kSinc16) {
    return sinc::Level16(d + at - sinc::kBefore, uint32_t(pos));
  } else if constexpr (kind == Kind::kCubic8) {
    return cubic::Level8(d[at - 1], d[at], d[at + 1], d[at + 2], uint32_t(pos));
  } else if constexpr (kind == Kind::kCubic16) {
    return cubic::Level16(d[at - 1], d[at], d[at + 1], d[at + 2], uint32_t(pos));
  } else if constexpr (!IsLinear(kind)) {
    return d[at];
  } else if constexpr (kind == Kind::kLinear8) {
    const int y1 = d[at], y2 = d[at + 1];
    return y1 * 256 + int32_t((int64_t(y2 - y1) * (uint32_t(pos) >> 8)) >> 16);
  } else {
    return Linear16Level(d[at], d[at + 1], uint32_t(pos));
  }
}

// What a level adds to an accumulator at weight `w`.
template <Kind kind>
inline int32_t Weighted(int32_t level, int32_t w) {
  if constexpr (kind == Kind::kNearest8) return level * w;
  if constexpr (IsTabulated(kind)) return cubic::Weighted(level, w);
  return int32_t((int64_t(level) * w) >> 8);
}

// A voice of a group, as the fast loop reads it.
template <typename Point>
struct Lane {
  MixVoice *voice;
  int32_t wl, wr;
  const Point *d = nullptr;
  uint64_t pos = 0, step = 0;
  uint64_t low = 0;    // the first position whose points before it lie in the block
  uint64_t bound = 0;  // the first position whose points after it the fast loop cannot read
  uint64_t end = 0;    // the block's end
  uint32_t inside = 0;  // frames before the position reaches the bound
  bool vector = true;   // the vector loops may take it
};

// The 16-bit points of the voice's block, or null where its sample has none
// or they do not cover the block.
const int16_t *WideBlock(const SampleBank &bank, const VoiceBlock &block) {
  const std::vector<int16_t> *wide = WideData(bank, block.sample);
  if (!wide || wide->size() < size_t(block.start) + block.length) return nullptr;
  return wide->data() + block.start;
}

// The frames before the lane's position reaches its bound, 0 where its
// points do not lie inside the block. Counted once per block (and after
// each frame at its start) and then counted down, since a division costs
// more than the frames of a short run.
template <typename Point>
void Count(Lane<Point> &lane) {
  if (lane.pos >= lane.bound || lane.pos < lane.low)
    lane.inside = 0;
  else if (lane.step == 0)
    lane.inside = UINT32_MAX;
  else
    lane.inside = uint32_t(std::min<uint64_t>((lane.bound - lane.pos + lane.step - 1) / lane.step, UINT32_MAX));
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
  lane.pos = v.position;
  lane.step = v.step;
  lane.end = uint64_t(v.current.length) << 32;
  const uint32_t after = PointsAfter(kind);
  lane.bound = v.current.length > after ? uint64_t(v.current.length - after) << 32 : 0;
  lane.low = uint64_t(PointsBefore(kind)) << 32;
  Count(lane);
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
  if constexpr (kind == Kind::kNearest8) return product;
  return product >> (IsTabulated(kind) ? cubic::kLevelShift : 8);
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
    return simd::Nearest8Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kLinear8)
    return simd::Linear8Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kSinc8)
    return simd::Sinc8Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kSinc16)
    return simd::Sinc16Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kCubic8)
    return simd::Cubic8Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kNearest16)
    return simd::Nearest16Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else if constexpr (kind == Kind::kLinear16)
    return simd::Linear16Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
  else
    return simd::Cubic16Wide<channels>(lane.d, uint32_t(lane.end >> 32), lane.pos, lane.step, lane.wl, lane.wr, n, a);
}
#endif

// Whether a lone voice of this kind has a vector loop on this processor:
// then voices go one at a time instead of in groups.
template <Kind kind>
bool VectorLoop(bool allowed) {
  if (!allowed) return false;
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
    if (lane.vector && lane.wl >= 0 && lane.wr >= 0) {
      [[maybe_unused]] const auto took = [&](uint32_t done) {  // no vector loop on some targets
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

// One frame of an interpolated voice some of whose points lie outside its
// block, the general way.
template <Kind kind, int channels, typename Point>
void EdgeFrame(Lane<Point> &lane, const SampleBank &bank, int32_t *a) {
  MixVoice &v = *lane.voice;
  v.position = lane.pos;
  int32_t level;
  if constexpr (kind == Kind::kSinc16)
    level = Sinc16Level(v, bank);
  else if constexpr (kind == Kind::kSinc8)
    level = Sinc8Level(v, bank, BlockData(bank, v.current));
  else if constexpr (kind == Kind::kCubic16)
    level = Cubic16Level(v, bank);
  else if constexpr (kind == Kind::kCubic8)
    level = Cubic8Level(v, bank, BlockData(bank, v.current));
  else if constexpr (IsWide(kind)) {
    // Short loops put most of their frames here, at a block's last point:
    // that one is in the lane's full-width points, only the one after it
    // lies in the next block.
    const uint64_t at = lane.pos >> 32;
    if (at + 1 == v.current.length)
      level = Linear16Level(lane.d[at], WidePointAt(v, bank, 1), uint32_t(lane.pos));
    else
      level = int32_t(WideLevel(v, bank, Interpolation::kLinear));
  }
  else
    level = Linear8Level(v, bank, BlockData(bank, v.current));
  a[0] += Weighted<kind>(level, lane.wl);
  if (channels == 2) a[1] += Weighted<kind>(level, lane.wr);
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
    } else {  // some voice is at its block's first point or its last
      for (int k = 0; k < K; k++) {
        if (lanes[k].inside > 0) {
          RunInside<kind, channels, 1>(&lanes[k], 1, a);
        } else {
          EdgeFrame<kind, channels>(lanes[k], bank, a);
          Count(lanes[k]);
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
  if (VectorLoop<kind>(group.count > 0 && group.lanes[0].vector)) {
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

// Loads the pending voices as lanes of `kind` and mixes them: a voice whose
// block the fast loop cannot read goes alone, on the general path where it
// needs that; the others go together.
template <Kind kind, int channels>
void FlushAs(const VoiceSum::Pending *pending, int count, const SampleBank &bank, Interpolation mode, uint32_t frames,
             int32_t *acc) {
  using Point = std::conditional_t<IsWide(kind), int16_t, int8_t>;
  PendingGroup<Point> group;
  for (int k = 0; k < count; k++) {
    Lane<Point> lane;
    lane.voice = pending[k].voice;
    lane.wl = pending[k].wl;
    lane.wr = pending[k].wr;
    lane.vector = pending[k].vector;
    if (Load<kind>(lane, bank))
      group.lanes[group.count++] = lane;
    else
      MixAlone<kind, channels>(lane, bank, mode, 0, frames, acc);
  }
  MixPending<kind, channels>(group, bank, mode, frames, acc);
}

template <int channels>
void FlushIn(const VoiceSum::Pending *pending, int count, bool wide, const SampleBank &bank, Interpolation mode,
             uint32_t frames, int32_t *acc) {
  const bool linear = mode == Interpolation::kLinear;
  if (mode == kSincInterpolation) {
    if (wide)
      FlushAs<Kind::kSinc16, channels>(pending, count, bank, mode, frames, acc);
    else
      FlushAs<Kind::kSinc8, channels>(pending, count, bank, mode, frames, acc);
  } else if (mode == Interpolation::kCubic) {
    if (wide)
      FlushAs<Kind::kCubic16, channels>(pending, count, bank, mode, frames, acc);
    else
      FlushAs<Kind::kCubic8, channels>(pending, count, bank, mode, frames, acc);
  } else if (wide && linear)
    FlushAs<Kind::kLinear16, channels>(pending, count, bank, mode, frames, acc);
  else if (wide)
    FlushAs<Kind::kNearest16, channels>(pending, count, bank, mode, frames, acc);
  else if (linear)
    FlushAs<Kind::kLinear8, channels>(pending, count, bank, mode, frames, acc);
  else
    FlushAs<Kind::kNearest8, channels>(pending, count, bank, mode, frames, acc);
}

}  // namespace

void VoiceSum::Add(MixVoice &v, int32_t wl, int32_t wr) {
  const bool wide = WideData(bank_, v.current.sample) != nullptr;
  Pending *group = wide ? wide_ : narrow_;
  int &count = wide ? wideCount_ : narrowCount_;
  group[count++] = {&v, wl, wr, vectorLoops_};
  if (count == 4) Flush(group, count, wide);
}

void VoiceSum::Finish() {
  Flush(narrow_, narrowCount_, false);
  Flush(wide_, wideCount_, true);
}

void VoiceSum::Flush(Pending *group, int &count, bool wide) {
  if (count == 0) return;
  if (channels_ == 2)
    FlushIn<2>(group, count, wide, bank_, mode_, frames_, acc_);
  else
    FlushIn<1>(group, count, wide, bank_, mode_, frames_, acc_);
  count = 0;
}

}  // namespace voice
