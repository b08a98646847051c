/*
 * Plays a song tick by tick: Step times the coming tick, runs the replayer for it, then mixes the
 * voices or only moves them on. What play carries from one tick to the next lives in state_, so
 * Save and Restore copy just that, while the samples stay in bank_, filled once by the
 * constructor.
 */
#include "tracker/MultiTracker.h"

namespace {
struct SavedState : RulesState {
  explicit SavedState(const mtm::State &s) : state(s) {}
  mtm::State state;
};
}  // namespace

MultiTrackerRules::MultiTrackerRules(SourceSong &&song, const Console &console)
    : bank_(std::make_shared<SampleBank>()), console_(console) {
  SourceSong source = std::move(song);
  song_ = mtm::PrepareSong(source, *bank_);
  Start(StreamSettings{}, LiveSettings{});
}

void MultiTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  stream_ = stream;
  if (stream_.rate == 0) stream_.rate = 44100;
  mtm::Replayer::Reset(song_, state_);
  mixer_.Configure(stream_.channels, live);
  frames_.clear();
}

void MultiTrackerRules::StartNextPass() {
  // The position already stands where the song goes back to.
  state_.flow.visited.reset();
  state_.flow.wrapped = false;
  // Step returns 0 until ended is cleared. The channels, voices and tickCounter are left alone, so
  // sound and timing run on into the new pass.
  state_.ended = state_.limitReached = false;
  state_.passFrames = 0;
}

void MultiTrackerRules::SetLive(const LiveSettings &live) { mixer_.Configure(stream_.channels, live); }

uint32_t MultiTrackerRules::Step(bool mix) {
  if (state_.ended) return 0;
  mtm::Replayer replayer(song_, state_, stream_.rate, muted_ ? nullptr : &console_);
  const int64_t counter = state_.tickCounter + mtm::Replayer::TickLength(replayer.NextTickBpm(), stream_.rate);
  // Rounds up to whole frames; the excess is carried as zero or a negative fraction. With ticks of
  // 882.5 frames and no carry, the first gives 883 and leaves -0.5, the next exactly 882.
  const uint32_t frames = uint32_t((counter + 0xFFFFFFFFll) >> 32);
  // Checked before Tick and before the carry is stored, so a refused tick is still to be played
  // when the next pass starts.
  if (stream_.limitFrames != 0 && state_.passFrames + frames > stream_.limitFrames) {
    state_.limitReached = state_.ended = true;
    return 0;
  }
  state_.tickCounter = counter - (int64_t(frames) << 32);

  const bool more = replayer.Tick();
  if (mix) {
    frames_.resize(size_t(frames) * (stream_.channels == 2 ? 2 : 1));
    mixer_.Mix(state_.voices.data(), state_.voices.size(), *bank_, frames, frames_.data());
  } else {
    for (MixVoice &v : state_.voices) VoiceMixer::Advance(v, *bank_, frames);
  }
  state_.passFrames += frames;
  if (!more) state_.ended = true;
  return frames;
}

TickPosition MultiTrackerRules::Position() const {
  const mtm::Flow &f = state_.flow;
  TickPosition p;
  p.order = f.playOrder;
  p.pattern = f.playPattern;
  p.row = f.playRow;
  p.tick = f.playTick;
  p.speed = f.speed;
  p.tempo = f.bpm;
  return p;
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
  // A negative outVolume means there is none to report, so the channel's own volume stands in.
  r.volume = ch.outVolume < 0 ? ch.volume : ch.outVolume;
  r.pan = v.pan;
  return r;
}

std::unique_ptr<RulesState> MultiTrackerRules::Save() const { return std::make_unique<SavedState>(state_); }

void MultiTrackerRules::Restore(const RulesState &state) {
  // SavedState is local to this source, so another family's state fails the cast and changes
  // nothing.
  if (const SavedState *saved = dynamic_cast<const SavedState *>(&state)) state_ = saved->state;
}
