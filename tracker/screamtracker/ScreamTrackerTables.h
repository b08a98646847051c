// Scream Tracker 3.21's tables: the note periods of the lowest octave, the
// octave shifts, the S2x finetune rates, the vibrato and tremolo waves and
// the Qxy volume changes.
#pragma once

#include <cstdint>

namespace st321 {

// 14317056 / period Hz: the tracker's clock (not 8363 x 1712).
constexpr uint32_t kClock = 14317056;
// The C-4 rate every sample's C2SPD is measured against.
constexpr uint32_t kC2Rate = 8363;

// Periods of C..B in octave 0; a note's octave shifts them right. The
// entries past B are what a note byte's semitone nibble 12..15 reads.
constexpr uint16_t kNotePeriods[16] = {27392, 25856, 24384, 23040, 21696, 20480, 19328, 18240,
                                       17216, 16256, 15360, 14512, 13696, 0x0100, 0x0802, 0x0A09};
// The shift for octave nibbles 0..15: 8..15 read the bytes that follow the
// table in the tracker, masked to five bits where they are applied.
constexpr uint8_t kOctaveShifts[16] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 5, 11, 17, 27, 32, 42, 47};

// S2x: the C2SPD each finetune nibble stands for.
constexpr uint16_t kFinetuneRates[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                         7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

constexpr int16_t kSine[64] = {
    0,    24,   49,   74,   97,   120,  141,  161,  180,  197,  212,  224,  235,  244,  250,  253,
    255,  253,  250,  244,  235,  224,  212,  197,  180,  161,  141,  120,  97,   74,   49,   24,
    0,    -24,  -49,  -74,  -97,  -120, -141, -161, -180, -197, -212, -224, -235, -244, -250, -253,
    -255, -253, -250, -244, -235, -224, -212, -197, -180, -161, -141, -120, -97,  -74,  -49,  -24};

// The ramp runs down from 0 through -248 to +248 over one cycle.
inline int16_t Ramp(int index) { return int16_t(index == 0 ? 0 : index < 32 ? -256 + 8 * index : 8 * (index - 32)); }
// The square is 255 for the first half, 0 for the second (never negative).
inline int16_t Square(int index) { return int16_t(index < 32 ? 255 : 0); }

// Qxy: x 1-5 and 9-D add to the volume; 6, 7, E, F scale it by n / 16.
constexpr int8_t kRetrigAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
constexpr uint8_t kRetrigScale[16] = {0, 0, 0, 0, 0, 0, 10, 8, 0, 0, 0, 0, 0, 0, 24, 32};

}  // namespace st321
