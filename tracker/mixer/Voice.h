// The voices of the tracker rules, as every family's replayer sets them and
// the mixer (VoiceMixer.h) renders them.
//
// A voice works the way the Amiga's sound DMA does: it plays one block of
// sample data and holds the block that follows, which a rule set sets while
// the current one plays. When the current block runs out the voice goes on
// in the next one with the overshoot of its last step kept, so a loop never
// drifts; a next block of one word or less is ProTracker's "no loop" and
// stops the voice. That one mechanism gives the sample swap at loop end,
// one-shot loops (the whole sample once, then its loop) and the stop at a
// sample's end.
//
// Voices are plain values: a rule set copies them with the rest of its state.
#pragma once

#include <cstdint>
#include <vector>

// The sample data a song's voices read, by 0-based sample index. Shared
// between copies of a state; the rare effect that writes into it (ProTracker's
// invert loop) copies it first when it is shared.
struct SampleBank {
  std::vector<std::vector<int8_t>> data;
  // 16-bit samples (MTM): their points at full width, by the same index,
  // beside their high bytes in `data`, which keep the blocks' lengths. Empty
  // for a sample of 8-bit points; with none at all the mixer never looks.
  std::vector<std::vector<int16_t>> wide;
};

struct VoiceBlock {
  int sample = -1;      // index into the bank; -1 none
  uint32_t start = 0;   // first byte
  uint32_t length = 0;  // bytes
};

// Volume ramping, as FastTracker 2's mixer does it: a change of a voice's
// level or pan is spread over `total` frames instead of landing at once,
// and a voice started again lets what it played fade out beside it. The
// replayer of a family that ramps sets the ramps; the mixer and Advance
// run them down, so that a state moved on without sound matches one mixed.
struct VoiceRamp {
  // From this level (0..65535 for 0..64, as MixVoice::fineVolume) and pan
  // towards the voice's own, `left` of `total` frames still to go.
  int fromVolume = 0;
  uint8_t fromPan = 128;
  uint32_t left = 0, total = 0;

  // The level and pan heard now, on the way from the ramp's start to `to`.
  int Volume(int to) const { return left == 0 ? to : to + int((int64_t(fromVolume) - to) * left / total); }
  uint8_t Pan(uint8_t to) const { return left == 0 ? to : uint8_t(to + (int(fromPan) - to) * int64_t(left) / total); }
};

// What a voice played before it was started again, fading out from its
// level to silence over the ramp's frames.
struct FadingTail {
  bool on = false;
  VoiceBlock current, next;
  uint64_t position = 0, step = 0;
  int volume = 0;  // 0..65535
  uint8_t pan = 128;
  uint32_t left = 0, total = 0;
};

struct MixVoice {
  bool on = false;
  VoiceBlock current, next;
  uint64_t position = 0;  // within the current block, 32.32 sample points
  uint64_t step = 0;      // 32.32 sample points per output frame
  int volume = 0;         // 0..64
  // A finer volume, 0..65535 standing for 0..64, where a rule set computes
  // one (FastTracker 2's envelopes and fade-outs move in far smaller steps
  // than 1/64); -1: `volume` alone is the level. `volume` stays its nearest
  // step for what reports it.
  int fineVolume = -1;
  bool Silent() const { return fineVolume >= 0 ? fineVolume == 0 : volume <= 0; }
  uint8_t pan = 128;      // 0 left, 128 middle, 255 right
  // FastTracker 2's pan law: each side at the square root of its share of
  // 256 (a centred voice at the same level as under the linear law, a hard
  // panned one 3 dB quieter in all); mono takes the two sides' mean.
  bool squareRootPan = false;
  // Only for the families that ramp (FastTracker 2's); idle otherwise.
  VoiceRamp ramp;
  FadingTail tail;
  bool Ramping() const { return ramp.left > 0 || tail.on; }

  // A family that ramps hands each tick's level and pan here: a start
  // (`started`) fades what played out and comes in from silence; any other
  // change goes from what is heard now to the new level over `frames`.
  void RampTo(int newVolume, uint8_t newPan, bool started, uint32_t frames, uint32_t fadeFrames, const MixVoice &before) {
    const int heard = before.ramp.Volume(before.fineVolume < 0 ? 0 : before.fineVolume);
    const uint8_t heardPan = before.ramp.Pan(before.pan);
    if (started) {
      if (before.on && heard > 0)
        tail = FadingTail{true, before.current, before.next, before.position, before.step, heard, heardPan, fadeFrames,
                          fadeFrames};
      ramp = VoiceRamp{0, newPan, frames, frames};
    } else if (newVolume != before.fineVolume || newPan != before.pan) {
      ramp = VoiceRamp{heard, heardPan, frames, frames};
    }
    if (ramp.total == 0) ramp.left = 0;
  }

  // Starts `block` from its first byte, going on in `then` when it ends.
  void Trigger(const VoiceBlock &block, const VoiceBlock &then) {
    current = block;
    next = then;
    position = 0;
    on = block.length > 0;
  }
};

// 32.32 step of a voice played at clock / period Hz at `rate` frames a second.
inline uint64_t StepForPeriod(uint32_t clock, uint32_t period, uint32_t rate) {
  if (period == 0 || rate == 0) return 0;
  return (uint64_t(clock) << 32) / (uint64_t(period) * rate);
}

// 32.32 step of a voice played at `hz` at `rate` frames a second, for the
// trackers that count pitch in Hz (669).
inline uint64_t StepForHz(uint32_t hz, uint32_t rate) {
  if (rate == 0) return 0;
  return (uint64_t(hz) << 32) / rate;
}
