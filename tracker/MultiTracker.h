// The Composer 669 family of the tracker rules: 669 files played as the
// tracker plays them (tracker/MultiTrackerReplayer.h), their voices rendered
// by the tracker voice mixer. Pitch counts in Hz, so the voices report
// period 0.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/MultiTrackerReplayer.h"
#include "tracker/VoiceMixer.h"

class MultiTrackerRules : public Rules {
 public:
  // Takes the song; `console` is where the order lines go.
  MultiTrackerRules(SourceSong &&song, const Console &console);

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
  std::string Name() const override { return "tracker (MultiTracker)"; }

 private:
  mtm::PreparedSong song_;
  std::shared_ptr<SampleBank> bank_;
  mtm::State state_;
  StreamSettings stream_;
  VoiceMixer mixer_;
  std::vector<int16_t> frames_;
  Console console_;
  bool muted_ = false;
};
