// The DisorderTracker 2 family of the tracker rules: PLMs played as the
// tracker's one peer plays them (tracker/DisorderTrackerReplayer.h), their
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
#include "tracker/DisorderTrackerReplayer.h"
#include "tracker/VoiceMixer.h"

class DisorderTrackerRules : public Rules {
 public:
  // Takes the song; `console` is where the order lines go.
  DisorderTrackerRules(SourceSong &&song, const Console &console);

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
  std::string Name() const override { return "tracker (DisorderTracker 2)"; }

  // The grid row the tick stepped last played.
  int GridRow() const { return state_.flow.row; }

 private:
  dt2::Song song_;
  std::shared_ptr<SampleBank> bank_;
  dt2::State state_;
  StreamSettings stream_;
  VoiceMixer mixer_;
  std::vector<int16_t> frames_;
  Console console_;
  bool muted_ = false;
};
