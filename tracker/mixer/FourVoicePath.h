// The tracker voice mixer's fast path for nearest and linear voices.
//
// Voices go up to four at a time: one trip through the accumulators for all
// of them, and within a stretch in which every voice's points lie inside
// its block, a loop with no test but its count. A stretch's length comes
// from counts worked out once per block. Where the processor has a vector
// loop for the kind (Simd.h), voices go one at a time through it
// instead, eight or four frames at once. The few frames that need a point
// past the block go a frame at a time through the general path
// (GeneralPath.h), and a voice that stops or reaches data the fast loops do
// not read goes on alone or on that path, so every frame comes out as that
// path would make it.
#pragma once

#include <cstdint>

#include "tracker/mixer/VoiceMixer.h"

namespace voice {

// The sounding nearest or linear voices of a tick, added to the
// accumulators (frames x channels words, cleared first) as they come in
// fours, the rest at Finish.
class VoiceSum {
 public:
  // Without `vectorLoops` every voice goes through the scalar loops, which
  // give the same words.
  VoiceSum(const SampleBank &bank, Interpolation mode, unsigned channels, uint32_t frames, int32_t *acc,
           bool vectorLoops = true)
      : bank_(bank), mode_(mode), channels_(channels), frames_(frames), acc_(acc), vectorLoops_(vectorLoops) {}

  // A voice at weights wl and wr (mono takes wl).
  void Add(MixVoice &v, int32_t wl, int32_t wr);
  void Finish();

  struct Pending {
    MixVoice *voice;
    int32_t wl, wr;
    bool vector;
  };

 private:
  void Flush(Pending *group, int &count, bool wide);

  const SampleBank &bank_;
  Interpolation mode_;
  unsigned channels_;
  uint32_t frames_;
  int32_t *acc_;
  bool vectorLoops_;
  Pending narrow_[4], wide_[4];  // 8-bit voices, 16-bit ones
  int narrowCount_ = 0, wideCount_ = 0;
};

}  // namespace voice
