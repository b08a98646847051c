/*
 * Converts periods to frequencies in two truncating integer divisions, with no state kept between
 * calls, so a scaled period of zero comes out as frequency 0 instead of a division by zero.
 */
#include "engine/PitchTables.h"

// Twelve entries to a row, each row about half the one above; rounding makes entries 129 and 130
// both 15.
const uint16_t PeriodTable[kPeriodTableSize] = {
    27392, 25856, 24384, 23040, 21696, 20480, 19328, 18240, 17216, 16256, 15360, 14496,
    13696, 12928, 12192, 11520, 10848, 10240, 9664,  9120,  8608,  8128,  7680,  7248,
    6848,  6464,  6096,  5760,  5424,  5120,  4832,  4560,  4304,  4064,  3840,  3624,
    3424,  3232,  3048,  2880,  2712,  2560,  2416,  2280,  2152,  2032,  1920,  1812,
    1712,  1616,  1524,  1440,  1356,  1280,  1208,  1140,  1076,  1016,  960,   906,
    856,   808,   762,   720,   678,   640,   604,   570,   538,   508,   480,   453,
    428,   404,   381,   360,   339,   320,   302,   285,   269,   254,   240,   226,
    214,   202,   190,   180,   170,   160,   151,   143,   135,   127,   120,   113,
    107,   101,   95,    90,    85,    80,    75,    71,    67,    63,    60,    56,
    53,    50,    47,    45,    42,    40,    37,    35,    33,    31,    30,    28,
    26,    25,    23,    22,    21,    20,    18,    17,    16,    15,    15,    14,
};

// Entries 8 to 15 are the negative finetunes, -8 to -1, so the lowest rate stands at index 8.
static const uint32_t kFinetoHz[16] = {
    8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
    7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
};

uint32_t FinetoHz(uint8_t finetune) {
  return finetune < 16 ? kFinetoHz[finetune] : 8363;
}

uint32_t ScaledPeriod(uint16_t period, uint32_t c4Speed) {
  if (c4Speed == 0) return 0;
  // The product fits in 32 bits: 65535 * 8363 is 548,069,205.
  return (uint32_t(period) * 8363u) / c4Speed;
}

uint32_t ScaledPeriodToFrequency(int64_t scaledPeriod) {
  if (scaledPeriod <= 0) return 0;
  return uint32_t(14317056 / scaledPeriod);
}

// Period 1712 at 8757 Hz: 14317456 / 8757 truncates to 1634, then 14317056 / 1634 to 8761.
uint32_t PeriodToFrequency(uint16_t period, uint32_t c4Speed) {
  return ScaledPeriodToFrequency(ScaledPeriod(period, c4Speed));
}

uint16_t PeriodAt(unsigned index) {
  return PeriodTable[index < kPeriodTableSize ? index : kPeriodTableSize - 1];
}
