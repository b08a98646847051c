// The Impulse Tracker family of the tracker rules: IT files played as IT
// 2.14's replayer plays them (tracker/impulsetracker/ImpulseTrackerReplayer.h),
// their 256 voices rendered by the tracker voice mixer.
//
// Where the readings of the tracker differ, these rules take:
// - The tick: (2 x rate + rate / 2) / tempo frames, truncated, no fraction
//   carried (IT's Sound Blaster drivers; libxmp and libopenmpt alike).
// - The song's end: IT plays on; a pass ends where the order list ends
//   (IT then starts the song again, and so does the next pass) or where play
//   comes back to a row already played with every channel's loop as it was.
// - The level: the header's mixing volume, as libopenmpt scales an S3M by
//   its master volume. A surround voice (S91, pan 100) plays in the middle
//   at the same level with its right side inverted, as IT's drivers mix it.
// - The resonant filter is IT's coefficients in single precision (its WAV
//   writer's float filter), applied to each filtered voice's mixed words:
//   after its volume and pan rather than before, which the filter being
//   linear leaves the same but for clipping.
#pragma once

#include <memory>
#include <string>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/FamilyRules.h"
#include "tracker/impulsetracker/ImpulseTrackerReplayer.h"
#include "tracker/impulsetracker/ImpulseTrackerSong.h"
#include "tracker/mixer/Voice.h"

class ImpulseTrackerRules : public FamilyRules<it214::State> {
 public:
  // Takes the song; `console` is where the order lines go.
  ImpulseTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  uint32_t Step(bool mix) override;
  TickPosition Position() const override;
  int Channels() const override { return it214::kHostChannels; }
  VoiceReport Voice(int channel) const override;
  std::string Name() const override { return "tracker (Impulse Tracker 2.14)"; }

 protected:
  // The voices IT's filter shapes, and the surround ones, are mixed one by
  // one, filtered or inverted on the right, and added.
  void MixVoices(const SampleBank &bank, uint32_t frames, int16_t *out) override;

 private:
  std::vector<int16_t> filtered_;  // one voice's words, before they are added
  std::vector<size_t> apart_;      // the voices mixed alone this tick
  it214::PreparedSong song_;
  std::shared_ptr<SampleBank> bank_;
};
