#include "tracker/screamtracker/ScreamTrackerRules.h"

#include <algorithm>

ScreamTrackerRules::ScreamTrackerRules(SourceSong &&song, const Console &console)
    : FamilyRules(console), bank_(std::make_shared<SampleBank>()) {
  SourceSong source = std::move(song);
  song_ = st321::PrepareSong(source, *bank_);
  levelMillibels_ = song_.levelMillibels;
  Start(StreamSettings{}, LiveSettings{});
}

void ScreamTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  TakeStream(stream, live);
  st321::Replayer::Reset(song_, state_, StartOrder());
}

void ScreamTrackerRules::StartNextPass() {
  st321::Flow &f = state_.flow;
  if (f.stopped) {  // BFF ends the song for good: a new pass starts it over
    st321::Replayer::Reset(song_, state_, StartOrder());
    return;
  }
  // The position already stands where the song goes back to.
  f.visited.reset();
  std::fill(std::begin(f.loopJumps), std::end(f.loopJumps), 0);
  ResumePass();
}

uint32_t ScreamTrackerRules::Step(bool mix) {
  if (state_.pass.ended) return 0;
  // The tick's length follows the tempo its own row sets, so it is known
  // only after the tick; near the render limit the state is kept to put
  // back when the tick would cross it.
  std::unique_ptr<st321::State> before;
  const uint64_t longest = (uint64_t(Timed(st321::Replayer::TickLength(st321::kMinTempo, stream_.rate))) >> 32) + 1;
  if (stream_.limitFrames != 0 && state_.pass.frames + longest > stream_.limitFrames)
    before = std::make_unique<st321::State>(state_);

  st321::Replayer replayer(song_, state_, stream_.rate, Log());
  const bool more = replayer.Tick();
  const int64_t length = song_.gravisTimer ? st321::Replayer::GravisTickLength(state_.flow.tempo, stream_.rate)
                                           : st321::Replayer::TickLength(state_.flow.tempo, stream_.rate);
  const int64_t counter = state_.tickFraction + Timed(length);
  const uint32_t frames = uint32_t(counter >> 32);
  if (before && state_.pass.frames + frames > stream_.limitFrames) {
    state_ = *before;
    state_.pass.limitReached = state_.pass.ended = true;
    return 0;
  }
  state_.tickFraction = counter & 0xFFFFFFFFll;

  return Render(frames, mix, more, *bank_);
}

TickPosition ScreamTrackerRules::Position() const {
  return PlayedPosition(state_.flow.tempo);
}

VoiceReport ScreamTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= song_.fileChannels.size()) return r;  // sample channels only
  const int hw = song_.hardwareOf[song_.fileChannels[size_t(channel)]];
  const st321::Channel &ch = state_.channels[size_t(hw)];
  const MixVoice &v = state_.voices[size_t(hw)];
  r.active = v.on && ch.hz != 0;
  r.instrument = (v.on ? v.current.sample : ch.sample) + 1;  // the sample that sounds
  r.period = ch.outPeriod;
  r.frequency = ch.hz;
  r.volume = (ch.outVolume * 64 + 31) / 63;
  r.pan = v.pan;
  return r;
}

