// Sample data as every loader reads it: never more points than the file
// still holds, nor more bytes in all than the file's size (only samples that
// share their data could ask for more), so a length field cannot demand
// memory the file does not justify.
#pragma once

#include <cstdint>
#include <vector>

#include "loaders/ByteReader.h"

class SampleBudget {
 public:
  explicit SampleBudget(uint64_t fileBytes) : left_(fileBytes) {}

  // How many of `wanted` points of `bytesPerPoint` bytes each can be read
  // from the file's current position; they are taken from the budget.
  uint32_t Take(const ByteReader &file, uint32_t wanted, unsigned bytesPerPoint = 1);

 private:
  uint64_t left_;
};

// Reads up to `length` unsigned 8-bit points from the file's current
// position into `data` as signed values (byte + 128), as many as the budget
// allows; returns how many were read.
uint32_t ReadUnsignedSample(ByteReader &file, uint32_t length, SampleBudget &budget,
                            std::vector<int8_t> &data);
