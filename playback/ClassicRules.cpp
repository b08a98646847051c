#include "playback/ClassicRules.h"

#include <algorithm>
#include <cmath>

namespace {
// A table period is 14317056 / frequency at a c4Speed of 8363.
constexpr double kClock = 14317056.0;
constexpr double kMiddleC = 8363.0;
}  // namespace

class ClassicRules::State : public RulesState {
 public:
  uint32_t speed, tickRate, tick, order, row;
  uint8_t breakPending, songEnd;
  std::vector<ChannelState> channels;
  uint32_t tickFrames, tickCarry;
  uint64_t renderedBytes;
  bool renderStopped, writeFailed;
  ModulePlayer::Step step;
  const _QAVPattern *pattern;
  uint32_t rowStartOrder, rowStartRow;
  Shown shown;
  int tempo;
};

ClassicRules::ClassicRules(ModulePlayer &player, const FormatRow &format, Console::Sink log, void *user)
    : player_(player), periods_(format.periods), log_(log), user_(user) {
  shown_.position = FirstTick();
}

TickPosition ClassicRules::FirstTick() const {
  TickPosition p;
  p.order = int(startOrder_);
  p.pattern = player_.song.orders[startOrder_];
  p.speed = player_.song.initialSpeed ? player_.song.initialSpeed : 6;
  p.tempo = player_.song.initialTempo;
  return p;
}

void ClassicRules::Start(const StreamSettings &stream, const LiveSettings &live) {
  stream_ = stream;
  live_ = live;
  player_.SetOutput(stream.rate, 16, uint8_t(stream.channels));
  player_.render.interpolation = live.interpolation;
  player_.render.precise = stream.precise;
  player_.render.stereoSeparation = live.stereoSeparation;
  player_.render.gainMillibels = live.gainMillibels;
  // The limit in whole frames: the player counts whole ticks of whole
  // frames against it, so this stops at the same tick as the limit in bytes.
  player_.renderLimitBytes = stream.limitFrames * 2 * stream.channels;
  player_.mixMode = MixMode::kMix;
  player_.PlayerInit();
  // The sequencer starts at the top of its current order.
  player_.order = startOrder_;
  tempo_ = player_.song.initialTempo;
  shown_.position = FirstTick();
  shown_.channels = player_.channels;
}

void ClassicRules::StartNextPass() { Start(stream_, live_); }

bool ClassicRules::SetStartOrder(int order) {
  if (order < 0 || order >= int(player_.song.numOrders)) return false;
  startOrder_ = uint32_t(order);
  return true;
}

void ClassicRules::SetLive(const LiveSettings &live) {
  live_ = live;
  const bool wasQuality = player_.QualityMixing();
  player_.render.interpolation = live.interpolation;
  player_.render.stereoSeparation = live.stereoSeparation;
  player_.render.gainMillibels = live.gainMillibels;
  // The quality mixer's buffers exist only while it runs.
  if (player_.QualityMixing() != wasQuality) player_.ResizeQualityBuffers(uint32_t(player_.mixBuffer.size()));
}

uint32_t ClassicRules::Step(bool mix) { return StepIn(mix ? MixMode::kMix : MixMode::kMove); }

uint32_t ClassicRules::StepTimeOnly() { return StepIn(MixMode::kNone); }

uint32_t ClassicRules::StepIn(MixMode mode) {
  player_.mixMode = mode;
  const uint32_t frameBytes = 2 * stream_.channels;
  uint32_t frames = 0;
  // A tick the mixer cannot fill leaves no frames; a whole-song render
  // passes over such ticks, and so does this.
  while (frames == 0) {
    if (!player_.RenderTick()) {
      player_.mixMode = MixMode::kMix;
      return 0;
    }
    if (mode == MixMode::kMix)
      frames = uint32_t(player_.lastTickBytes / frameBytes);
    else
      frames = player_.mixBuffer.size() >= player_.SamplesPerTick() ? player_.SamplesPerTick() : 0;
  }
  player_.mixMode = MixMode::kMix;
  NoteTick(mode == MixMode::kMix);
  return frames;
}

const int16_t *ClassicRules::TickFrames() const { return static_cast<const int16_t *>(player_.lastTickData); }

void ClassicRules::NoteTick(bool shown) {
  TickPosition &p = shown_.position;
  p.order = int(player_.rowStartOrder);
  p.row = int(player_.rowStartRow);
  p.pattern = player_.song.orders[std::min<uint32_t>(player_.rowStartOrder, 255)];
  p.speed = int(player_.speed);
  // The tick counter has moved on to the next tick, or back to 0 at the
  // row's end.
  p.tick = player_.tick == 0 ? int(player_.speed) - 1 : int(player_.tick) - 1;
  if (p.tick == 0) tempo_ = TempoAfterRowStart(tempo_);
  p.tempo = tempo_;
  // Only a tick whose frames are handed out shows its channels; scans and
  // the walk of a seek end on one that is.
  if (shown) shown_.channels = player_.channels;
}

// The row's cells are in the channels; a speed/tempo command above 31 sets
// the tempo, the last channel's winning as it does in the player.
int ClassicRules::TempoAfterRowStart(int previous) const {
  int tempo = previous;
  for (const ChannelState &ch : player_.channels)
    if (ch.effect == kSetSpeedTempo && ch.data > 31) tempo = ch.data;
  return tempo;
}

VoiceReport ClassicRules::Voice(int channel) const {
  VoiceReport r;
  if (channel < 0 || size_t(channel) >= shown_.channels.size()) return r;
  const ChannelState &ch = shown_.channels[size_t(channel)];
  const size_t usable = std::min<size_t>(player_.song.numSamples, player_.transfer.samples.size());
  const _QAVSample *s = ch.sample != 0 && ch.sample <= usable ? &player_.transfer.samples[ch.sample - 1u] : nullptr;
  r.instrument = ch.sample;
  r.active = s && s->length > 2 && ch.position < std::min<size_t>(s->length, s->data.size());
  r.frequency = s ? double(ch.frequency) : 0;
  // The period played, vibrato and arpeggio included, is the one the
  // frequency comes from.
  double period = ch.period;
  if (s && ch.frequency != 0 && s->c4Speed != 0) period = kClock * s->c4Speed / (kMiddleC * ch.frequency);
  if (periods_ == PeriodUnit::kHz)
    r.period = 0;
  else if (periods_ == PeriodUnit::kAmiga)
    r.period = int(std::lround(period / 4));
  else
    r.period = int(std::lround(period));
  r.volume = std::min<int>(ch.volume, 64);
  const int placed = kPanCentre + (int(ch.pan) - kPanCentre) * int(live_.stereoSeparation) / 100;
  r.pan = std::min(std::max(placed, 0), 255);
  return r;
}

std::unique_ptr<RulesState> ClassicRules::Save() const {
  auto s = std::make_unique<State>();
  const ModulePlayer &p = player_;
  s->speed = p.speed;
  s->tickRate = p.tickRate;
  s->tick = p.tick;
  s->order = p.order;
  s->row = p.row;
  s->breakPending = p.breakPending;
  s->songEnd = p.songEnd;
  s->channels = p.channels;
  s->tickFrames = p.tickFrames;
  s->tickCarry = p.tickCarry;
  s->renderedBytes = p.renderedBytes;
  s->renderStopped = p.renderStopped;
  s->writeFailed = p.writeFailed;
  s->step = p.step_;
  s->pattern = p.pattern_;
  s->rowStartOrder = p.rowStartOrder;
  s->rowStartRow = p.rowStartRow;
  s->shown = shown_;
  s->tempo = tempo_;
  return s;
}

void ClassicRules::Restore(const RulesState &state) {
  const State &s = static_cast<const State &>(state);
  ModulePlayer &p = player_;
  p.speed = s.speed;
  p.tickRate = s.tickRate;
  // Buffers as the tempo sizes them; then the tick length as it was.
  p.ResizeTickBuffers();
  p.tickFrames = s.tickFrames;
  p.tickCarry = s.tickCarry;
  p.tick = s.tick;
  p.order = s.order;
  p.row = s.row;
  p.breakPending = s.breakPending;
  p.songEnd = s.songEnd;
  p.channels = s.channels;
  p.renderedBytes = s.renderedBytes;
  p.renderStopped = s.renderStopped;
  p.writeFailed = s.writeFailed;
  p.step_ = s.step;
  p.pattern_ = s.pattern;
  p.rowStartOrder = s.rowStartOrder;
  p.rowStartRow = s.rowStartRow;
  p.lastTickData = nullptr;
  p.lastTickBytes = 0;
  shown_ = s.shown;
  tempo_ = s.tempo;
}

void ClassicRules::Mute(bool muted) {
  if (muted)
    player_.console.SendTo(nullptr, nullptr);
  else
    player_.console.SendTo(log_, user_);
}
