// The FastTracker 2 family of the tracker rules: XM files played as the
// tracker's replayer plays them (tracker/FastTrackerReplayer.h), their
// voices rendered by the tracker voice mixer from 16-bit sample points.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/FastTrackerReplayer.h"
#include "tracker/VoiceMixer.h"

class FastTrackerRules : public Rules {
 public:
  // Takes the song (an XM: song.xm is set); `console` is where the order lines go.
  FastTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  void SetLive(const LiveSettings &live) override;
  uint32_t Step(bool mix) override;
  const int16_t *TickFrames() const override { return frames_.data(); }
  bool LimitReached() const override { return state_.limitReached; }
  TickPosition Position() const override;
  int Channels() const override { return int(song_.song->channels); }
  VoiceReport Voice(int channel) const override;
  std::unique_ptr<RulesState> Save() const override;
  void Restore(const RulesState &state) override;
  void Mute(bool muted) override { muted_ = muted; }
  std::string Name() const override { return "tracker (FastTracker 2)"; }

 private:
  std::shared_ptr<SampleBank> bank_;
  ft2::PreparedSong song_;
  ft2::State state_;
  StreamSettings stream_;
  VoiceMixer mixer_;
  std::vector<int16_t> frames_;
  Console console_;
  bool muted_ = false;
};
