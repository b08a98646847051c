#include "tracker/disordertracker/DisorderTrackerRules.h"

#include <algorithm>

DisorderTrackerRules::DisorderTrackerRules(SourceSong &&song, const Console &console)
    : FamilyRules(console), bank_(std::make_shared<SampleBank>()) {
  SourceSong source = std::move(song);
  song_ = dt2::PrepareSong(source, *bank_);
  // The header's amplification (64 in the tracker's files), as the peer
  // plays it: 0 is silent.
  levelMillibels_ = PreampMillibels(source.plm.amplify);
  Start(StreamSettings{}, LiveSettings{});
}

void DisorderTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  TakeStream(stream, live);
  dt2::Replayer::Reset(song_, state_);
}

void DisorderTrackerRules::StartNextPass() {
  dt2::Flow &f = state_.flow;
  // Run off its end, the song starts over at its own speed and tempo; where
  // it went back, it goes on from there as it is.
  if (f.wrapped) {
    f.speed = song_.speed;
    f.tempo = song_.tempo;
    f.wrapped = false;
  }
  std::fill(f.visited.begin(), f.visited.end(), false);
  ResumePass();
}

uint32_t DisorderTrackerRules::Step(bool mix) {
  if (state_.pass.ended) return 0;
  // The tick runs first: a tempo set on it counts for its own length. A
  // tick that would pass the render limit is undone, so the state is kept
  // beforehand when the slowest tick (tempo 1) could reach the limit.
  const uint64_t longest = (uint64_t(Timed(dt2::Replayer::TickLength(1, stream_.rate))) >> 32) + 1;
  std::unique_ptr<dt2::State> before;
  if (stream_.limitFrames != 0 && state_.pass.frames + longest > stream_.limitFrames)
    before = std::make_unique<dt2::State>(state_);
  dt2::Replayer replayer(song_, state_, stream_.rate, Log());
  if (!replayer.Tick()) {
    state_.pass.ended = true;
    return 0;
  }
  const int64_t counter = state_.tickCounter + Timed(dt2::Replayer::TickLength(state_.flow.tempo, stream_.rate));
  const uint32_t frames = uint32_t((counter + 0xFFFFFFFFll) >> 32);
  if (before && state_.pass.frames + frames > stream_.limitFrames) {
    state_ = std::move(*before);
    state_.pass.limitReached = state_.pass.ended = true;
    return 0;
  }
  state_.tickCounter = counter - (int64_t(frames) << 32);
  return Render(frames, mix, true, *bank_);
}

TickPosition DisorderTrackerRules::Position() const {
  const dt2::Flow &f = state_.flow;
  TickPosition p;
  const int item = f.row >= 0 && f.row < song_.rows ? song_.owner[size_t(f.row)] : -1;
  p.order = std::max(item, 0);
  if (item >= 0) {
    p.pattern = song_.items[size_t(item)].pattern;
    p.row = f.row - song_.items[size_t(item)].x;
  } else {
    p.row = f.row;
  }
  p.tick = f.tick;
  p.speed = f.speed;
  p.tempo = f.tempo;
  return p;
}

VoiceReport DisorderTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= state_.channels.size()) return r;
  const dt2::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  r.instrument = ch.playing + 1;
  r.period = ch.outPeriod;
  r.frequency = ch.outPeriod ? double(dt2::kClock) / ch.outPeriod : 0;
  r.volume = ch.outVolume;
  r.pan = v.pan;
  return r;
}

