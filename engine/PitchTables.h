// Pitch: notes index PeriodTable; periods are four times an Amiga period.
#pragma once

#include <cstdint>

constexpr int kPeriodTableSize = 132;
extern const uint16_t PeriodTable[kPeriodTableSize];
extern const uint8_t SineTable[32];

// c4Speed in Hz for a tracker finetune value; 8363 outside 0..15.
uint32_t FinetoHz(uint8_t finetune);

// (period * 8363) / c4Speed: the first of the two truncating divisions.
// 0 when c4Speed is 0.
uint32_t ScaledPeriod(uint16_t period, uint32_t c4Speed);

// 14317056 / scaledPeriod; 0 for a divisor of 0 or below.
uint32_t ScaledPeriodToFrequency(int64_t scaledPeriod);

// 14317056 / ((period * 8363) / c4Speed), both divisions truncating.
uint32_t PeriodToFrequency(uint16_t period, uint32_t c4Speed);

// The period of table entry `index`, with indices past the end taken as
// the last entry.
uint16_t PeriodAt(unsigned index);
