// The ProTracker 2.3 family of the tracker rules: MODs played as the
// tracker's replayer plays them (tracker/protracker/ProTrackerReplayer.h), their
// voices rendered by the tracker voice mixer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/protracker/ProTrackerReplayer.h"
#include "tracker/FamilyRules.h"
#include "tracker/mixer/Voice.h"

class ProTrackerRules : public FamilyRules<pt23::State> {
 public:
  // Takes the song; `console` is where the order lines go.
  ProTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  uint32_t Step(bool mix) override;
  TickPosition Position() const override;
  int Channels() const override { return int(song_.channels); }
  VoiceReport Voice(int channel) const override;
  std::string Name() const override { return "tracker (ProTracker 2.3)"; }
  // The Amiga's hard left and right, heard as libopenmpt places a MOD's
  // channels by default (a quarter and three quarters of the way across).
  unsigned DefaultSeparation() const override { return kModSeparation; }

 protected:
  bool StartsAnyOrder() const override { return true; }

 private:
  pt23::PreparedSong song_;
  std::shared_ptr<SampleBank> pristine_;  // the samples as loaded; a pass starts from them
};
