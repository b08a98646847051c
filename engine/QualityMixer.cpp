// The quality mixer: one tick with interpolation between sample points, an
// average that keeps its fraction, or stereo placement. It keeps the plain
// mixer's contract: the same stepping and loop and end checks per output
// frame (except that an interpolating loop keeps its overshoot),
// SamplesPerTick() frames per tick and one WriteTick per tick.
//
// Points are carried in 1/256 of a sample unit. A channel's contribution is
// point x volume (64 = full), and each side scales it by a gain in 1/256
// (256 in the middle, 512 at the near side, 0 at the far one), so a channel
// in the middle is exactly as loud on each side as in mono and a song whose
// channels balance left and right keeps the mono level on both sides.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/ChannelAverage.h"
#include "engine/CubicSpline.h"
#include "engine/QAV.h"
#include "engine/Smoothing.h"
#include "engine/Stepping.h"

namespace {

constexpr int32_t kMiddleGain = 256;

// The cubic is linear in its four points, so it is the sum of the points
// weighted by CatmullRom's response to each alone. The weights are
// tabulated, in 1/16384, for 4096 fractions (the position's top 12 bits):
// an integer product per point instead of the polynomial in doubles, with
// the position off by at most 1/4096 of a point. Each row sums to exactly
// 16384, so a constant stays constant.
constexpr int kCubicFractionBits = 12;
struct CubicWeights {
  int16_t row[1 << kCubicFractionBits][4] = {};
  constexpr CubicWeights() {
    for (int f = 0; f < (1 << kCubicFractionBits); f++) {
      const double t = double(f) / (1 << kCubicFractionBits);
      const double w[4] = {CatmullRom(1, 0, 0, 0, t), CatmullRom(0, 1, 0, 0, t), CatmullRom(0, 0, 1, 0, t),
                           CatmullRom(0, 0, 0, 1, t)};
      int sum = 0;
      for (int k = 0; k < 4; k++) {
        const double scaled = w[k] * 16384;
        row[f][k] = int16_t(scaled >= 0 ? int(scaled + 0.5) : -int(-scaled + 0.5));
        sum += row[f][k];
      }
      row[f][1] = int16_t(row[f][1] + 16384 - sum);
    }
  }
};
// Built by the compiler, like the plain mixer's volume table.
constexpr CubicWeights kCubic;

// Sample points around a position, 1/256 units. `d` points at the point at
// the position; linear reads d[1], cubic d[-1] to d[2].
template <Interpolation kKind>
inline int32_t PointAt(const int8_t *d, uint32_t frac) {
  if constexpr (kKind == Interpolation::kNearest) {
    return int32_t(d[0]) * 256;
  } else if constexpr (kKind == Interpolation::kLinear) {
    return (int32_t(d[0]) * 65536 + (int32_t(d[1]) - d[0]) * int32_t(frac)) >> 8;
  } else {
    const int16_t *w = kCubic.row[frac >> (16 - kCubicFractionBits)];
    return (w[0] * d[-1] + w[1] * d[0] + w[2] * d[1] + w[3] * d[2] + 32) >> 6;  // 1/16384 to 1/256, rounded
  }
}

// Points the kernel reads before and after the position.
template <Interpolation kKind>
constexpr uint64_t kBehind = kKind == Interpolation::kCubic ? 1 : 0;
template <Interpolation kKind>
constexpr uint64_t kAhead = kKind == Interpolation::kNearest ? 0 : kKind == Interpolation::kLinear ? 1 : 2;

// A sounding channel for one tick.
struct QualityVoice {
  const int8_t *data;
  uint64_t position, step;      // 48.16
  uint64_t loopStart, loopEnd;  // loopEnd 0: no loop
  uint64_t length;              // the points that can be read
  uint64_t bound;               // the first point a check or a neighbour read must handle
  int32_t volume;
  int32_t gain[2];              // left (or mono), right; 1/256
};

bool Loops(const QualityVoice &v) { return v.loopEnd > v.loopStart; }

// The point `index` names as playback reaches it: past the loop end the
// loop starts again, past the sample's end (and before its start) is
// silence.
int8_t PointOrSilence(const QualityVoice &v, int64_t index) {
  if (index < 0) return 0;
  uint64_t k = uint64_t(index);
  if (v.loopEnd != 0 && k >= v.loopEnd)
    k = Loops(v) ? v.loopStart + (k - v.loopEnd) % (v.loopEnd - v.loopStart) : v.loopStart;
  return k < v.length ? v.data[k] : 0;
}

// The plain average's accumulators fit 32 bits: each channel adds at most
// 638 x 512 in 1/256 (a cubic overshoot of 1.25 x full scale at volume 255,
// on the near side), and no song has more than 255 channels. The precise
// ones carry 2^14 more and take 64.
template <bool kPrecise>
using Accumulator = std::conditional_t<kPrecise, int64_t, int32_t>;

template <bool kPrecise, bool kStereo>
struct Accumulate;

// The plain render drops each channel's fraction after the volume.
template <bool kStereo>
struct Accumulate<false, kStereo> {
  int32_t *left, *right;
  int32_t volume, gainLeft, gainRight;
  inline void operator()(uint32_t i, int32_t point) const {
    const int32_t c = (point * volume) >> 14;
    left[i] += c * gainLeft;
    if (kStereo) right[i] += c * gainRight;
  }
};

// The precise render keeps it, so volume and side gain act as one factor.
template <bool kStereo>
struct Accumulate<true, kStereo> {
  int64_t *left, *right;
  int64_t gainLeft, gainRight;
  Accumulate(int64_t *l, int64_t *r, int32_t volume, int32_t gl, int32_t gr)
      : left(l), right(r), gainLeft(int64_t(volume) * gl), gainRight(int64_t(volume) * gr) {}
  inline void operator()(uint32_t i, int32_t point) const {
    left[i] += point * gainLeft;
    if (kStereo) right[i] += point * gainRight;
  }
};

// Mixes `n` frames of one voice, with the plain mixer's loop and end checks
// at every frame; between checks the frames run as spans in which every
// point the kernel reads lies inside the sample and before the loop end.
template <Interpolation kKind, typename Add>
void MixVoice(QualityVoice &v, uint32_t n, const Add &add) {
  const uint64_t fastEnd = v.bound > kAhead<kKind> ? v.bound - kAhead<kKind> : 0;
  uint64_t position = v.position;
  uint32_t i = 0;
  while (i < n) {
    uint64_t whole = position >> 16;
    if (v.loopEnd != 0 && whole >= v.loopEnd) {
      // Nearest stepping drops the whole points of the overshoot, as the
      // plain mixer does; interpolation keeps them, so a loop passed at
      // several points per frame neither jumps in phase nor goes flat.
      const bool keepOvershoot = kKind != Interpolation::kNearest && Loops(v);
      whole = keepOvershoot ? v.loopStart + (whole - v.loopEnd) % (v.loopEnd - v.loopStart) : v.loopStart;
      position = (whole << 16) | (position & 0xFFFF);
    }
    if (whole >= v.length) break;
    // At the loop start the point before is the loop's last one, which is
    // what precedes it on every pass after the first.
    const bool atLoopStart = kBehind<kKind> != 0 && whole == v.loopStart && Loops(v);
    if (whole < kBehind<kKind> || whole >= fastEnd || atLoopStart) {
      int8_t around[4];
      for (int d = -1; d <= 2; d++) around[d + 1] = PointOrSilence(v, int64_t(whole) + d);
      if (atLoopStart) around[0] = PointOrSilence(v, int64_t(v.loopEnd) - 1);
      add(i++, PointAt<kKind>(around + 1, uint32_t(position & 0xFFFF)));
      position += v.step;
      continue;
    }
    const uint32_t span = SpanBelow(position, v.step, fastEnd, n - i);
    for (const uint32_t end = i + span; i < end; i++) {
      add(i, PointAt<kKind>(v.data + (position >> 16), uint32_t(position & 0xFFFF)));
      position += v.step;
    }
  }
  v.position = position;
}

// A voice at volume 0 adds nothing: it only moves, through the same checks.
struct AddNothing {
  void operator()(uint32_t, int32_t) const {}
};

template <Interpolation kKind, bool kPrecise, bool kStereo>
void MixVoiceInto(QualityVoice &v, uint32_t n, Accumulator<kPrecise> *left, Accumulator<kPrecise> *right) {
  if (v.volume == 0)
    MixVoice<kKind>(v, n, AddNothing());
  else
    MixVoice<kKind>(v, n, Accumulate<kPrecise, kStereo>{left, right, v.volume, v.gain[0], v.gain[1]});
}

template <bool kPrecise>
using VoiceMixer = void (*)(QualityVoice &, uint32_t, Accumulator<kPrecise> *, Accumulator<kPrecise> *);

template <bool kPrecise, bool kStereo>
VoiceMixer<kPrecise> MixerFor(Interpolation kind) {
  switch (kind) {
    case Interpolation::kLinear: return MixVoiceInto<Interpolation::kLinear, kPrecise, kStereo>;
    case Interpolation::kCubic: return MixVoiceInto<Interpolation::kCubic, kPrecise, kStereo>;
    default: return MixVoiceInto<Interpolation::kNearest, kPrecise, kStereo>;
  }
}

// The right side's gain for a pan pulled toward the middle by the
// separation; the left side's is what remains of 512.
int32_t RightGain(uint8_t pan, unsigned separation) {
  const int32_t placed = kPanCentre + (int32_t(pan) - kPanCentre) * int32_t(separation) / 100;
  return placed <= kPanCentre ? 2 * placed : kMiddleGain + (placed - kPanCentre) * 256 / (kPanRight - kPanCentre);
}

// Division truncating toward zero by a fixed positive divisor, exact: a
// multiplication by the reciprocal lands within one of the quotient, and the
// remainder puts it right. A hardware division per frame and side would
// cost more than mixing a voice.
class TruncatingDivider {
 public:
  explicit TruncatingDivider(int64_t divisor) : divisor_(divisor), reciprocal_(1.0 / double(divisor)) {}
  int64_t operator()(int64_t x) const {
    int64_t q = int64_t(double(x) * reciprocal_);
    const int64_t r = x - q * divisor_;
    if (x >= 0) {
      if (r >= divisor_) q++;
      if (r < 0) q--;
    } else {
      if (r <= -divisor_) q--;
      if (r > 0) q++;
    }
    return q;
  }

 private:
  int64_t divisor_;
  double reciprocal_;
};

// The average's division by the channel count, chosen once per tick: none
// for one channel, the exact reciprocal of the plain mixer where its bound
// holds, else TruncatingDivider.
struct NoDivision {
  int64_t operator()(int64_t x) const { return x; }
};
struct ReciprocalDivision {
  ChannelAverage reciprocal;
  int64_t operator()(int64_t x) const { return reciprocal(int32_t(x)); }
};

// Per mixed channel, what a tick's value can reach before the division: a
// point of 1.25 x full scale (the cubic's overshoot) at volume 255 on the
// near side, in the units the precise and the plain averages divide.
constexpr uint64_t kPreciseBound = (uint64_t(40960) * 255 * 512) >> 14;
constexpr uint64_t kPlainBound = ((uint64_t(40960) * 255) >> 14) * 2 + 2;

template <typename Convert>
void WithDivision(int64_t numChannels, uint64_t mixedChannels, bool precise, Convert convert) {
  const uint64_t bound = precise ? kPreciseBound : kPlainBound;
  if (numChannels == 1)
    convert(NoDivision());
  else if (ChannelAverage::ExactFor(mixedChannels * (bound / 510 + 1), uint32_t(numChannels)))
    convert(ReciprocalDivision{ChannelAverage(uint32_t(numChannels))});
  else
    convert(TruncatingDivider(numChannels));
}

// Quotient by 2^bits truncated toward zero, as a division would give.
template <int kBits>
inline int64_t TruncatedShift(int64_t x) {
  return (x + ((x >> 63) & ((int64_t(1) << kBits) - 1))) >> kBits;
}

// One side's accumulator as an output value before the clip. The plain
// average drops its fraction before it is scaled to 16 bits, the precise
// one scales first. Accumulators are in 1/2^22 of a sample unit for the
// precise render, 1/256 for the plain one.
template <bool kPrecise, typename Divide>
inline int64_t Average16(int64_t acc, const Divide &divide) {
  return kPrecise ? divide(TruncatedShift<14>(acc)) : divide(acc >> 8) * 256;
}
template <bool kPrecise, typename Divide>
inline int64_t Average8(int64_t acc, const Divide &divide) {
  return kPrecise ? divide(TruncatedShift<22>(acc)) : divide(acc >> 8);
}

int16_t Clip16(int64_t v) { return int16_t(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767)); }

// The output gain as a factor in 1/65536: exactly 65536 at 0 mB, so the
// level is untouched unless a gain is asked for.
int64_t GainFactor(int millibels) {
  if (millibels == 0) return 65536;
  return int64_t(std::lround(65536.0 * std::pow(10.0, millibels / 2000.0)));
}

inline int64_t WithGain(int64_t value, int64_t gain) { return (value * gain) >> 16; }

// Averages, clips and smooths one side of the tick; returns the last
// clipped value, as the clip field holds it after a tick.
template <bool kPrecise, typename Divide>
int32_t ConvertSide16(const Accumulator<kPrecise> *acc, int16_t *out, uint32_t n, const Divide &divide,
                      int64_t gain) {
  for (uint32_t i = 0; i < n; i++) out[i] = Clip16(WithGain(Average16<kPrecise>(acc[i], divide), gain));
  const int32_t last = out[n - 1];
  SmoothTick(out, n);
  return last;
}

template <bool kPrecise, typename Divide>
int32_t ConvertTo8(const Accumulator<kPrecise> *acc, int8_t *out, uint32_t n, const Divide &divide, int64_t gain) {
  for (uint32_t i = 0; i < n; i++)
    out[i] = int8_t(
        std::min<int64_t>(std::max<int64_t>(WithGain(Average8<kPrecise>(acc[i], divide), gain), -128), 127));
  return out[n - 1];
}

// One tick of every voice into `mix` (side after side), then averaged,
// clipped, smoothed and written.
template <bool kPrecise>
void MixTick(ModulePlayer &p, std::vector<Accumulator<kPrecise>> &mix) {
  const uint32_t n = p.SamplesPerTick();
  const unsigned sides = p.OutputChannels();
  const size_t points = size_t(n) * sides;
  if (n == 0 || mix.size() < points || p.sideWords.size() < points || p.outBuffer.size() < points) return;
  Accumulator<kPrecise> *left = mix.data(), *right = left + n;
  std::fill(mix.begin(), mix.begin() + points, 0);

  const VoiceMixer<kPrecise> mixVoice =
      sides == 2 ? MixerFor<kPrecise, true>(p.render.interpolation) : MixerFor<kPrecise, false>(p.render.interpolation);
  for (p.channel = 0; p.channel < p.channels.size(); p.channel++) {
    ChannelState &ch = p.channels[p.channel];
    const _QAVSample *s = p.SoundingSample(ch);
    if (!s) continue;
    QualityVoice v;
    v.data = s->data.data();
    LoadStepping(v, ch, *s);
    v.volume = ch.volume;
    v.gain[1] = sides == 2 ? RightGain(ch.pan, p.render.stereoSeparation) : 0;
    v.gain[0] = sides == 2 ? 2 * kMiddleGain - v.gain[1] : kMiddleGain;
    mixVoice(v, n, left, right);
    ch.position = uint32_t(v.position >> 16);
    ch.positionFrac = uint16_t(v.position);
  }

  const int64_t numChannels = p.song.numChannels;
  const int64_t gain = GainFactor(p.render.gainMillibels);
  if (numChannels == 0) {
    std::fill(p.outBuffer.begin(), p.outBuffer.begin() + points, 0);  // nothing to average
    p.WriteQualityTick(p.outBuffer.data(), (p.bits == 16 ? 2 : 1) * points);
    return;
  }
  if (p.bits != 16) {
    int8_t *out = reinterpret_cast<int8_t *>(p.outBuffer.data());
    WithDivision(numChannels, p.channels.size(), kPrecise,
                 [&](const auto &divide) { p.clipValue = ConvertTo8<kPrecise>(left, out, n, divide, gain); });
    p.WriteQualityTick(out, n);
    return;
  }
  WithDivision(numChannels, p.channels.size(), kPrecise, [&](const auto &divide) {
    for (unsigned side = 0; side < sides; side++) {
      const int32_t last = ConvertSide16<kPrecise>(mix.data() + size_t(side) * n, p.sideWords.data() + size_t(side) * n,
                                                   n, divide, gain);
      if (side == 0) p.clipValue = last;
    }
  });
  if (sides == 1) {
    p.WriteQualityTick(p.sideWords.data(), n * sizeof(int16_t));
    return;
  }
  int16_t *frames = p.outBuffer.data();
  for (uint32_t i = 0; i < n; i++) {
    frames[2 * i] = p.sideWords[i];
    frames[2 * i + 1] = p.sideWords[n + i];
  }
  p.WriteQualityTick(frames, points * sizeof(int16_t));
}

}  // namespace

void ModulePlayer::ResizeQualityBuffers(uint32_t n) {
  const size_t points = QualityMixing() ? size_t(n) * OutputChannels() : 0;
  // Both, so that a change of precision between ticks still finds room.
  wideMix.assign(points, 0);
  plainMix.assign(points, 0);
  sideWords.assign(points, 0);
}

void ModulePlayer::MixQuality() {
  if (render.precise)
    MixTick<true>(*this, wideMix);
  else
    MixTick<false>(*this, plainMix);
}

void ModulePlayer::MoveQualityVoices() {
  const uint32_t n = SamplesPerTick();
  const size_t points = size_t(n) * OutputChannels();
  const size_t room = render.precise ? wideMix.size() : plainMix.size();
  if (n == 0 || room < points || sideWords.size() < points || outBuffer.size() < points) return;
  for (channel = 0; channel < channels.size(); channel++) {
    ChannelState &ch = channels[channel];
    const _QAVSample *s = SoundingSample(ch);
    if (!s) continue;
    QualityVoice v;
    v.data = s->data.data();
    LoadStepping(v, ch, *s);
    switch (render.interpolation) {
      case Interpolation::kLinear: MixVoice<Interpolation::kLinear>(v, n, AddNothing()); break;
      case Interpolation::kCubic: MixVoice<Interpolation::kCubic>(v, n, AddNothing()); break;
      default: MixVoice<Interpolation::kNearest>(v, n, AddNothing()); break;
    }
    ch.position = uint32_t(v.position >> 16);
    ch.positionFrac = uint16_t(v.position);
  }
}

void ModulePlayer::WriteQualityTick(const void *data, size_t bytes) { WriteTick(data, bytes); }
