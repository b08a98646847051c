// The DisorderTracker 2 family of the tracker rules: PLMs played as the
// tracker's one peer plays them (tracker/disordertracker/DisorderTrackerReplayer.h), their
// voices rendered by the tracker voice mixer.
//
// Position() names the order item heard (the last one placed over the row,
// or over the nearest row above it where none covers it), its pattern and
// the row within it; GridRow() tells the row of the whole grid.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/disordertracker/DisorderTrackerReplayer.h"
#include "tracker/FamilyRules.h"
#include "tracker/mixer/Voice.h"

class DisorderTrackerRules : public FamilyRules<dt2::State> {
 public:
  // Takes the song; `console` is where the order lines go.
  DisorderTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  uint32_t Step(bool mix) override;
  TickPosition Position() const override;
  int Channels() const override { return int(song_.channels); }
  VoiceReport Voice(int channel) const override;
  std::string Name() const override { return "tracker (DisorderTracker 2)"; }

  // The grid row the tick stepped last played.
  int GridRow() const { return state_.flow.row; }

 private:
  dt2::PreparedSong song_;
  std::shared_ptr<SampleBank> bank_;
};
