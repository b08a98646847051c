// The guard the families share against songs that loop for ever inside
// their own rows: two channels' loops can keep clearing each other's
// visited rows, so the order list never runs out. A row read a third time
// with every channel's loop in the same state is such a song.
#pragma once

#include <cstddef>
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

// How often each row loop state was read: an open-addressed table in one
// flat array, so that a copy of a play state (a seek checkpoint) is one
// allocation and a memory copy rather than a node per row.
class RowStateCounts {
 public:
  // Counts one more read of `key` and returns the count as a byte, as a
  // table of 8-bit counters would hold it.
  uint8_t Add(uint64_t key) {
    if (2 * (used_ + 1) > slots_.size()) Grow();
    Slot &slot = Find(slots_, key);
    if (slot.count == 0) {
      slot.key = key;
      used_++;
    }
    return uint8_t(++slot.count);
  }
  void clear() {
    slots_.clear();
    used_ = 0;
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t count = 0;  // 0: empty
  };
  static Slot &Find(std::vector<Slot> &slots, uint64_t key) {
    const size_t mask = slots.size() - 1;
    size_t i = size_t(key ^ (key >> 29)) & mask;
    while (slots[i].count != 0 && slots[i].key != key) i = (i + 1) & mask;
    return slots[i];
  }
  void Grow() {
    std::vector<Slot> wider(slots_.empty() ? 64 : 2 * slots_.size());
    for (const Slot &s : slots_)
      if (s.count != 0) Find(wider, s.key) = s;
    slots_.swap(wider);
  }
  std::vector<Slot> slots_;
  size_t used_ = 0;
};
