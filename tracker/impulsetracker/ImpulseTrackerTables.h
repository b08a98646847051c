// Impulse Tracker's own tables: note pitches, the vibrato waveforms and the
// integer linear slide factors (kept with the tracker's typing errors, which
// it played).
#pragma once

#include <cstdint>

namespace it214 {

// round(2^((i - 60) / 12) x 65536): the note's factor on a sample's C-5 speed.
extern const uint32_t kPitchTable[120];
// Sine, ramp down and square, 256 steps each, -64..64.
int Waveform(unsigned type, uint8_t position);
// Frequency factors (16.16) of a slide by `v` 1/768-octave steps up or down
// (v at most 1024), as IT 2.14 takes them from its tables.
uint32_t SlideUpFactor(unsigned v);
uint32_t SlideDownFactor(unsigned v);

}  // namespace it214
