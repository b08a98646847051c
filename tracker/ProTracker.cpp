/*
 * Runs a song one tick per Step: the tempo gives the tick's length, the replayer updates the
 * voices, and the mixer renders them from state_.bank. That bank is part of the play state and is
 * set back to pristine_ whenever the song is reset. A pass ends at the song's last tick or at the
 * render limit, after which Step returns 0 until StartNextPass or Start.
 */
#include "tracker/ProTracker.h"

#include <algorithm>

#include "tracker/ProTrackerTables.h"

namespace {
struct SavedState : RulesState {
  explicit SavedState(const pt23::State &s) : state(s) {}
  pt23::State state;
};
}  // namespace

ProTrackerRules::ProTrackerRules(SourceSong &&song, const Console &console)
    : pristine_(std::make_shared<SampleBank>()), console_(console) {
  SourceSong source = std::move(song);
  song_ = pt23::PrepareSong(source, *pristine_);
  Start(StreamSettings{}, LiveSettings{});
}

void ProTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  stream_ = stream;
  if (stream_.rate == 0) stream_.rate = 44100;
  pt23::Replayer::Reset(song_, state_);
  state_.bank = pristine_;
  mixer_.Configure(stream_.channels, live);
  frames_.clear();
}

void ProTrackerRules::StartNextPass() {
  pt23::Flow &f = state_.flow;
  if (f.stopped) {  // F00 ends the song for good: a new pass starts it over
    // This path returns early, so it relies on Reset to clear the ended flag and the frame count.
    // The stream and mixer settings stay as they were.
    pt23::Replayer::Reset(song_, state_);
    state_.bank = pristine_;
    return;
  }
  // The position already stands where the song goes back to.
  f.visited.reset();
  // These records belong to one pass; kept over, rows the new pass plays again would count as
  // repeats.
  f.rowStates.clear();
  f.wrapped = f.cycling = false;
  state_.ended = state_.limitReached = false;
  state_.passFrames = 0;
}

void ProTrackerRules::SetLive(const LiveSettings &live) { mixer_.Configure(stream_.channels, live); }

uint32_t ProTrackerRules::Step(bool mix) {
  if (state_.ended) return 0;
  const pt23::Flow &f = state_.flow;
  // Tick has not run yet, so a tempo still pending must be picked here to time this tick: with 140
  // pending over 125, the tick lasts as long as 140 gives. A pending value outside 32 to 255
  // leaves the current tempo.
  const int bpm = f.pendingBpm >= 32 && f.pendingBpm <= 255 ? f.pendingBpm : f.bpm;
  const int64_t counter = state_.tickCounter + pt23::Replayer::TickLength(bpm, stream_.rate);
  const uint32_t frames = uint32_t((counter + 0xFFFFFFFFll) >> 32);
  // A tick that lands exactly on the limit still plays; only one going past it is refused, and a
  // limit of 0 means none.
  if (stream_.limitFrames != 0 && state_.passFrames + frames > stream_.limitFrames) {
    state_.limitReached = state_.ended = true;
    return 0;
  }
  state_.tickCounter = counter - (int64_t(frames) << 32);

  pt23::Replayer replayer(song_, state_, stream_.rate, muted_ ? nullptr : &console_);
  const bool more = replayer.Tick();
  if (mix) {
    frames_.resize(size_t(frames) * (stream_.channels == 2 ? 2 : 1));
    mixer_.Mix(state_.voices.data(), state_.voices.size(), *state_.bank, frames, frames_.data());
  } else {
    // Without mixing, the voices must still move through their samples, or a later mixed tick
    // would sound from the wrong place. frames_ is not rewritten here.
    for (MixVoice &v : state_.voices) VoiceMixer::Advance(v, *state_.bank, frames);
  }
  state_.passFrames += frames;
  // Set after rendering, so the song's last tick is still heard and counted.
  if (!more) state_.ended = true;
  return frames;
}

TickPosition ProTrackerRules::Position() const {
  const pt23::Flow &f = state_.flow;
  TickPosition p;
  p.order = f.playOrder;
  p.pattern = f.playPattern;
  p.row = f.playRow;
  p.tick = f.playTick;
  p.speed = f.speed;
  // The tempo the song has set: an Fxx of this row counts from its tick,
  // though the timer only runs at it from the next.
  p.tempo = f.pendingBpm >= 32 && f.pendingBpm <= 255 ? f.pendingBpm : f.bpm;
  return p;
}

VoiceReport ProTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= state_.channels.size()) return r;
  const pt23::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  r.instrument = ch.sample + 1;
  r.period = ch.outPeriod;
  // Zero is tested before the lower bound: it counts as 65536, the slowest rate, where the bound
  // alone would turn it into the fastest. The period reported above stays unbounded.
  int real = ch.outPeriod == 0 ? 65536 : std::max(ch.outPeriod, pt23::kMinPeriod);
  r.frequency = double(pt23::kPaulaClock) / real;
  r.volume = ch.outVolume;
  r.pan = v.pan;
  return r;
}

std::unique_ptr<RulesState> ProTrackerRules::Save() const { return std::make_unique<SavedState>(state_); }

void ProTrackerRules::Restore(const RulesState &state) {
  if (const SavedState *saved = dynamic_cast<const SavedState *>(&state)) state_ = saved->state;
}
