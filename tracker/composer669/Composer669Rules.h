// The Composer 669 family of the tracker rules: 669 files played as the
// tracker plays them (tracker/composer669/Composer669Replayer.h), their voices rendered
// by the tracker voice mixer. Pitch counts in Hz, so the voices report
// period 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/composer669/Composer669Replayer.h"
#include "tracker/FamilyRules.h"
#include "tracker/mixer/Voice.h"

class Composer669Rules : public FamilyRules<c669::State> {
 public:
  // Takes the song; `console` is where the order lines go.
  Composer669Rules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  uint32_t Step(bool mix) override;
  TickPosition Position() const override;
  int Channels() const override { return c669::kChannels; }
  VoiceReport Voice(int channel) const override;
  std::string Name() const override { return "tracker (Composer 669)"; }
  // The alternating hard pans, heard as libopenmpt places a 669's
  // channels (0x30 and 0xD0 of 0x100: 62.5% of the way out).
  unsigned DefaultSeparation() const override { return 63; }

 protected:
  bool StartsAnyOrder() const override { return true; }

 private:
  c669::PreparedSong song_;
  std::shared_ptr<SampleBank> bank_;
};
