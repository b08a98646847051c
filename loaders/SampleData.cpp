/*
 * Caps sample reads by what the file holds and a budget that shrinks with each grant, then makes
 * the bytes signed.
 */
#include "loaders/SampleData.h"

uint32_t SampleBudget::Take(const ByteReader &file, uint32_t wanted, unsigned bytesPerPoint) {
  uint64_t held = file.remaining() / bytesPerPoint;
  if (held > left_) held = left_;
  const uint32_t points = held < wanted ? uint32_t(held) : wanted;
  left_ -= points;
  return points;
}

uint32_t ReadUnsignedSample(ByteReader &file, uint32_t length, SampleBudget &budget,
                            std::vector<int8_t> &data) {
  const uint32_t points = budget.Take(file, length);
  data.resize(points);
  // Adding 128 modulo 256 turns 0, 128 and 255 into -128, 0 and 127.
  for (uint32_t i = 0; i < points; i++) data[i] = int8_t(uint8_t(file.getc() + 128));
  return points;
}
