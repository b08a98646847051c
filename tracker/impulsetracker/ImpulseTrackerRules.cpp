#include "tracker/impulsetracker/ImpulseTrackerRules.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// out += add, each word clipped to 16 bits.
void AddSaturated(const int16_t *add, int16_t *out, size_t words) {
  size_t w = 0;
#if defined(__SSE2__)
  for (; w + 8 <= words; w += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(add + w));
    const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i *>(out + w));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + w), _mm_adds_epi16(o, a));
  }
#endif
  for (; w < words; w++) out[w] = int16_t(std::clamp(int(out[w]) + add[w], -32768, 32767));
}

}  // namespace

ImpulseTrackerRules::ImpulseTrackerRules(SourceSong &&song, const Console &console)
    : FamilyRules(console), bank_(std::make_shared<SampleBank>()) {
  SourceSong source = std::move(song);
  song_ = it214::PrepareSong(source, *bank_);
  levelMillibels_ = song_.levelMillibels;
  Start(StreamSettings{}, LiveSettings{});
}

void ImpulseTrackerRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  TakeStream(stream, live);
  it214::Replayer::Reset(song_, state_);
  if (!song_.playable) state_.pass.ended = true;
}

void ImpulseTrackerRules::StartNextPass() {
  // The position already stands where the song goes back to.
  state_.flow.visited.clear();
  ResumePass();
}

uint32_t ImpulseTrackerRules::Step(bool mix) {
  if (state_.pass.ended) return 0;
  // The replayer runs first: a tempo set on this tick already times it. So
  // that a tick the render limit refuses leaves nothing changed, the state
  // is kept beforehand when the slowest tick could reach the limit.
  const uint32_t longest = it214::Replayer::TickFrames(it214::kMinTempo, stream_.rate);
  std::unique_ptr<it214::State> before;
  if (stream_.limitFrames != 0 && state_.pass.frames + longest > stream_.limitFrames)
    before = std::make_unique<it214::State>(state_);
  it214::Replayer replayer(song_, state_, stream_.rate, Log());
  const bool more = replayer.Tick();
  const uint32_t frames = it214::Replayer::TickFrames(state_.flow.tempo, stream_.rate);
  if (PastLimit(frames)) {
    if (before) {
      state_ = std::move(*before);
      state_.pass.limitReached = state_.pass.ended = true;
    }
    return 0;
  }
  return Render(frames, mix, more, *bank_);
}

TickPosition ImpulseTrackerRules::Position() const {
  return PlayedPosition(state_.flow.tempo);
}

VoiceReport ImpulseTrackerRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || channel >= it214::kHostChannels) return r;
  const it214::HostChannel &ch = state_.channels[size_t(channel)];
  if (!ch.on) return r;
  const it214::Slave &v = state_.slaves[size_t(ch.voice)];
  const MixVoice &m = state_.voices[size_t(ch.voice)];
  r.active = v.on && m.on;
  r.instrument = v.instrument ? v.instrument : v.sample;
  r.period = 0;  // IT counts pitch in Hz
  r.frequency = v.frequency;
  r.volume = m.volume;
  r.pan = m.pan;
  return r;
}

void ImpulseTrackerRules::MixVoices(const SampleBank &bank, uint32_t frames, int16_t *out) {
  std::vector<MixVoice> &voices = state_.voices;
  std::vector<it214::Slave> &slaves = state_.slaves;
  const unsigned channels = stream_.channels == 2 ? 2 : 1;
  // A surround voice plays in the middle with its right side inverted.
  const auto surround = [&](size_t i) { return channels == 2 && song_.stereo && slaves[i].finalPan == 100; };
  // The filtered and surround voices sit out the common mix, then play alone.
  std::vector<size_t> &apart = apart_;
  apart.clear();
  const size_t count = voices.size();  // read once: the pushes below could otherwise alias it
  for (size_t i = 0; i < count; i++)
    if (voices[i].on && (slaves[i].filter.on || surround(i)) && !voices[i].Silent())
      apart.push_back(i), voices[i].on = false;
  mixer_.Mix(voices.data(), voices.size(), bank, frames, out);
  const size_t words = size_t(frames) * channels;
  filtered_.resize(words);
  for (size_t i : apart) {
    voices[i].on = true;
    mixer_.Mix(&voices[i], 1, bank, frames, filtered_.data());
    if (slaves[i].filter.on) it214::Filter(slaves[i].filter, filtered_.data(), frames, channels);
    if (surround(i))
      for (size_t w = 1; w < words; w += 2) filtered_[w] = int16_t(-std::max<int>(filtered_[w], -32767));
    AddSaturated(filtered_.data(), out, words);
  }
}
