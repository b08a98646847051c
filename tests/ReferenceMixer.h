// The mixer written the plain way: every output sample of every channel
// makes the loop check, the end check, the accumulate and the advance, the
// average is a division per sample, and the converted value passes through
// the player's clip field. It is kept beside the fast mixer as the
// definition that the fast one must match word for word.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/QAV.h"

namespace reference {

// Mixes one tick of `p` as MixChannels does and returns the bytes it would
// append to the output file (16-bit words in the machine's byte order).
inline std::vector<uint8_t> MixTick(ModulePlayer &p) {
  std::vector<uint8_t> bytes;
  if (p.tickRate == 0) return bytes;
  const uint32_t n = p.mixRate / p.tickRate;
  if (n == 0) return bytes;
  std::vector<int32_t> mix(n, 0);

  const size_t usable = std::min<size_t>(p.song.numSamples, p.transfer.samples.size());
  for (p.channel = 0; p.channel < p.channels.size(); p.channel++) {
    ChannelState &ch = p.channels[p.channel];
    if (ch.sample > usable) continue;  // names no sample: silent
    if (ch.sample != 0 && p.transfer.samples[ch.sample - 1].length <= 2) ch.sample = 0;
    if (ch.sample == 0) continue;
    const _QAVSample &s = p.transfer.samples[ch.sample - 1];
    ch.stepInt = ch.frequency / p.mixRate;
    ch.stepFrac = uint16_t((uint64_t(ch.frequency % p.mixRate) * 65536) / p.mixRate);
    for (uint32_t i = 0; i < n; i++) {
      if (s.loopEnd != 0 && ch.position >= s.loopEnd) ch.position = s.loopStart;
      // The data may hold fewer bytes than the length says: those are never read.
      if (ch.position >= s.length || ch.position >= s.data.size()) break;
      mix[i] += (int32_t(s.data[ch.position]) * int32_t(ch.volume)) >> 6;
      uint32_t sum = uint32_t(ch.positionFrac) + ch.stepFrac;
      if (sum >= 65536) ch.position += 1;
      ch.positionFrac = uint16_t(sum % 65536);
      ch.position += ch.stepInt;
    }
  }

  const int32_t numChannels = p.song.numChannels;
  if (p.bits == 16) {
    std::vector<int16_t> out(n, 0);
    if (numChannels != 0) {
      for (uint32_t i = 0; i < n; i++) {
        p.clipValue = mix[i] / numChannels;
        p.clipValue *= 256;
        if (p.clipValue < -32768) p.clipValue = -32768;
        if (p.clipValue > 32767) p.clipValue = 32767;
        out[i] = int16_t(p.clipValue);
      }
      for (uint32_t i = 1; i + 1 < n; i++) out[i] = int16_t((out[i - 1] + out[i + 1]) / 2);
    }
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(out.data());
    bytes.assign(raw, raw + 2 * n);
  } else {
    bytes.assign(n, 0);
    if (numChannels != 0) {
      for (uint32_t i = 0; i < n; i++) {
        p.clipValue = mix[i] / numChannels;
        if (p.clipValue < -128) p.clipValue = -128;
        if (p.clipValue > 127) p.clipValue = 127;
        bytes[i] = uint8_t(int8_t(p.clipValue));
      }
    }
  }
  return bytes;
}

}  // namespace reference
