/*
 * Plays a prepared 669 song a tick at a time: each step sizes the tick in frames, has a replayer
 * advance the shared state, then renders the voices from the sample bank.
 */
#include "tracker/composer669/Composer669Rules.h"

Composer669Rules::Composer669Rules(SourceSong &&song, const Console &console)
    : FamilyRules(console), bank_(std::make_shared<SampleBank>()) {
  SourceSong source = std::move(song);
  // Must come before Start, whose reset reads the order list.
  song_ = c669::PrepareSong(source, *bank_);
  levelMillibels_ = PreampMillibels(kHeaderlessPreamp);
  Start(StreamSettings{}, LiveSettings{});
}

void Composer669Rules::Start(const StreamSettings &stream, const LiveSettings &live) {
  TakeStream(stream, live);
  c669::Replayer::Reset(song_, state_, StartOrder());
}

void Composer669Rules::StartNextPass() {
  if (song_.songLength == 0) return;
  c669::Flow &f = state_.flow;
  // Tick leaves the order at songLength when the list runs out; PrepareSong keeps restart below
  // that.
  if (f.order >= song_.songLength) {  // the song ended: it goes on at its loop order
    f.order = song_.restart;
    f.row = f.tick = 0;
    f.orderStarted = true;
  }
  ResumePass();
}

uint32_t Composer669Rules::Step(bool mix) {
  if (state_.pass.ended) return 0;
  const uint32_t frames = c669::Replayer::NextTickFrames(state_, stream_.rate, TempoPerMille());
  if (PastLimit(frames)) return 0;
  // Counted after the limit check, so a refused tick leaves the carry alone. At 48000 Hz and
  // factor 1000 the first tick is 240000 / 156 rounded up, 1539 frames, 84 / 156 ahead; the next
  // is 1538.
  c669::Replayer::CountTickFrames(state_, stream_.rate, frames, TempoPerMille());

  c669::Replayer replayer(song_, state_, Log());
  const bool more = replayer.Tick(stream_.rate);
  return Render(frames, mix, more, *bank_);
}

TickPosition Composer669Rules::Position() const {
  return PlayedPosition(c669::kBpm);
}

VoiceReport Composer669Rules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || channel >= c669::kChannels) return r;
  const c669::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  // No sample (-1) reports as 0.
  r.instrument = ch.sample + 1;
  r.period = 0;  // 669 counts pitch in Hz
  r.frequency = ch.outHz;
  r.volume = ch.volume;
  r.pan = v.pan;
  return r;
}

