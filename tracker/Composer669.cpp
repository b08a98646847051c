/*
 * Plays a prepared song one tick at a time and reports position and voices between ticks. Start
 * resets the replay state, and each Step then sizes a tick, runs the replayer on it and either
 * mixes the voices or only moves them on. Once a pass has ended, Step returns 0 until
 * StartNextPass or Start clears the flags or Restore brings back an earlier state.
 */
#include "tracker/Composer669.h"

namespace {
struct SavedState : RulesState {
  explicit SavedState(const c669::State &s) : state(s) {}
  c669::State state;
};
}  // namespace

Composer669Rules::Composer669Rules(SourceSong &&song, const Console &console)
    : bank_(std::make_shared<SampleBank>()), console_(console) {
  SourceSong source = std::move(song);
  song_ = c669::PrepareSong(source, *bank_);
  Start(StreamSettings{}, LiveSettings{});
}

void Composer669Rules::Start(const StreamSettings &stream, const LiveSettings &live) {
  stream_ = stream;
  if (stream_.rate == 0) stream_.rate = 44100;
  c669::Replayer::Reset(song_, state_);
  mixer_.Configure(stream_.channels, live);
  frames_.clear();
}

void Composer669Rules::StartNextPass() {
  if (song_.songLength == 0) return;
  c669::Flow &f = state_.flow;
  // A pass cut short by the frame limit still has its order inside the song, so it resumes where
  // it stopped.
  if (f.order >= song_.songLength) {  // the song ended: it goes on at its loop order
    f.order = song_.restart;
    f.row = f.tick = 0;
    f.orderStarted = true;
  }
  state_.ended = state_.limitReached = false;
  state_.passFrames = 0;
}

void Composer669Rules::SetLive(const LiveSettings &live) { mixer_.Configure(stream_.channels, live); }

uint32_t Composer669Rules::Step(bool mix) {
  if (state_.ended) return 0;
  const uint32_t frames = c669::Replayer::NextTickFrames(state_, stream_.rate);
  // Tested before the tick is counted or played, so an oversized tick is dropped whole: with limit
  // 1000, 900 frames passed and a 200-frame tick, passFrames stays 900.
  if (stream_.limitFrames != 0 && state_.passFrames + frames > stream_.limitFrames) {
    state_.limitReached = state_.ended = true;
    return 0;
  }
  c669::Replayer::CountTickFrames(state_, stream_.rate, frames);

  c669::Replayer replayer(song_, state_, muted_ ? nullptr : &console_);
  const bool more = replayer.Tick(stream_.rate);
  if (mix) {
    frames_.resize(size_t(frames) * (stream_.channels == 2 ? 2 : 1));
    mixer_.Mix(state_.voices.data(), state_.voices.size(), *bank_, frames, frames_.data());
  } else {
    // Unmixed ticks must still move the voices, or later mixing would start from stale sample
    // positions.
    for (MixVoice &v : state_.voices) VoiceMixer::Advance(v, *bank_, frames);
  }
  state_.passFrames += frames;
  // The last tick's frames are still returned; the next call gives 0.
  if (!more) state_.ended = true;
  return frames;
}

TickPosition Composer669Rules::Position() const {
  const c669::Flow &f = state_.flow;
  TickPosition p;
  p.order = f.playOrder;
  p.pattern = f.playPattern;
  p.row = f.playRow;
  p.tick = f.playTick;
  p.speed = f.speed;
  p.tempo = c669::kBpm;
  return p;
}

VoiceReport Composer669Rules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || channel >= c669::kChannels) return r;
  const c669::Channel &ch = state_.channels[size_t(channel)];
  const MixVoice &v = state_.voices[size_t(channel)];
  r.active = v.on;
  r.instrument = ch.sample + 1;
  r.period = 0;  // 669 counts pitch in Hz
  r.frequency = ch.outHz;
  r.volume = ch.volume;
  r.pan = v.pan;
  return r;
}

std::unique_ptr<RulesState> Composer669Rules::Save() const { return std::make_unique<SavedState>(state_); }

void Composer669Rules::Restore(const RulesState &state) {
  // A snapshot of another type is ignored, leaving state_ unchanged.
  if (const SavedState *saved = dynamic_cast<const SavedState *>(&state)) state_ = saved->state;
}
