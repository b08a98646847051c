// The mixer: one tick of every sounding channel into 32-bit accumulators,
// then averaging, clipping and smoothing into 16-bit (or 8-bit) PCM.
//
// The tick is cut into runs in which no channel reaches its loop end or its
// sample's end, so inside a run no channel needs a check; the channels of a
// run are summed four at a time in registers, and each accumulator is
// stored once per group of four rather than once per channel.
#include <algorithm>
#include <cstring>

#include "engine/ChannelAverage.h"
#include "engine/CubicSpline.h"
#include "engine/ProgramStdio.h"
#include "engine/QAV.h"
#include "engine/Smoothing.h"
#include "engine/Stepping.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert((-1 >> 6) == -1, "the mixer relies on arithmetic right shifts");

namespace {

// Every sample value scaled by every volume, (value x volume) >> 6, indexed
// by the volume and the value's byte: a voice reads one row of 256 entries,
// which replaces a multiplication and a shift per sample with a load.
struct ScaledValues {
  int16_t row[256][256] = {};
  constexpr ScaledValues() {
    for (int volume = 0; volume < 256; volume++)
      for (int byte = 0; byte < 256; byte++)
        row[volume][byte] = int16_t(((byte < 128 ? byte : byte - 256) * volume) >> 6);
  }
};
// Built by the compiler: read-only data whose pages load as rows are used.
constexpr ScaledValues kScaled;

// A sounding channel during one tick, with its position and step in 48.16.
struct Voice {
  ChannelState *channel;
  const uint8_t *data;
  const int16_t *scaled;  // the row of kScaled for the channel's volume
  uint64_t position;
  uint64_t step;
  uint64_t loopStart, loopEnd;  // loopEnd 0: no loop
  uint64_t length;              // the bytes that can be read
  uint64_t bound;               // the first position at which a check can fire
  uint32_t remaining;           // samples to mix before the next check
};

// The loop and end checks at the voice's position, as every output sample
// makes them; then how far the voice can run before they matter again.
// False when the sample has ended for this tick.
inline bool Check(Voice &v, uint32_t limit) {
  uint64_t whole = v.position >> 16;
  if (v.loopEnd != 0 && whole >= v.loopEnd) {
    whole = v.loopStart;  // the overshoot is dropped; the fraction stays
    v.position = (whole << 16) | (v.position & 0xFFFF);
  }
  if (whole >= v.length) return false;
  // A loop start at or past the loop end mixes one value per reset.
  v.remaining = whole >= v.bound ? 1 : SpanBelow(v.position, v.step, v.bound, limit);
  return true;
}

inline void StoreBack(const Voice &v) {
  v.channel->position = uint32_t(v.position >> 16);
  v.channel->positionFrac = uint16_t(v.position);
}

// Sums K voices over `count` samples; the first group of a run stores, the
// others add to what is there.
template <int K, bool kStore>
void MixGroup(int32_t *acc, uint32_t count, Voice *voices) {
  const uint8_t *data[K];
  const int16_t *scaled[K];
  uint64_t position[K], step[K];
  for (int k = 0; k < K; k++) {
    data[k] = voices[k].data;
    scaled[k] = voices[k].scaled;
    position[k] = voices[k].position;
    step[k] = voices[k].step;
  }
  for (uint32_t i = 0; i < count; i++) {
    int32_t sum = kStore ? 0 : acc[i];
    for (int k = 0; k < K; k++) {
      sum += scaled[k][data[k][position[k] >> 16]];
      position[k] += step[k];
    }
    acc[i] = sum;
  }
  for (int k = 0; k < K; k++) voices[k].position = position[k];
}

#if defined(__SSE2__)
// Whether four voices can run `count` samples as 16.16 offsets from the
// bytes they start at: the last offset must stay below 2^32.
inline bool FitsPacked(uint32_t count, const Voice *voices) {
  for (int k = 0; k < 4; k++)
    if ((voices[k].position & 0xFFFF) + uint64_t(count) * voices[k].step >= (uint64_t(1) << 32)) return false;
  return true;
}

// Four voices with their offsets in one vector: one addition steps all
// four, and each byte index is the high half of its lane.
template <bool kStore>
void MixFourPacked(int32_t *acc, uint32_t count, Voice *voices) {
  const uint8_t *base[4];
  const int16_t *scaled[4];
  alignas(16) uint32_t offset[4], step[4];
  for (int k = 0; k < 4; k++) {
    base[k] = voices[k].data + (voices[k].position >> 16);
    scaled[k] = voices[k].scaled;
    offset[k] = uint32_t(voices[k].position & 0xFFFF);
    step[k] = uint32_t(voices[k].step);
  }
  __m128i at = _mm_load_si128(reinterpret_cast<const __m128i *>(offset));
  const __m128i by = _mm_load_si128(reinterpret_cast<const __m128i *>(step));
  for (uint32_t i = 0; i < count; i++) {
    const int32_t sum = scaled[0][base[0][_mm_extract_epi16(at, 1)]] + scaled[1][base[1][_mm_extract_epi16(at, 3)]] +
                        scaled[2][base[2][_mm_extract_epi16(at, 5)]] + scaled[3][base[3][_mm_extract_epi16(at, 7)]];
    at = _mm_add_epi32(at, by);
    acc[i] = kStore ? sum : acc[i] + sum;
  }
  _mm_store_si128(reinterpret_cast<__m128i *>(offset), at);
  for (int k = 0; k < 4; k++)
    voices[k].position = ((voices[k].position >> 16) << 16) + offset[k];
}
#endif

template <bool kStore>
void MixGroupOf(uint32_t k, int32_t *acc, uint32_t count, Voice *voices) {
  switch (k) {
    case 1: MixGroup<1, kStore>(acc, count, voices); break;
    case 2: MixGroup<2, kStore>(acc, count, voices); break;
    case 3: MixGroup<3, kStore>(acc, count, voices); break;
    default:
#if defined(__SSE2__)
      if (FitsPacked(count, voices)) {
        MixFourPacked<kStore>(acc, count, voices);
        break;
      }
#endif
      MixGroup<4, kStore>(acc, count, voices);
      break;
  }
}

// One run of `count` samples of all voices; stores into `acc` unless
// `add`, in which case it adds.
void MixRun(int32_t *acc, uint32_t count, Voice *voices, uint32_t numVoices, bool add) {
  uint32_t k = 0;
  if (!add) {
    const uint32_t first = std::min<uint32_t>(numVoices, 4);
    MixGroupOf<true>(first, acc, count, voices);
    k = first;
  }
  for (; k < numVoices; k += 4) MixGroupOf<false>(std::min<uint32_t>(numVoices - k, 4), acc, count, voices + k);
}

// Mixes up to kBatch voices through the whole tick, cutting it into runs at
// every voice's next check. A batch that is not the first adds.
constexpr uint32_t kBatch = 4;

void MixBatch(int32_t *acc, uint32_t n, Voice *voices, uint32_t numVoices, bool add) {
  uint32_t live = 0;
  for (uint32_t v = 0; v < numVoices; v++) {
    if (Check(voices[v], n))
      voices[live++] = voices[v];
    else
      StoreBack(voices[v]);
  }
  uint32_t i = 0;
  while (i < n) {
    if (live == 0) {
      if (!add) std::memset(acc + i, 0, (n - i) * sizeof(int32_t));
      break;
    }
    uint32_t run = n - i;
    for (uint32_t v = 0; v < live; v++) run = std::min(run, voices[v].remaining);
    MixRun(acc + i, run, voices, live, add);
    i += run;
    for (uint32_t v = 0; v < live;) {
      Voice &voice = voices[v];
      voice.remaining -= run;
      if (voice.remaining == 0 && i < n && !Check(voice, n - i)) {
        StoreBack(voice);
        voice = voices[--live];  // order does not matter: the sum is exact
        continue;
      }
      v++;
    }
  }
  for (uint32_t v = 0; v < live; v++) StoreBack(voices[v]);
}

// A voice at volume 0 adds nothing, so it only moves: through the same
// checks as a mixed voice, each run's steps added at once.
void AdvanceSilently(Voice &v, uint32_t n) {
  for (uint32_t i = 0; i < n && Check(v, n - i); i += v.remaining) v.position += uint64_t(v.remaining) * v.step;
  StoreBack(v);
}

inline int32_t ClipTo16(int32_t average) {
  const int32_t v = std::min(std::max(average, -128), 128) * 256;
  return std::min(v, 32767);
}

inline int32_t ClipTo8(int32_t average) { return std::min(std::max(average, -128), 127); }

// The average of one channel is the accumulator itself.
struct NoAverage {
  int32_t operator()(int32_t x) const { return x; }
#if defined(__SSE2__)
  __m128i operator()(__m128i x) const { return x; }
#endif
};

// Two, four, eight, sixteen or thirty-two channels: a shift, rounded
// toward zero by adding divisor - 1 to negative values first.
struct ShiftingAverage {
  int shift;
  int32_t operator()(int32_t x) const { return (x + ((x >> 31) & ((1 << shift) - 1))) >> shift; }
#if defined(__SSE2__)
  __m128i operator()(__m128i x) const {
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32((1 << shift) - 1));
    return _mm_sra_epi32(_mm_add_epi32(x, bias), _mm_cvtsi32_si128(shift));
  }
#endif
};

// Plain division, for channel counts far beyond any loader's, where the
// reciprocal is not proven exact. The quotient is held within the clip
// range plus one, so scaling it cannot overflow.
struct DividingAverage {
  int32_t divisor;
  int32_t operator()(int32_t x) const { return std::min(std::max(x / divisor, -129), 129); }
#if defined(__SSE2__)
  __m128i operator()(__m128i x) const {
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(v), x);
    for (int32_t &value : v) value = (*this)(value);
    return _mm_load_si128(reinterpret_cast<const __m128i *>(v));
  }
#endif
};

// Averages and clips (eight words at a time, where the saturating packs do
// the clip), then smooths. Returns the last clipped value, which is what
// the clip field holds after a tick.
template <typename Average>
int32_t ConvertTo16(const int32_t *acc, int16_t *out, uint32_t n, const Average &average) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 8 <= n; i += 8) {
    const __m128i a = average(_mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + i)));
    const __m128i b = average(_mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + i + 4)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                     _mm_packs_epi32(_mm_slli_epi32(a, 8), _mm_slli_epi32(b, 8)));
  }
#endif
  for (; i < n; i++) out[i] = int16_t(ClipTo16(average(acc[i])));
  SmoothTick(out, n);
  return ClipTo16(average(acc[n - 1]));
}

template <typename Average>
int32_t ConvertTo8(const int32_t *acc, int8_t *out, uint32_t n, const Average &average) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    __m128i q[4];
    for (int k = 0; k < 4; k++)
      q[k] = average(_mm_loadu_si128(reinterpret_cast<const __m128i *>(acc + i + 4 * k)));
    const __m128i words = _mm_packs_epi32(q[0], q[1]), words2 = _mm_packs_epi32(q[2], q[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi16(words, words2));
  }
#endif
  for (; i < n; i++) out[i] = int8_t(ClipTo8(average(acc[i])));
  return ClipTo8(average(acc[n - 1]));
}

// Runs `convert` with the averaging division by the channel count: a shift
// for powers of two, else the reciprocal multiplication wherever it is
// exact. The fast paths scale the average by 256 in 32 bits, which is safe
// while no accumulator reaches 2^23 in magnitude (each mixed channel adds at
// most 510); that holds, like the reciprocal's exactness, for every channel
// count the loaders make.
template <typename Convert>
int32_t WithAverage(uint64_t mixedChannels, unsigned numChannels, Convert convert) {
  if (mixedChannels * 510 >= (uint64_t(1) << 23)) return convert(DividingAverage{int32_t(numChannels)});
  if (numChannels == 1) return convert(NoAverage());
  for (int shift = 1; shift <= 5; shift++)
    if (numChannels == 1u << shift) return convert(ShiftingAverage{shift});
  if (ChannelAverage::ExactFor(mixedChannels, numChannels)) return convert(ChannelAverage(numChannels));
  return convert(DividingAverage{int32_t(numChannels)});
}

}  // namespace

const _QAVSample *ModulePlayer::SoundingSample(ChannelState &ch) {
  const _QAVSample *s = SampleOf(ch);
  if (s && s->length <= 2) {
    ch.sample = 0;  // too short to be heard; silent until a cell names a sample
    return nullptr;
  }
  if (!s) return nullptr;
  ch.stepInt = ch.frequency / mixRate;
  ch.stepFrac = uint16_t((uint64_t(ch.frequency % mixRate) << 16) / mixRate);
  return s;
}

void ModulePlayer::MixChannels() {
  if (mixMode != MixMode::kMix) {
    if (mixMode == MixMode::kMove) MoveVoices();
    return;
  }
  if (QualityMixing()) {
    MixQuality();
    return;
  }
  const uint32_t n = SamplesPerTick();
  if (n == 0 || mixBuffer.size() < n || outBuffer.size() < n) return;
  int32_t *acc = mixBuffer.data();

  Voice voices[kBatch];
  uint32_t numVoices = 0;
  bool add = false;
  for (channel = 0; channel < channels.size(); channel++) {
    ChannelState &ch = channels[channel];
    const _QAVSample *s = SoundingSample(ch);
    if (!s) continue;
    Voice &v = voices[numVoices];
    v.channel = &ch;
    v.data = reinterpret_cast<const uint8_t *>(s->data.data());
    v.scaled = kScaled.row[ch.volume];
    LoadStepping(v, ch, *s);
    if (ch.volume == 0) {
      AdvanceSilently(v, n);
      continue;
    }
    if (++numVoices == kBatch) {
      MixBatch(acc, n, voices, numVoices, add);
      numVoices = 0;
      add = true;
    }
  }
  if (numVoices != 0 || !add) MixBatch(acc, n, voices, numVoices, add);

  const unsigned numChannels = song.numChannels;
  if (numChannels == 0) {
    std::memset(outBuffer.data(), 0, n * sizeof(int16_t));  // nothing to average
    WriteTick(outBuffer.data(), (bits == 16 ? 2 : 1) * size_t(n));
    return;
  }
  const uint64_t mixed = channels.size();
  if (bits == 16) {
    int16_t *out = outBuffer.data();
    clipValue = WithAverage(mixed, numChannels, [&](auto divide) { return ConvertTo16(acc, out, n, divide); });
    WriteTick(out, n * sizeof(int16_t));
  } else {
    int8_t *out = reinterpret_cast<int8_t *>(outBuffer.data());
    clipValue = WithAverage(mixed, numChannels, [&](auto divide) { return ConvertTo8(acc, out, n, divide); });
    WriteTick(out, n);
  }
}

void ModulePlayer::MoveVoices() {
  if (QualityMixing()) {
    MoveQualityVoices();
    return;
  }
  const uint32_t n = SamplesPerTick();
  if (n == 0 || mixBuffer.size() < n || outBuffer.size() < n) return;
  for (channel = 0; channel < channels.size(); channel++) {
    ChannelState &ch = channels[channel];
    const _QAVSample *s = SoundingSample(ch);
    if (!s) continue;
    Voice v;
    v.channel = &ch;
    LoadStepping(v, ch, *s);
    AdvanceSilently(v, n);
  }
}

void ModulePlayer::WriteTick(const void *data, size_t bytes) {
  lastTickData = data;
  lastTickBytes = bytes;
  if (writeFailed || !outFile) return;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if (bits == 16) {
    int16_t *words = static_cast<int16_t *>(const_cast<void *>(data));
    for (size_t i = 0; i < bytes / 2; i++)
      words[i] = int16_t(uint16_t(words[i]) << 8 | uint16_t(words[i]) >> 8);
  }
#endif
  const ProgramStdio *stdio = ProgramStdioIfLinked();
  if (!stdio || stdio->write(data, bytes, outFile) != bytes) writeFailed = true;
}

double CubicSpline(double y0, double y1, double y2, double y3, double t) { return CatmullRom(y0, y1, y2, y3, t); }
