// What every tracker family's rules share around its own replayer: the
// state value (with its voices and the pass's counts), the stream, the voice
// mixer and the tick's frames, the console and whether it is muted. A family
// derives from it and supplies its replayer's ticks, position and voices.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Console.h"
#include "playback/Rules.h"
#include "tracker/mixer/VoiceMixer.h"

// The level, in 1/100 dB beside the mixer's fixed one, at which libopenmpt
// plays a voice of a song whose header asks for a pre-amplification of
// `preamp` (an S3M's master volume, a PLM's amplification): in proportion
// to it, at the mixer's level where it is 77.9 (measured with
// bench/TrackerLoudness.cpp --probe, a full-scale square at full volume);
// 0 is silence.
inline int PreampMillibels(double preamp) {
  if (preamp <= 0) return -12000;
  return int(std::lround(2000 * std::log10(preamp / 77.9)));
}

// The pre-amplification libopenmpt gives the formats whose header names
// none (669, MTM): their songs come out at its level for them, about 4 dB
// below a MOD's voice.
constexpr double kHeaderlessPreamp = 48;

template <typename State>
class FamilyRules : public Rules {
 public:
  void SetLive(const LiveSettings &live) override { mixer_.Configure(stream_.channels, Leveled(live)); }
  const int16_t *TickFrames() const override { return frames_.data(); }
  bool LimitReached() const override { return state_.pass.limitReached; }
  std::unique_ptr<RulesState> Save() const override { return std::make_unique<Saved>(state_); }
  void Restore(const RulesState &state) override {
    if (const Saved *saved = dynamic_cast<const Saved *>(&state)) state_ = saved->state;
  }
  void Mute(bool muted) override { muted_ = muted; }
  // In none of the families does a voice's place change how long a tick
  // is: speeds, tempos, breaks, jumps, loops and delays come from the
  // pattern cells and the channels' effect state alone. The length scan
  // therefore leaves the voices where they are.
  uint32_t StepTimeOnly() override {
    moveVoices_ = false;
    const uint32_t frames = Step(false);
    moveVoices_ = true;
    return frames;
  }

 protected:
  explicit FamilyRules(const Console &console) : console_(console) {}

  // Takes the stream (44,100 Hz where it names no rate) and the live
  // settings for a new pass from the song's start.
  void TakeStream(const StreamSettings &stream, const LiveSettings &live) {
    stream_ = stream;
    if (stream_.rate == 0) stream_.rate = 44100;
    mixer_.Configure(stream_.channels, Leveled(live));
    frames_.clear();
  }
  // A pass goes on: nothing of the last one's end or limit remains.
  void ResumePass() {
    state_.pass.ended = state_.pass.limitReached = false;
    state_.pass.frames = 0;
  }
  // True, with the pass ended, when a tick of `frames` would take it past
  // the render limit.
  bool PastLimit(uint32_t frames) {
    if (stream_.limitFrames == 0 || state_.pass.frames + frames <= stream_.limitFrames) return false;
    state_.pass.limitReached = state_.pass.ended = true;
    return true;
  }
  // Mixes the tick's voices from `bank` (or, without `mix`, only moves them
  // as mixing would), counts its frames, and ends the pass after the song's
  // last tick (`more` false).
  uint32_t Render(uint32_t frames, bool mix, bool more, const SampleBank &bank) {
    if (mix) {
      frames_.resize(size_t(frames) * (stream_.channels == 2 ? 2 : 1));
      mixer_.Mix(state_.voices.data(), state_.voices.size(), bank, frames, frames_.data());
    } else if (moveVoices_) {
      for (MixVoice &v : state_.voices) VoiceMixer::Advance(v, bank, frames);
    }
    state_.pass.frames += frames;
    if (!more) state_.pass.ended = true;
    return frames;
  }
  // The position of the tick played last, for the families whose flow keeps
  // its order, pattern, row and tick as played, at the tempo given.
  TickPosition PlayedPosition(int tempo) const {
    const auto &f = state_.flow;
    TickPosition p;
    p.order = f.playOrder;
    p.pattern = f.playPattern;
    p.row = f.playRow;
    p.tick = f.playTick;
    p.speed = f.speed;
    p.tempo = tempo;
    return p;
  }
  // Where the replayer's console lines go: nowhere while muted.
  Console *Log() { return muted_ ? nullptr : &console_; }

  State state_;
  StreamSettings stream_;
  VoiceMixer mixer_;
  // The song's own level beside the mixer's fixed one, in 1/100 dB: what a
  // header's master volume or amplification asks for. Added to the gain.
  int levelMillibels_ = 0;

 private:
  LiveSettings Leveled(LiveSettings live) const {
    live.gainMillibels += levelMillibels_;
    return live;
  }
  struct Saved : RulesState {
    explicit Saved(const State &s) : state(s) {}
    State state;
  };
  std::vector<int16_t> frames_;
  Console console_;
  bool muted_ = false;
  bool moveVoices_ = true;  // false while a length scan steps
};
