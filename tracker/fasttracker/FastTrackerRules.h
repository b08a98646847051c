// The FastTracker 2 family of the tracker rules: XM files played as the
// tracker's replayer plays them (tracker/fasttracker/FastTrackerReplayer.h), their
// voices rendered by the tracker voice mixer from 16-bit sample points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/fasttracker/FastTrackerReplayer.h"
#include "tracker/FamilyRules.h"
#include "tracker/mixer/Voice.h"

class FastTrackerRules : public FamilyRules<ft2::State> {
 public:
  // Takes the song (an XM, or a MOD turned into one: song.xm is set);
  // `console` is where the order lines go.
  FastTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  uint32_t Step(bool mix) override;
  TickPosition Position() const override;
  int Channels() const override { return int(song_.song->channels); }
  VoiceReport Voice(int channel) const override;
  std::string Name() const override { return "tracker (FastTracker 2)"; }
  // A MOD's Amiga pans as for the ProTracker family; an XM's own, whole.
  unsigned DefaultSeparation() const override { return song_.song->channelPans.empty() ? 100 : kModSeparation; }

 protected:
  bool StartsAnyOrder() const override { return true; }

 private:
  std::shared_ptr<SampleBank> bank_;
  ft2::PreparedSong song_;
};
