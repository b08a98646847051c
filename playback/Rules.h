// The rules a module plays by, seen from the play-state shell: one tick at a
// time, with a copy of everything that crosses ticks that can be taken and
// put back. The shell (playback/Playback.h) builds reading, the length scan,
// seeking, repeats and the live state on these calls alone, so that all of
// them run on the same tick step and cannot disagree.
//
// The classic rules (playback/ClassicRules.h) are one implementation; the
// tracker families are others. An implementation owns its song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tracker/PlaySettings.h"

// Where the tick stepped last stands in the song.
struct TickPosition {
  int order = 0;    // index in the order list, markers counted
  int pattern = 0;  // the pattern that order plays
  int row = 0;
  int tick = 0;     // within the row, counting on through row delays
  int speed = 0;    // ticks per row
  int tempo = 0;    // as the song's rules count it (BPM)
};

// One channel as the tick stepped last left it.
struct VoiceReport {
  bool active = false;     // running through sample data, even at volume 0
  int instrument = 0;      // 1-based, 0 none
  int period = 0;          // in the format's own units; 0 where it counts in Hz
  double frequency = 0;    // Hz the sample is stepped at
  int volume = 0;          // final volume 0..64
  int pan = 128;           // 0 left, 128 middle, 255 right, as stereo places it
};

// A copy of everything a rule set carries from tick to tick. Opaque to the
// shell: only the rule set that made it can put it back.
class RulesState {
 public:
  virtual ~RulesState() = default;
};

class Rules {
 public:
  virtual ~Rules() = default;

  // Starts a pass at the song's beginning, as a freshly loaded module would
  // start it, with these settings.
  virtual void Start(const StreamSettings &stream, const LiveSettings &live) = 0;
  // Starts the next pass of a repeat. The classic rules start afresh; a
  // tracker family goes on where the song's own loop jumps back to.
  virtual void StartNextPass() = 0;
  // Takes effect from the next tick that starts.
  virtual void SetLive(const LiveSettings &live) = 0;

  // Runs the next tick and returns its length in frames, 0 once the pass has
  // ended (the song's end, or the render limit). With `mix` false the tick's
  // output is not made, but the voices move exactly as when it is.
  virtual uint32_t Step(bool mix) = 0;
  // As Step, for measuring the song's length only: a rule set whose tick
  // lengths do not depend on where its voices are may leave them unmoved.
  // The Save and Restore around it put every voice back.
  virtual uint32_t StepTimeOnly() { return Step(false); }
  // The frames the last mixing Step made, interleaved in stereo.
  virtual const int16_t *TickFrames() const = 0;
  // True when the render limit, not the song, ended the pass.
  virtual bool LimitReached() const = 0;

  // The tick stepped last (before any: the song's first).
  virtual TickPosition Position() const = 0;
  virtual int Channels() const = 0;
  virtual VoiceReport Voice(int channel) const = 0;

  virtual std::unique_ptr<RulesState> Save() const = 0;
  virtual void Restore(const RulesState &state) = 0;

  // The listener's controls of each song channel, where the rule set's
  // mixer has them (the tracker families'; the classic engine's has none,
  // nor the tempo and pitch factors): mute, from the next tick, and peak
  // metering, off until asked for. `channel` is 0 .. Channels() - 1.
  virtual bool ChannelControls() const { return false; }
  virtual void MuteChannel(int /*channel*/, bool /*muted*/) {}
  virtual void MeterChannels() {}
  // Starts a read's peaks; `inTick`: the read begins inside the tick mixed
  // last, whose peaks then count.
  virtual void StartMeterRead(bool /*inTick*/) {}
  // The loudest word of the channel's own output since, 0..32768.
  virtual int ChannelPeak(int /*channel*/) const { return 0; }

  // Where Start (and a repeat that starts the song over) begins: `order`'s
  // first row, as a subsong starts. False, with nothing changed, for a rule
  // set that can start only at the song's start. `order` is within the
  // order list.
  virtual bool SetStartOrder(int order) { return order == 0; }

  // The stereo separation (percent) a listener gets who names none: what
  // the peers give the family's files. 100 keeps every pan as the song and
  // the rules place it.
  virtual unsigned DefaultSeparation() const { return 100; }

  // Silences (or restores) the console lines, for scans and seeks.
  virtual void Mute(bool muted) = 0;
  // The rule set and the tracker family, as the program names them
  // ("classic", "tracker (ProTracker 2.3)").
  virtual std::string Name() const = 0;
};
