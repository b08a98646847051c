// Stepping arithmetic shared by the mixers: positions and steps are 48.16
// fixed point.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/QAV.h"

// How many positions from `position` on, `step` apart, lie below `bound`
// (at least 1, since the caller checked the first), capped at `limit`.
inline uint32_t SpanBelow(uint64_t position, uint64_t step, uint64_t bound, uint32_t limit) {
  if (step == 0) return limit;
  uint64_t distance = (bound << 16) - position;
  uint64_t count = (distance + step - 1) / step;
  return count < limit ? uint32_t(count) : limit;
}

// A mixer voice's walk through its sample from the channel's position and
// step: the loop, the points that can be read, and the first point at which
// a loop or end check can fire.
template <typename Voice>
inline void LoadStepping(Voice &v, const ChannelState &ch, const _QAVSample &s) {
  v.position = (uint64_t(ch.position) << 16) | ch.positionFrac;
  v.step = (uint64_t(ch.stepInt) << 16) | ch.stepFrac;
  v.loopStart = s.loopStart;
  v.loopEnd = s.loopEnd;
  v.length = std::min<uint64_t>(s.length, s.data.size());
  v.bound = (v.loopEnd != 0 && v.loopEnd < v.length) ? v.loopEnd : v.length;
}
