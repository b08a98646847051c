#include "tracker/fasttracker/FastTrackerRules.h"

#include <algorithm>

#include "tracker/fasttracker/FastTrackerTables.h"

FastTrackerRules::FastTrackerRules(SourceSong &&song, const Console &console)
    : FamilyRules(console), bank_(std::make_shared<SampleBank>()) {
  SourceSong source = std::move(song);
  song_ = ft2::PrepareSong(source, *bank_);
  levelMillibels_ = song_.song->channelPans.empty() ? kXMLevelMillibels : ModLevelMillibels(song_.song->channels);
  Start(StreamSettings{}, LiveSettings{});
}

void FastTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  TakeStream(stream, live);
  ft2::Replayer::Reset(song_, state_, StartOrder());
  state_.bank = bank_;
}

void FastTrackerRules::StartNextPass() {
  // The position already stands where the song goes back to.
  state_.flow.visited.reset();
  state_.flow.rowStates.clear();
  state_.flow.cycling = false;
  ResumePass();
}

uint32_t FastTrackerRules::Step(bool mix) {
  if (state_.pass.ended) return 0;
  // The replayer runs first: a tempo set on this tick already times it. So
  // that a tick the render limit refuses leaves nothing changed, the state
  // is kept beforehand when the slowest tick could reach the limit.
  const uint64_t longest = (Timed(ft2::Replayer::TickLength(32, stream_.rate)) >> 32) + 1;
  std::unique_ptr<ft2::State> before;
  if (stream_.limitFrames != 0 && state_.pass.frames + longest > stream_.limitFrames)
    before = std::make_unique<ft2::State>(state_);
  ft2::Replayer replayer(song_, state_, stream_.rate, Log());
  const bool more = replayer.Tick(TimeOnly());
  // The tick lasts 2.5 x rate / BPM frames, whole frames, the fraction
  // carried into the next tick.
  const uint64_t total = state_.tickFraction + Timed(ft2::Replayer::TickLength(state_.flow.bpm, stream_.rate));
  const uint32_t frames = uint32_t(total >> 32);
  if (stream_.limitFrames != 0 && state_.pass.frames + frames > stream_.limitFrames) {
    if (before) state_ = std::move(*before);
    state_.pass.limitReached = state_.pass.ended = true;
    return 0;
  }
  state_.tickFraction = total & 0xFFFFFFFFu;
  return Render(frames, mix, more, *state_.bank);
}

TickPosition FastTrackerRules::Position() const {
  return PlayedPosition(state_.flow.bpm);
}

VoiceReport FastTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= state_.channels.size()) return r;
  const ft2::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  r.instrument = ch.instrumentNumber;
  // A vibrato on a channel without a note moves period 0 by its depth
  // either way; no pitch plays there.
  r.period = ch.realPeriod == 0 ? 0 : std::max(ch.finalPeriod, 0);
  r.frequency = ft2::PeriodToHz(r.period, song_.song->linear);
  r.volume = v.volume;
  r.pan = v.pan;
  return r;
}

