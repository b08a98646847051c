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

// The level of a MOD's voices beside the mixer's fixed one: where
// libopenmpt plays real songs of four channels (the median of 28 songs in
// mono, bench/TrackerLoudness.cpp), and for more channels lower by its own
// rule for such files (6 channels 3.7 dB, 8 and more 6 dB), so that a song
// of many channels clips no more often there than it does in libopenmpt.
inline int ModLevelMillibels(unsigned channels) {
  constexpr int kFourChannels = -160;
  return kFourChannels + (channels <= 4 ? 0 : channels <= 6 ? -370 : -600);
}

// The level of an XM's voices: where libopenmpt plays real songs (the
// median of 8 songs in mono, 2.5 dB below a MOD's voice).
constexpr int kXMLevelMillibels = -250;

template <typename State>
class FamilyRules : public Rules {
 public:
  void SetLive(const LiveSettings &live) override { TakeLive(live); }
  const int16_t *TickFrames() const override { return frames_.data(); }
  bool LimitReached() const override { return state_.pass.limitReached; }
  std::unique_ptr<RulesState> Save() const override { return std::make_unique<Saved>(state_); }
  void Restore(const RulesState &state) override {
    if (const Saved *saved = dynamic_cast<const Saved *>(&state)) state_ = saved->state;
  }
  void Mute(bool muted) override { muted_ = muted; }
  bool ChannelControls() const override { return true; }
  bool SetStartOrder(int order) override {
    if (order != 0 && !StartsAnyOrder()) return false;
    startOrder_ = order;
    return true;
  }
  void MuteChannel(int channel, bool muted) override {
    const int v = VoiceOf(channel);
    if (v >= 0) mixer_.SetMuted(size_t(v), muted);
  }
  void MeterChannels() override { mixer_.SetMetering(true); }
  void StartMeterRead(bool inTick) override { mixer_.RestartPeaks(inTick); }
  int ChannelPeak(int channel) const override {
    const int v = VoiceOf(channel);
    return v >= 0 ? mixer_.Peak(size_t(v)) : 0;
  }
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
    TakeLive(live);
    frames_.clear();
  }
  // The voice that plays song channel `channel`, -1 none; a family whose
  // voices are not its channels in order says which.
  virtual int VoiceOf(int channel) const {
    return channel >= 0 && size_t(channel) < state_.voices.size() ? channel : -1;
  }
  // A tick's length (32.32 frames) at the tempo factor.
  template <typename Length>
  Length Timed(Length length) const {
    return tempoPerMille_ == 1000 ? length : Length(int64_t(length) * 1000 / tempoPerMille_);
  }
  int TempoPerMille() const { return tempoPerMille_; }
  // Whether the family's replayer can start a pass at any order (its
  // Reset takes one); a family that says so starts there.
  virtual bool StartsAnyOrder() const { return false; }
  int StartOrder() const { return startOrder_; }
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
  // Mixes the tick's voices into `out`; a family with a stage of its own
  // per voice (Impulse Tracker's filter) mixes those voices itself.
  virtual void MixVoices(const SampleBank &bank, uint32_t frames, int16_t *out) {
    mixer_.Mix(state_.voices.data(), state_.voices.size(), bank, frames, out);
  }
  uint32_t Render(uint32_t frames, bool mix, bool more, const SampleBank &bank) {
    // The pitch factor moves every voice faster or slower through its
    // sample for this tick only: the replayer keeps its own steps.
    const bool shifted = pitchRatio_ != 1.0;
    if (shifted) {
      steps_.resize(state_.voices.size());
      for (size_t i = 0; i < steps_.size(); i++) {
        steps_[i] = state_.voices[i].step;
        state_.voices[i].step = uint64_t(std::llround(double(steps_[i]) * pitchRatio_));
      }
    }
    if (mix) {
      frames_.resize(size_t(frames) * (stream_.channels == 2 ? 2 : 1));
      MixVoices(bank, frames, frames_.data());
    } else if (moveVoices_) {
      for (MixVoice &v : state_.voices) VoiceMixer::Advance(v, bank, frames);
    }
    if (shifted)
      for (size_t i = 0; i < steps_.size(); i++) state_.voices[i].step = steps_[i];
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
  // True while a length scan steps: a family may then leave out whatever
  // only shapes the sound (its voices are put back after the scan).
  bool TimeOnly() const { return !moveVoices_; }
  // Where the replayer's console lines go: nowhere while muted.
  Console *Log() { return muted_ ? nullptr : &console_; }

  State state_;
  StreamSettings stream_;
  VoiceMixer mixer_;
  // The song's own level beside the mixer's fixed one, in 1/100 dB: what a
  // header's master volume or amplification asks for. Added to the gain.
  int levelMillibels_ = 0;

 private:
  void TakeLive(const LiveSettings &live) {
    LiveSettings leveled = live;
    leveled.gainMillibels += levelMillibels_;
    mixer_.Configure(stream_.channels, leveled);
    tempoPerMille_ = live.tempoPerMille > 0 ? live.tempoPerMille : 1000;
    pitchRatio_ = live.pitchCents == 0 ? 1.0 : std::pow(2.0, live.pitchCents / 1200.0);
  }
  struct Saved : RulesState {
    explicit Saved(const State &s) : state(s) {}
    State state;
  };
  std::vector<int16_t> frames_;
  Console console_;
  bool muted_ = false;
  int tempoPerMille_ = 1000;
  int startOrder_ = 0;
  double pitchRatio_ = 1.0;
  std::vector<uint64_t> steps_;  // the replayer's steps, kept across a shifted tick
  bool moveVoices_ = true;  // false while a length scan steps
};
