#include "tracker/protracker/ProTrackerRules.h"

#include <algorithm>

#include "tracker/protracker/ProTrackerTables.h"
#include "tracker/protracker/ProTrackerTiming.h"

ProTrackerRules::ProTrackerRules(SourceSong &&song, const Console &console)
    : FamilyRules(console), pristine_(std::make_shared<SampleBank>()) {
  SourceSong source = std::move(song);
  song_ = pt23::PrepareSong(source, *pristine_);
  song_.vblank = pt23::PlaysByVBlank(song_);
  levelMillibels_ = ModLevelMillibels(song_.channels);
  Start(StreamSettings{}, LiveSettings{});
}

void ProTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  TakeStream(stream, live);
  pt23::Replayer::Reset(song_, state_, StartOrder());
  state_.bank = pristine_;
}

void ProTrackerRules::StartNextPass() {
  pt23::Flow &f = state_.flow;
  if (f.stopped) {  // F00 ends the song for good: a new pass starts it over
    pt23::Replayer::Reset(song_, state_, StartOrder());
    state_.bank = pristine_;
    return;
  }
  // The position already stands where the song goes back to.
  f.visited.reset();
  f.rowStates.clear();
  f.wrapped = f.cycling = false;
  ResumePass();
}

uint32_t ProTrackerRules::Step(bool mix) {
  if (state_.pass.ended) return 0;
  const pt23::Flow &f = state_.flow;
  const int64_t counter = state_.tickCounter + Timed(pt23::Replayer::NextTickLength(f, stream_.rate));
  const uint32_t frames = uint32_t((counter + 0xFFFFFFFFll) >> 32);
  if (PastLimit(frames)) return 0;
  state_.tickCounter = counter - (int64_t(frames) << 32);

  pt23::Replayer replayer(song_, state_, stream_.rate, Log());
  const bool more = replayer.Tick();
  return Render(frames, mix, more, *state_.bank);
}

TickPosition ProTrackerRules::Position() const {
  // The tempo the song has set: an Fxx of this row counts from its tick,
  // though the timer only runs at it from the next.
  const pt23::Flow &f = state_.flow;
  return PlayedPosition(f.pendingBpm >= 32 && f.pendingBpm <= 255 ? f.pendingBpm : f.bpm);
}

VoiceReport ProTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= state_.channels.size()) return r;
  const pt23::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  r.instrument = ch.sample + 1;
  r.period = ch.outPeriod;
  int real = ch.outPeriod == 0 ? 65536 : std::max(ch.outPeriod, pt23::kMinPeriod);
  r.frequency = double(pt23::kPaulaClock) / real;
  r.volume = ch.outVolume;
  r.pan = v.pan;
  return r;
}

