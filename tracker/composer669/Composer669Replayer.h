// Composer 669's playback rules, one tick at a time, over the song as the
// file stores it: each pattern's speed from the tempo list at a fixed
// 78 BPM, each pattern ending after its break-list row, and the six
// commands, which count pitch in Hz.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "tracker/composer669/Composer669Song.h"
#include "tracker/composer669/Composer669State.h"

namespace c669 {


// The frequency of note value `note` (b0 >> 2) at the format's 8363 Hz
// middle: value 24 plays the sample at 8363 Hz, value 0 two octaves lower.
int NoteHz(int note);

// The stereo place of channel `c`: left and right in turn.
uint8_t ChannelPan(int c);

class Replayer {
 public:
  Replayer(const PreparedSong &song, State &state, Console *console)
      : song_(song), s_(state), console_(console) {}

  // The song's start, or with `firstOrder` that order's first row (a
  // subsong's start).
  static void Reset(const PreparedSong &song, State &state, int firstOrder = 0);
  // Runs one tick; false when it is the pass's last (the order list ends).
  bool Tick(uint32_t rate);
  // Frames of the next tick: 2.5 / 78 s at `rate`, the fraction carried.
  static uint32_t NextTickFrames(const State &state, uint32_t rate, int tempoPerMille = 1000);
  static void CountTickFrames(State &state, uint32_t rate, uint32_t frames, int tempoPerMille = 1000);

 private:
  void StartRow();
  void ReadCell(int c, const std::array<uint8_t, 3> &cell);
  void Trigger(int c, int sample, int note);
  void Restart(int c);

  // Commands (tracker/composer669/Composer669Effects.cpp).
  void RowCommand(int c, uint8_t command);
  void TickCommand(int c);
  void SlideTo(Channel &ch, int stepHz);

  void UpdateVoice(int c, uint32_t rate);

  const PreparedSong &song_;
  State &s_;
  Console *console_;
};

}  // namespace c669
