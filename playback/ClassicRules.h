// The classic rules as the shell sees them: the engine's player, stepped a
// tick at a time through RenderTick, exactly as a whole-song render steps
// it. Nothing here changes what the player computes; it only takes copies
// of its place and reports it.
#pragma once

#include <string>
#include <vector>

#include "engine/QAV.h"
#include "loaders/Formats.h"
#include "playback/Rules.h"

class ClassicRules : public Rules {
 public:
  // `player` holds the loaded song and outlives these rules; `format` is
  // the format it was read as; `log` and `user` are where its console
  // lines go when not muted.
  ClassicRules(ModulePlayer &player, const FormatRow &format, Console::Sink log, void *user);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  void SetLive(const LiveSettings &live) override;
  uint32_t Step(bool mix) override;
  uint32_t StepTimeOnly() override;
  const int16_t *TickFrames() const override;
  bool LimitReached() const override { return player_.renderStopped; }
  TickPosition Position() const override { return shown_.position; }
  int Channels() const override { return int(player_.song.numChannels); }
  VoiceReport Voice(int channel) const override;
  std::unique_ptr<RulesState> Save() const override;
  void Restore(const RulesState &state) override;
  void Mute(bool muted) override;
  std::string Name() const override { return "classic"; }
  bool SetStartOrder(int order) override;

 private:
  // What the last stepped tick showed: where it stood and its channels as
  // it left them (a row started after it, which the render limit kept from
  // playing, must not show).
  struct Shown {
    TickPosition position;
    std::vector<ChannelState> channels;
  };
  class State;

  uint32_t StepIn(MixMode mode);
  void NoteTick(bool shown);
  TickPosition FirstTick() const;
  int TempoAfterRowStart(int previous) const;

  ModulePlayer &player_;
  PeriodUnit periods_;  // how the voice reports count pitch
  Console::Sink log_;
  void *user_;
  StreamSettings stream_;
  LiveSettings live_;
  Shown shown_;
  int tempo_ = 0;  // BPM, as the last speed/tempo command set it
  uint32_t startOrder_ = 0;
};
