// How a tracker voice follows its blocks and reads its points wherever they
// lie, and the general path that mixes a voice a frame at a time with them:
// any voice, any block, any interpolation. The mixer's faster loops
// (FourVoicePath.h) take the frames whose points lie inside a block and give
// the same words; every other frame comes here.
#pragma once

#include <cstdint>
#include <vector>

#include "tracker/mixer/VoiceMixer.h"

namespace voice {

// The voice's block bounded by the data the bank holds for it; a block that
// reaches past the data is cut there (hostile files state any lengths).
const int8_t *BlockData(const SampleBank &bank, VoiceBlock &block);
inline bool SameBlock(const VoiceBlock &a, const VoiceBlock &b) {
  return a.sample == b.sample && a.start == b.start && a.length == b.length;
}
// Moves the voice past the end of its block, into the next one as often as
// the overshoot requires; false when it stopped.
bool Wrap(MixVoice &v, const SampleBank &bank);
// Frames the voice plays before its position reaches the block's end, at
// most `limit`.
uint32_t FramesToEnd(const MixVoice &v, uint32_t limit);

// The full-width points of a block's sample, or null for 8-bit data.
const std::vector<int16_t> *WideData(const SampleBank &bank, int sample);

// The linear level in 1/256 of an 8-bit voice at its position, `d` being its
// block's bytes; the point after may lie in the next block.
int32_t Linear8Level(const MixVoice &v, const SampleBank &bank, const int8_t *d);
// The linear level between two 16-bit points at the 32-bit fraction `frac`:
// the step between them weighed by the fraction's top 15 bits (the product
// fits 32 bits), floored. Every path mixes 16-bit linear voices by this one
// formula, so a tick gives the same words however its frames are split.
inline int32_t Linear16Level(int32_t y1, int32_t y2, uint32_t frac) {
  return y1 + (((y2 - y1) * int32_t(frac >> 17)) >> 15);
}

// The cubic level (CubicTable.h) of an 8-bit voice at its position, `d`
// being its block's bytes, and of a 16-bit voice, with the points around it
// wherever they lie.
int32_t Cubic8Level(const MixVoice &v, const SampleBank &bank, const int8_t *d);
int32_t Cubic16Level(const MixVoice &v, const SampleBank &bank);
// The same for the sinc (SincTable.h).
int32_t Sinc8Level(const MixVoice &v, const SampleBank &bank, const int8_t *d);
int32_t Sinc16Level(const MixVoice &v, const SampleBank &bank);

// The point `k` places after the voice's current one at full width (an
// 8-bit point x 256), following the block into the next; 0 where there is
// none.
int WidePointAt(const MixVoice &v, const SampleBank &bank, int64_t k);

// A 16-bit voice's nearest or linear level at its position, in 1/256 of an
// 8-bit step as the interpolated runs count.
int64_t WideLevel(const MixVoice &v, const SampleBank &bank, Interpolation mode);

// A voice of a 16-bit sample, a frame at a time, from `acc` on.
void MixWide(MixVoice &v, const SampleBank &bank, Interpolation mode, unsigned channels, uint32_t frames, int32_t *acc,
             int32_t wl, int32_t wr);

}  // namespace voice
