#include "playback/Playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The seek scan keeps a state about every two seconds of music, and at most
// this many: past that every other one goes and the spacing doubles, so a
// song of any length costs bounded memory and a bounded walk per seek.
constexpr size_t kMostCheckpoints = 512;
constexpr uint64_t kCheckpointSeconds = 2;

// The order sits above the 16 bits that hold the row: order 2, row 5 gives 0x20005.
uint32_t RowKey(int order, int row) { return uint32_t(order) << 16 | (uint32_t(row) & 0xFFFF); }

// `reach` widened to take in `at`.
Playback::Reach Reached(Playback::Reach reach, const TickPosition &at) {
  reach.orders = std::max(reach.orders, at.order + 1);
  reach.patterns = std::max(reach.patterns, at.pattern + 1);
  return reach;
}

bool SameStream(const StreamSettings &a, const StreamSettings &b) {
  return a.rate == b.rate && a.channels == b.channels && a.precise == b.precise && a.limitFrames == b.limitFrames;
}

// Mutes a rule set's console for as long as it lives.
class Muted {
 public:
  explicit Muted(Rules &rules) : rules_(rules) { rules_.Mute(true); }
  ~Muted() { rules_.Mute(false); }
  Muted(const Muted &) = delete;
  Muted &operator=(const Muted &) = delete;

 private:
  Rules &rules_;
};
}  // namespace

Playback::Playback(std::unique_ptr<Rules> rules) : rules_(std::move(rules)) {}

// The settings wait here until the next tick or seek, so a tick already mixed plays out unchanged;
// of several calls in between, the last wins.
void Playback::SetLive(const LiveSettings &live) {
  pendingLive_ = live;
  livePending_ = true;
}

void Playback::ApplyLive() {
  if (!livePending_) return;
  live_ = pendingLive_;
  livePending_ = false;
  rules_->SetLive(live_);
}

void Playback::Start() {
  started_ = true;
  leftSubsong_ = false;
  live_ = pendingLive_;
  livePending_ = false;
  passesLeft_ = repeatCount;
  pass_ = 0;
  rules_->Start(stream, live_);
  tickData_ = nullptr;
  tickFrames_ = tickOffset_ = 0;
  tickStart_ = 0;
}

uint32_t Playback::NextTick() {
  ApplyLive();
  bool restarted = false;
  for (;;) {
    const uint64_t next = tickStart_ + tickFrames_;
    const uint32_t n = StepOwn(StepKind::kMix);
    if (n != 0) {
      tickStart_ = next;
      tickFrames_ = n;
      tickOffset_ = 0;
      tickData_ = rules_->TickFrames();
      return n;
    }
    // A new pass that goes back into another subsong at once starts this
    // one over instead.
    if (leftSubsong_ && next == 0 && pass_ > 0 && !restarted) {
      leftSubsong_ = false;
      restarted = true;
      rules_->Start(stream, live_);
      continue;
    }
    if (rules_->LimitReached()) limitCut_ = true;
    // A pass without a frame would repeat for ever without a frame.
    if (passesLeft_ == 0 || (next == 0 && !leftSubsong_)) {
      ended_ = true;
      tickOffset_ = tickFrames_;
      return 0;
    }
    if (passesLeft_ > 0) passesLeft_--;
    pass_++;
    if (leftSubsong_) {  // the subsong went on into another: it starts over
      leftSubsong_ = false;
      rules_->Start(stream, live_);
    } else if (rules_->LimitReached()) {
      // A pass the render limit cut never reached the place the song goes
      // back to: the next starts where the first did.
      rules_->Start(stream, live_);
    } else {
      rules_->StartNextPass();
    }
    tickStart_ = 0;
    tickFrames_ = 0;
  }
}

size_t Playback::Read(int16_t *out, size_t frames, bool oneTick) {
  if (!out || frames == 0) return 0;
  // A tick read alone comes a second at most at a time: the slowest ticks
  // (a PLM's tempo 1 lasts 2.5 s) would not fit a buffer sized by that bound.
  if (oneTick) frames = std::min<size_t>(frames, stream.rate);
  if (!started_) Start();
  rules_->StartMeterRead(tickOffset_ < tickFrames_);
  const size_t samples = stream.channels;
  size_t done = 0;
  while (done < frames && !ended_) {
    if (tickOffset_ >= tickFrames_) {
      if (oneTick && done > 0) break;
      if (NextTick() == 0) break;
      continue;
    }
    const size_t part = std::min<size_t>(frames - done, tickFrames_ - tickOffset_);
    std::memcpy(out + done * samples, tickData_ + size_t(tickOffset_) * samples, part * samples * sizeof(int16_t));
    tickOffset_ += uint32_t(part);
    done += part;
  }
  framesRead_ += done;
  return done;
}

void Playback::KeepCurrentTick() {
  // A scan steps the rules again, which may reuse their tick buffer, so unread frames move to a
  // copy; a tick already held must not be assigned from itself.
  if (!started_ || !tickData_ || tickOffset_ >= tickFrames_ || tickData_ == heldTick_.data()) return;
  heldTick_.assign(tickData_, tickData_ + size_t(tickFrames_) * stream.channels);
  tickData_ = heldTick_.data();
}

bool Playback::ScanCurrent(bool withCheckpoints) const {
  if (!scan_.timed || !SameStream(scan_.stream, stream)) return false;
  if (!withCheckpoints) return true;
  // The length holds whatever the interpolation; checkpoints count only under the one they were
  // made with.
  return scan_.seekable && scan_.movedWith == (started_ ? live_ : pendingLive_).interpolation;
}

void Playback::AddCheckpoint(Scan &scan, uint64_t frame) {
  std::vector<Checkpoint> &points = scan.checkpoints;
  if (points.size() >= kMostCheckpoints) {
    // Even indices stay, so the checkpoint at frame 0 survives each thinning and SeekFrame finds
    // one to start from. Of 512 points 256 remain, and the new one makes 257.
    size_t kept = 0;
    for (size_t i = 0; i < points.size(); i += 2) points[kept++] = std::move(points[i]);
    points.resize(kept);
    scan.checkpointEvery *= 2;
  }
  points.push_back(Checkpoint{frame, rules_->Save()});
}

void Playback::Measure(bool withCheckpoints) {
  KeepCurrentTick();
  const std::unique_ptr<RulesState> place = started_ ? rules_->Save() : nullptr;
  const LiveSettings live = started_ ? live_ : pendingLive_;
  {
    const Muted quiet(*rules_);
    Scan fresh;
    fresh.stream = stream;
    fresh.movedWith = live.interpolation;
    fresh.checkpointEvery = kCheckpointSeconds * stream.rate;
    rules_->Start(stream, live);
    fresh.reach = Reached(Reach{}, rules_->Position());
    uint64_t frames = 0;
    for (;;) {
      if (withCheckpoints &&
          (fresh.checkpoints.empty() || frames - fresh.checkpoints.back().frame >= fresh.checkpointEvery))
        AddCheckpoint(fresh, frames);
      const uint32_t n = StepOwn(withCheckpoints ? StepKind::kMove : StepKind::kTimeOnly);
      if (n == 0) break;
      const TickPosition at = rules_->Position();
      fresh.reach = Reached(fresh.reach, at);
      if (withCheckpoints && at.tick == 0) fresh.rowStarts.emplace(RowKey(at.order, at.row), frames);
      frames += n;
    }
    fresh.frames = frames;
    fresh.timed = true;
    fresh.seekable = withCheckpoints;
    scan_ = std::move(fresh);
    ReturnTo(place.get(), live);
  }
}

void Playback::ReturnTo(const RulesState *place, const LiveSettings &live) {
  rules_->SetLive(live);
  if (place)
    rules_->Restore(*place);
  else
    rules_->Start(stream, live);
}

uint64_t Playback::PassFrames() {
  if (!ScanCurrent(false)) Measure(false);
  return scan_.frames;
}

Playback::Reach Playback::PassReach() {
  if (!ScanCurrent(false)) Measure(false);
  return scan_.reach;
}

void Playback::SeekFrame(uint64_t frame) {
  if (!started_) Start();
  ApplyLive();
  if (!ScanCurrent(true)) Measure(true);
  if (frame >= scan_.frames) {
    ended_ = true;
    tickOffset_ = tickFrames_;
    return;
  }
  ended_ = false;
  // The last checkpoint at or before the frame; the first is at frame 0.
  auto after = std::upper_bound(scan_.checkpoints.begin(), scan_.checkpoints.end(), frame,
                                [](uint64_t f, const Checkpoint &c) { return f < c.frame; });
  const Checkpoint &from = *(after - 1);
  uint64_t at = from.frame;
  {
    // The ticks before the one that holds the frame, counted by the lengths
    // alone; then the walk again from the checkpoint, moving the voices.
    // Tick lengths never depend on the voices, so both walks agree, and no
    // state is copied for a tick that turns out to be too far.
    const Muted quiet(*rules_);
    rules_->Restore(*from.state);
    uint64_t ticks = 0;
    for (;;) {
      const uint32_t n = StepOwn(StepKind::kTimeOnly);
      if (n == 0 || at + n > frame) break;
      at += n;
      ticks++;
    }
    rules_->Restore(*from.state);
    for (uint64_t t = 0; t < ticks; t++) rules_->Step(false);
  }
  const uint32_t n = StepOwn(StepKind::kMix);
  leftSubsong_ = false;
  tickStart_ = at;
  tickFrames_ = n;
  tickData_ = rules_->TickFrames();
  tickOffset_ = uint32_t(std::min<uint64_t>(frame - at, n));
  if (n == 0) ended_ = true;
}

bool Playback::SeekOrderRow(int order, int row) {
  // The row key holds 16 bits of each: a larger number would wrap onto another row.
  if (order < 0 || order > 0xFFFF || row < 0 || row > 0xFFFF) return false;
  if (!started_) Start();
  ApplyLive();
  if (!ScanCurrent(true)) Measure(true);
  const auto found = scan_.rowStarts.find(RowKey(order, row));
  if (found == scan_.rowStarts.end()) return false;
  SeekFrame(found->second);
  return true;
}

Playback::Where Playback::Position() const {
  Where w;
  w.position = rules_->Position();
  w.pass = pass_;
  w.seconds = stream.rate ? double(tickStart_) / double(stream.rate) : 0;
  return w;
}

VoiceReport Playback::Voice(int channel) const {
  VoiceReport r = rules_->Voice(channel);
  if (live_.pitchCents != 0 && rules_->ChannelControls()) r.frequency *= std::pow(2.0, live_.pitchCents / 1200.0);
  return r;
}

uint32_t Playback::StepOwn(StepKind kind) {
  const uint32_t n = kind == StepKind::kMix    ? rules_->Step(true)
                     : kind == StepKind::kMove ? rules_->Step(false)
                                               : rules_->StepTimeOnly();
  if (n == 0 || owner_.empty()) return n;
  const int order = rules_->Position().order;
  if (order >= 0 && size_t(order) < owner_.size() && owner_[size_t(order)] >= 0 && owner_[size_t(order)] != subsong_) {
    leftSubsong_ = true;
    return 0;
  }
  return n;
}

void Playback::SetSubsongStarts(std::vector<bool> startable) {
  startable_ = std::move(startable);
  subsongsFound_ = false;
}

// From order 0, then from each order no earlier subsong played, the first
// in the list; each runs until it ends or enters an order an earlier one
// plays. An order that plays nothing starts none.
void Playback::FindSubsongs() {
  subsongsFound_ = true;
  if (startable_.empty()) return;
  KeepCurrentTick();
  const std::unique_ptr<RulesState> place = started_ ? rules_->Save() : nullptr;
  const LiveSettings live = started_ ? live_ : pendingLive_;
  const int selected = subsong_;
  std::vector<int> owner(startable_.size(), -1), starts;
  {
    const Muted quiet(*rules_);
    // Each song is walked past the render limit (a song the limit cuts still
    // owns the orders it would go on to), but the search as a whole walks
    // no more than the limit or an hour of music, whichever is longer: a
    // hostile file's song can run for days.
    const uint64_t budget = std::max<uint64_t>(stream.limitFrames, uint64_t(stream.rate) * 3600);
    uint64_t walked = 0;
    int start = 0;
    while (start >= 0 && walked < budget && rules_->SetStartOrder(start)) {
      owner_ = owner;
      subsong_ = int(starts.size());
      StreamSettings whole = stream;
      whole.limitFrames = budget - walked;
      rules_->Start(whole, live);
      uint64_t frames = 0;
      for (uint32_t n = StepOwn(StepKind::kTimeOnly); n != 0; n = StepOwn(StepKind::kTimeOnly)) {
        frames += n;
        const int order = rules_->Position().order;
        if (order < 0 || size_t(order) >= owner.size()) continue;
        // Into a song found before: the rest is that song's, walked already.
        if (owner[size_t(order)] >= 0 && owner[size_t(order)] != subsong_) break;
        if (owner[size_t(order)] < 0) owner[size_t(order)] = subsong_;
      }
      walked += frames;
      leftSubsong_ = false;
      if (frames > 0 || starts.empty()) starts.push_back(start);
      if (owner[size_t(start)] < 0) owner[size_t(start)] = -2;  // tried: it plays nothing of its own
      start = -1;
      for (size_t i = 0; i < startable_.size() && start < 0; i++)
        if (startable_[i] && owner[i] == -1) start = int(i);
    }
  }
  subsongStarts_ = starts.empty() ? std::vector<int>{0} : starts;
  owner_ = subsongStarts_.size() > 1 ? owner : std::vector<int>();
  subsong_ = selected;
  rules_->SetStartOrder(subsongStarts_[size_t(subsong_)]);
  ReturnTo(place.get(), live);
}

int Playback::Subsongs() {
  if (!subsongsFound_) FindSubsongs();
  return int(subsongStarts_.size());
}

bool Playback::SelectSubsong(int index) {
  if (index < 0 || index >= Subsongs()) return false;
  subsong_ = index;
  rules_->SetStartOrder(subsongStarts_[size_t(index)]);
  scan_ = Scan{};
  ended_ = limitCut_ = leftSubsong_ = false;
  // Not yet reading, the rules stand at the subsong's first tick all the
  // same, for the position.
  if (started_)
    Start();
  else
    rules_->Start(stream, pendingLive_);
  return true;
}
