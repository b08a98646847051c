// The guard the families share against songs that loop for ever inside
// their own rows: two channels' loops can keep clearing each other's
// visited rows, so the order list never runs out. A row read a third time
// with every channel's loop in the same state is such a song.
#pragma once

#include <cstdint>
#include <vector>

// A hash (FNV-1a) of the row and each channel's loop row and count.
template <typename Channel>
uint64_t RowLoopState(int order, int row, const std::vector<Channel> &channels) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(uint64_t(order & 0xFF) << 8 | uint64_t(row & 0xFF));
  for (const Channel &ch : channels) mix(uint64_t(ch.loopRow) << 8 | ch.loopCount);
  return h;
}
