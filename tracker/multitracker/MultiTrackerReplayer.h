// MultiTracker's playback rules as the peers read them, one tick at a time,
// over the song as the file stores it: the MOD commands with MultiTracker's
// own readings (a binary Dxx; Fxx speeds that put the tempo back to 125 and
// tempos that put the speed back to 6; E9x and EDx restarting the note once;
// a half-depth vibrato starting half a cycle in; a permanent E5x; 9xx
// without a note; E8x pans; 8xx and E0x, E3x, E4x, E6x, E7x, EFx doing
// nothing), pitches over five octaves and the ideal timer (2.5 / BPM s a
// tick, the fraction carried).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "tracker/multitracker/MultiTrackerSong.h"
#include "tracker/multitracker/MultiTrackerState.h"

namespace mtm {

// C-2 (pitch 24, period 428) plays a sample at 8363 Hz, as on the PC cards
// the tracker drove.
constexpr uint32_t kClock = 8363u * 428u;


// The Amiga period of `pitch` (1..63, 24 = C-2 = 428) in finetune `finetune`
// (low nibble): ProTracker's tables over its three octaves, doubled below
// and halved above them.
int PeriodOf(int pitch, int finetune);

class Replayer {
 public:
  Replayer(const PreparedSong &song, State &state, uint32_t rate, Console *console)
      : song_(song), s_(state), rate_(rate), console_(console) {}

  // The song's start, or with `firstOrder` that order's first row (a
  // subsong's start).
  static void Reset(const PreparedSong &song, State &state, int firstOrder = 0);
  // The tempo the next tick runs at: a row's own Fxx counts from its tick 0.
  int NextTickBpm() const;
  // 32.32 frames a tick lasts at this BPM.
  static int64_t TickLength(int bpm, uint32_t rate);
  // Runs one tick; false when it is the pass's last (the next row would
  // repeat the song).
  bool Tick();

 private:
  void ReadRow();
  void ReadCell(int c, const std::array<uint8_t, 3> &cell);
  void Trigger(int c, uint32_t offset);
  void NextRow();

  // Commands (tracker/multitracker/MultiTrackerEffects.cpp).
  void RowEffect(int c);
  void ExtendedRowEffect(int c);
  void TickEffect(int c);
  void SpeedOrTempo(int param, int &speed, int &bpm) const;
  void Arpeggio(Channel &ch);
  void TonePortamento(Channel &ch);
  void Vibrato(Channel &ch);
  void Tremolo(Channel &ch);
  void VolumeSlide(Channel &ch);

  void UpdateVoice(int c);

  const PreparedSong &song_;
  State &s_;
  uint32_t rate_;
  Console *console_;
};

}  // namespace mtm
