#include "tracker/FastTracker.h"

#include "tracker/FastTrackerTables.h"

namespace {
struct SavedState : RulesState {
  explicit SavedState(const ft2::State &s) : state(s) {}
  ft2::State state;
};
}  // namespace

FastTrackerRules::FastTrackerRules(SourceSong &&song, const Console &console)
    : bank_(std::make_shared<SampleBank>()), console_(console) {
  SourceSong source = std::move(song);
  song_ = ft2::PrepareSong(source.xm, *bank_);
  Start(StreamSettings{}, LiveSettings{});
}

void FastTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  stream_ = stream;
  if (stream_.rate == 0) stream_.rate = 44100;
  ft2::Replayer::Reset(song_, state_);
  state_.bank = bank_;
  mixer_.Configure(stream_.channels, live);
  frames_.clear();
}

void FastTrackerRules::StartNextPass() {
  if (state_.flow.stopped) {  // speed 0 ends the song for good: a new pass starts it over
    ft2::Replayer::Reset(song_, state_);
    state_.bank = bank_;
    return;
  }
  // The position already stands where the song goes back to.
  state_.flow.visited.reset();
  state_.flow.wrapped = false;
  state_.ended = state_.limitReached = false;
  state_.passFrames = 0;
}

void FastTrackerRules::SetLive(const LiveSettings &live) { mixer_.Configure(stream_.channels, live); }

uint32_t FastTrackerRules::Step(bool mix) {
  if (state_.ended) return 0;
  // The replayer runs first: a tempo set on this tick already times it. So
  // that a tick the render limit refuses leaves nothing changed, the state
  // is kept beforehand when the slowest tick could reach the limit.
  const uint64_t longest = (ft2::Replayer::TickLength(32, stream_.rate) >> 32) + 1;
  std::unique_ptr<ft2::State> before;
  if (stream_.limitFrames != 0 && state_.passFrames + longest > stream_.limitFrames)
    before = std::make_unique<ft2::State>(state_);
  ft2::Replayer replayer(song_, state_, stream_.rate, muted_ ? nullptr : &console_);
  const bool more = replayer.Tick();
  // The tick lasts 2.5 x rate / BPM frames, whole frames, the fraction
  // carried into the next tick.
  const uint64_t total = state_.tickFraction + ft2::Replayer::TickLength(state_.flow.bpm, stream_.rate);
  const uint32_t frames = uint32_t(total >> 32);
  if (stream_.limitFrames != 0 && state_.passFrames + frames > stream_.limitFrames) {
    if (before) state_ = std::move(*before);
    state_.limitReached = state_.ended = true;
    return 0;
  }
  state_.tickFraction = total & 0xFFFFFFFFu;
  if (mix) {
    frames_.resize(size_t(frames) * (stream_.channels == 2 ? 2 : 1));
    mixer_.Mix(state_.voices.data(), state_.voices.size(), *state_.bank, frames, frames_.data());
  } else {
    for (MixVoice &v : state_.voices) VoiceMixer::Advance(v, *state_.bank, frames);
  }
  state_.passFrames += frames;
  if (!more) state_.ended = true;
  return frames;
}

TickPosition FastTrackerRules::Position() const {
  const ft2::Flow &f = state_.flow;
  TickPosition p;
  p.order = f.playOrder;
  p.pattern = f.playPattern;
  p.row = f.playRow;
  p.tick = f.playTick;
  p.speed = f.speed;
  p.tempo = f.bpm;
  return p;
}

VoiceReport FastTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= state_.channels.size()) return r;
  const ft2::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  r.instrument = ch.instrumentNumber;
  r.period = ch.finalPeriod;
  r.frequency = ft2::PeriodToHz(ch.finalPeriod, song_.song->linear);
  r.volume = v.volume;
  r.pan = v.pan;
  return r;
}

std::unique_ptr<RulesState> FastTrackerRules::Save() const { return std::make_unique<SavedState>(state_); }

void FastTrackerRules::Restore(const RulesState &state) {
  if (const SavedState *saved = dynamic_cast<const SavedState *>(&state)) state_ = saved->state;
}
