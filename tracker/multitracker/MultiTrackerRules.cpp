/*
 * Steps an MTM song tick by tick and renders it. The constructor prepares the song and its sample
 * bank, Start resets the state to the starting order, and each Step times a tick, runs it through
 * a Replayer and hands the frames to Render. The Replayer can be made anew each time because what
 * must last is kept in state_.
 */
#include "tracker/multitracker/MultiTrackerRules.h"

MultiTrackerRules::MultiTrackerRules(SourceSong &&song, const Console &console)
    : FamilyRules(console), bank_(std::make_shared<SampleBank>()) {
  SourceSong source = std::move(song);
  song_ = mtm::PrepareSong(source, *bank_);
  levelMillibels_ = PreampMillibels(kHeaderlessPreamp);
  Start(StreamSettings{}, LiveSettings{});
}

void MultiTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  TakeStream(stream, live);
  mtm::Replayer::Reset(song_, state_, StartOrder());
}

// Visited rows left set would end the new pass after its first row. Channels and voices are not
// reset here.
void MultiTrackerRules::StartNextPass() {
  // The position already stands where the song goes back to.
  state_.flow.visited.reset();
  state_.flow.wrapped = false;
  ResumePass();
}

uint32_t MultiTrackerRules::Step(bool mix) {
  if (state_.pass.ended) return 0;
  mtm::Replayer replayer(song_, state_, stream_.rate, Log());
  const int64_t counter = state_.tickCounter + Timed(mtm::Replayer::TickLength(replayer.NextTickBpm(), stream_.rate));
  // Rounds up and carries the excess as a debt: 923.08 frames become 924 and leave -0.92, so the
  // next tick takes 923.
  const uint32_t frames = uint32_t((counter + 0xFFFFFFFFll) >> 32);
  if (PastLimit(frames)) return 0;
  state_.tickCounter = counter - (int64_t(frames) << 32);

  const bool more = replayer.Tick();
  return Render(frames, mix, more, *bank_);
}

TickPosition MultiTrackerRules::Position() const {
  return PlayedPosition(state_.flow.bpm);
}

VoiceReport MultiTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= state_.channels.size()) return r;
  const mtm::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  r.instrument = ch.sample + 1;
  r.period = ch.outPeriod;
  r.frequency = ch.outPeriod > 0 ? double(mtm::kClock) / ch.outPeriod : 0;
  r.volume = ch.outVolume < 0 ? ch.volume : ch.outVolume;
  r.pan = v.pan;
  return r;
}

