// Stepping arithmetic shared by the mixers: positions and steps are 48.16
// fixed point.
#pragma once

#include <cstdint>

// How many positions from `position` on, `step` apart, lie below `bound`
// (at least 1, since the caller checked the first), capped at `limit`.
inline uint32_t SpanBelow(uint64_t position, uint64_t step, uint64_t bound, uint32_t limit) {
  if (step == 0) return limit;
  uint64_t distance = (bound << 16) - position;
  uint64_t count = (distance + step - 1) / step;
  return count < limit ? uint32_t(count) : limit;
}
