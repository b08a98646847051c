// The play-state shell: reading, the length scan, seeking, repeats and the
// live state of a module, all on its rules' one tick step.
//
// Reading steps ticks and hands out their frames. The length scan steps a
// copy of the state through one pass without output. Seeking goes back to a
// checkpoint the seek scan took, moves forward without output to the tick
// that holds the target frame, and mixes that tick: the frames after a seek
// are the frames a read from the start gives there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "playback/Rules.h"

class Playback {
 public:
  explicit Playback(std::unique_ptr<Rules> rules);

  // Before the first read that returns frames.
  StreamSettings stream;
  int repeatCount = 0;  // more passes after the first; -1 for ever
  // Live settings: applied from the next tick that starts.
  void SetLive(const LiveSettings &live);
  const LiveSettings &Live() const { return pendingLive_; }

  bool Started() const { return started_; }
  // Fills `out` with up to `frames` frames; with `oneTick`, stops at the end
  // of the tick it is in. Starts the stream on the first call for frames.
  size_t Read(int16_t *out, size_t frames, bool oneTick);
  bool Ended() const { return ended_; }
  // True once the render limit has cut a pass short.
  bool LimitReached() const { return limitCut_; }
  uint64_t FramesRead() const { return framesRead_; }

  // Frames of one pass, by a scan; the stream's place is kept.
  uint64_t PassFrames();
  // One past the highest order and pattern a pass reports, from its first
  // tick on, by the same scan.
  struct Reach {
    int orders = 0, patterns = 0;
  };
  Reach PassReach();
  // Puts the stream at `frame` of the pass (past its end: the stream ends).
  void SeekFrame(uint64_t frame);
  // Puts the stream at the first frame of `order`, `row` as the song plays
  // them; false when the song never plays that row.
  bool SeekOrderRow(int order, int row);

  // Subsongs, as libopenmpt finds them: the song from order 0, then from
  // each order no earlier subsong plays, each until it ends or goes on into
  // an order an earlier one plays. `startable[order]`: the order names a
  // pattern the file has (markers and missing patterns start none). Found
  // on first use; a rule set that starts only at order 0 has one.
  void SetSubsongStarts(std::vector<bool> startable);
  int Subsongs();
  // Starts subsong `index` at its first frame (before reading has begun,
  // only chooses it); the length, seeks and repeats then speak of it.
  bool SelectSubsong(int index);
  int CurrentSubsong() const { return subsong_; }
  int SubsongStart(int index) { return index >= 0 && index < Subsongs() ? subsongStarts_[size_t(index)] : -1; }

  struct Where {
    TickPosition position;
    int pass = 0;
    double seconds = 0;
  };
  // The tick whose frames the last read returned last.
  Where Position() const;
  int Channels() const { return rules_->Channels(); }
  // The channel's voice, its frequency as the pitch factor plays it.
  VoiceReport Voice(int channel) const;
  Rules &rules() { return *rules_; }

 private:
  struct Checkpoint {
    uint64_t frame;  // the first frame of the tick the state is about to step
    std::unique_ptr<RulesState> state;
  };
  // What the scans learnt about one pass at the current settings.
  struct Scan {
    StreamSettings stream;  // the settings it was taken with
    bool timed = false;     // the length
    bool seekable = false;  // row starts and checkpoints too, for the interpolation below
    Interpolation movedWith = Interpolation::kNearest;
    uint64_t frames = 0;
    Reach reach;
    std::map<uint32_t, uint64_t> rowStarts;  // (order << 16 | row) -> first frame
    std::vector<Checkpoint> checkpoints;
    uint64_t checkpointEvery = 0;
  };

  void Start();
  enum class StepKind { kMix, kMove, kTimeOnly };
  // One step of the rules, 0 also when it enters an order another subsong
  // plays (leftSubsong_ then tells so).
  uint32_t StepOwn(StepKind kind);
  void FindSubsongs();
  // Back where the stream was (`place`), or at its start when it has not
  // begun, after a scan.
  void ReturnTo(const RulesState *place, const LiveSettings &live);
  bool ScanCurrent(bool withCheckpoints) const;
  void ApplyLive();
  // Runs `scan_` again for what is asked of it; the stream's place is kept.
  void Measure(bool withCheckpoints);
  void AddCheckpoint(Scan &scan, uint64_t frame);
  void KeepCurrentTick();
  void NoteRowStart(uint64_t frame);
  uint32_t NextTick();

  std::unique_ptr<Rules> rules_;
  LiveSettings live_, pendingLive_;
  bool livePending_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool limitCut_ = false;
  int passesLeft_ = 0;
  int pass_ = 0;
  uint64_t framesRead_ = 0;
  // The tick being handed out: its frames, how many, how many are out, and
  // where it starts in its pass.
  const int16_t *tickData_ = nullptr;
  std::vector<int16_t> heldTick_;  // the tick's frames kept across a scan
  uint32_t tickFrames_ = 0;
  uint32_t tickOffset_ = 0;
  uint64_t tickStart_ = 0;
  Scan scan_;
  std::vector<bool> startable_;
  bool subsongsFound_ = false;
  std::vector<int> subsongStarts_{0};
  std::vector<int> owner_;  // per order, the subsong that plays it (-1 none); empty with one subsong
  int subsong_ = 0;
  bool leftSubsong_ = false;
};
