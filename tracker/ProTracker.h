// The ProTracker 2.3 family of the tracker rules: MODs played as the
// tracker's replayer plays them (tracker/ProTrackerReplayer.h), their
// voices rendered by the tracker voice mixer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/ProTrackerReplayer.h"
#include "tracker/VoiceMixer.h"

class ProTrackerRules : public Rules {
 public:
  // Takes the song; `console` is where the order lines go.
  ProTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  void SetLive(const LiveSettings &live) override;
  uint32_t Step(bool mix) override;
  const int16_t *TickFrames() const override { return frames_.data(); }
  bool LimitReached() const override { return state_.limitReached; }
  TickPosition Position() const override;
  int Channels() const override { return int(song_.channels); }
  VoiceReport Voice(int channel) const override;
  std::unique_ptr<RulesState> Save() const override;
  void Restore(const RulesState &state) override;
  void Mute(bool muted) override { muted_ = muted; }
  std::string Name() const override { return "tracker (ProTracker 2.3)"; }

 private:
  pt23::PreparedSong song_;
  std::shared_ptr<SampleBank> pristine_;  // the samples as loaded; a pass starts from them
  pt23::State state_;
  StreamSettings stream_;
  VoiceMixer mixer_;
  std::vector<int16_t> frames_;
  Console console_;
  bool muted_ = false;
};
