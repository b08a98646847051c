// The mixer: one tick of every sounding channel into 32-bit accumulators,
// then averaging, clipping and smoothing into 16-bit (or 8-bit) PCM.
#include <algorithm>
#include <cstring>

#include "engine/QAV.h"

static_assert((-1 >> 6) == -1, "the mixer relies on arithmetic right shifts");

namespace {

// Adds `count` picked sample values into `acc`, stepping a 48.16 position.
// The caller has made sure every position picked lies inside the data.
inline uint64_t MixSpan(int32_t *acc, uint32_t count, const int8_t *data, int volume,
                        uint64_t position, uint64_t step) {
  for (uint32_t i = 0; i < count; i++) {
    acc[i] += (data[position >> 16] * volume) >> 6;
    position += step;
  }
  return position;
}

// How many positions from `position` on, `step` apart, lie below `bound`
// (at least 1, since the caller checked the first), capped at `limit`.
inline uint32_t SpanBelow(uint64_t position, uint64_t step, uint64_t bound, uint32_t limit) {
  if (step == 0) return limit;
  uint64_t distance = (bound << 16) - position;
  uint64_t count = (distance + step - 1) / step;
  return count < limit ? uint32_t(count) : limit;
}

// Mixes one channel into the tick, following the loop and stopping at the
// sample's end, exactly as if every output sample made both checks.
void MixChannel(ChannelState &ch, const _QAVSample &s, int32_t *acc, uint32_t n) {
  const uint64_t step = (uint64_t(ch.stepInt) << 16) | ch.stepFrac;
  uint64_t position = (uint64_t(ch.position) << 16) | ch.positionFrac;
  const uint64_t loopEnd = s.loopEnd;
  const uint64_t length = std::min<uint64_t>(s.length, s.data.size());
  // The first position at which a loop or end check can fire.
  const uint64_t bound = (loopEnd != 0 && loopEnd < length) ? loopEnd : length;
  uint32_t i = 0;
  while (i < n) {
    uint64_t whole = position >> 16;
    if (loopEnd != 0 && whole >= loopEnd) {
      whole = s.loopStart;  // the overshoot is dropped; the fraction stays
      position = (whole << 16) | (position & 0xFFFF);
    }
    if (whole >= length) break;
    // A loop start at or past the loop end mixes one value per reset.
    uint32_t count = whole >= bound ? 1 : SpanBelow(position, step, bound, n - i);
    position = MixSpan(acc + i, count, s.data.data(), ch.volume, position, step);
    i += count;
  }
  ch.position = uint32_t(position >> 16);
  ch.positionFrac = uint16_t(position);
}

template <typename Divide>
void ConvertTo16(const int32_t *acc, int16_t *out, uint32_t n, Divide divide, int32_t &clip) {
  for (uint32_t i = 0; i < n; i++) {
    clip = divide(acc[i]) * 256;
    if (clip < -32768) clip = -32768;
    if (clip > 32767) clip = 32767;
    out[i] = int16_t(clip);
  }
  // Each inner word becomes the mean of its smoothed left and raw right
  // neighbour; the ends of the tick keep their values.
  for (uint32_t i = 1; i + 1 < n; i++) out[i] = int16_t((out[i - 1] + out[i + 1]) / 2);
}

template <typename Divide>
void ConvertTo8(const int32_t *acc, int8_t *out, uint32_t n, Divide divide, int32_t &clip) {
  for (uint32_t i = 0; i < n; i++) {
    clip = divide(acc[i]);
    if (clip < -128) clip = -128;
    if (clip > 127) clip = 127;
    out[i] = int8_t(clip);
  }
}

// Runs `convert` with the averaging division by the channel count; the
// common counts get a constant divisor, which the compiler turns into a
// multiplication with the same truncation toward zero.
template <typename Convert>
void WithAverage(unsigned numChannels, Convert convert) {
  switch (numChannels) {
    case 4: convert([](int32_t v) { return v / 4; }); break;
    case 6: convert([](int32_t v) { return v / 6; }); break;
    case 8: convert([](int32_t v) { return v / 8; }); break;
    default: {
      const int32_t d = int32_t(numChannels);
      convert([d](int32_t v) { return v / d; });
    }
  }
}

}  // namespace

void ModulePlayer::MixChannels() {
  const uint32_t n = SamplesPerTick();
  if (n == 0 || mixBuffer.size() < n || outBuffer.size() < n) return;
  int32_t *acc = mixBuffer.data();
  std::memset(acc, 0, n * sizeof(int32_t));

  for (channel = 0; channel < channels.size(); channel++) {
    ChannelState &ch = channels[channel];
    const _QAVSample *s = SampleOf(ch);
    if (s && s->length <= 2) {
      ch.sample = 0;  // too short to be heard; silent until a cell names a sample
      continue;
    }
    if (!s) continue;
    ch.stepInt = ch.frequency / mixRate;
    ch.stepFrac = uint16_t((uint64_t(ch.frequency % mixRate) << 16) / mixRate);
    MixChannel(ch, *s, acc, n);
  }

  const unsigned numChannels = song.numChannels;
  if (numChannels == 0) {
    std::memset(outBuffer.data(), 0, n * sizeof(int16_t));  // nothing to average
    WriteTick(outBuffer.data(), (bits == 16 ? 2 : 1) * size_t(n));
    return;
  }
  if (bits == 16) {
    int16_t *out = outBuffer.data();
    WithAverage(numChannels, [&](auto divide) { ConvertTo16(acc, out, n, divide, clipValue); });
    WriteTick(out, n * sizeof(int16_t));
  } else {
    int8_t *out = reinterpret_cast<int8_t *>(outBuffer.data());
    WithAverage(numChannels, [&](auto divide) { ConvertTo8(acc, out, n, divide, clipValue); });
    WriteTick(out, n);
  }
}

void ModulePlayer::WriteTick(const void *data, size_t bytes) {
  if (writeFailed || !outFile) return;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if (bits == 16) {
    int16_t *words = static_cast<int16_t *>(const_cast<void *>(data));
    for (size_t i = 0; i < bytes / 2; i++)
      words[i] = int16_t(uint16_t(words[i]) << 8 | uint16_t(words[i]) >> 8);
  }
#endif
  if (std::fwrite(data, 1, bytes, outFile) != bytes) writeFailed = true;
}

double CubicSpline(double y0, double y1, double y2, double y3, double t) {
  return y1 + t * ((y2 - y0) * 0.5) + t * t * (y0 + (y2 + y2) - (5 * y1 + y3) * 0.5) +
         t * t * t * ((y3 + 3 * (y1 - y2) - y0) * 0.5);
}
