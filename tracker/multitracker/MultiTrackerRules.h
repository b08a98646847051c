// The MultiTracker family of the tracker rules: MTM files played as the
// tracker plays them (tracker/multitracker/MultiTrackerReplayer.h), their
// voices rendered by the tracker voice mixer. The voices report the Amiga
// period the replayer played.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/multitracker/MultiTrackerReplayer.h"
#include "tracker/FamilyRules.h"
#include "tracker/mixer/Voice.h"

class MultiTrackerRules : public FamilyRules<mtm::State> {
 public:
  // Takes the song; `console` is where the order lines go.
  MultiTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  uint32_t Step(bool mix) override;
  TickPosition Position() const override;
  int Channels() const override { return int(song_.channels); }
  VoiceReport Voice(int channel) const override;
  std::string Name() const override { return "tracker (MultiTracker)"; }

 protected:
  bool StartsAnyOrder() const override { return true; }

 private:
  mtm::PreparedSong song_;
  std::shared_ptr<SampleBank> bank_;
};
