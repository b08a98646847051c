// ProTracker 2.3's replayer, one tick at a time, over a song prepared the
// way its loader prepares one. The tick runs in the tracker's own order:
// the pending tempo, the tick count, then on tick 0 the row (or, during a
// row delay, the row's effects again), the row's end and where the song
// goes; on other ticks the running effects.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "tracker/protracker/ProTrackerState.h"
#include "tracker/protracker/ProTrackerSong.h"

namespace pt23 {

class Replayer {
 public:
  // `console` takes the order lines; null prints none.
  Replayer(const PreparedSong &song, State &state, uint32_t rate, Console *console)
      : song_(song), s_(state), rate_(rate), console_(console) {}

  // The state of a song about to play its first tick.
  // The song's start, or with `firstOrder` that order's first row (a
  // subsong's start).
  static void Reset(const PreparedSong &song, State &state, int firstOrder = 0);
  // Runs one tick; false when it is the song's last (the next row would
  // repeat the song, or F00 stopped it).
  bool Tick();
  // 32.32 frames a tick lasts at this BPM: the CIA timer's rate.
  static int64_t TickLength(int bpm, uint32_t rate);
  // The same for a CIA period of `timer` counts of 709379 Hz.
  static int64_t TimerTickLength(uint32_t timer, uint32_t rate);
  // The length of the tick about to play.
  static int64_t NextTickLength(const Flow &f, uint32_t rate);

 private:
  // The row.
  void PlayVoice(int c);
  void SetPeriod(int c);
  void SetTonePorta(Channel &ch);
  void NextPosition();
  bool EndCheck() const;
  uint64_t RowState() const;

  // Effects (tracker/protracker/ProTrackerEffects.cpp). Tick 0 of a row read:
  void CheckMoreEffects(int c);
  // Every other tick, and tick 0 of a delayed row's repeats:
  void CheckEffects(int c);
  void TickEffects(int c);
  void ExtendedEffects(int c);

  void Arpeggio(int c);
  void PortaUp(int c, int mask);
  void PortaDown(int c, int mask);
  void TonePortamento(int c);
  void TonePortaNoChange(int c);
  void Vibrato(int c);
  void VibratoNoChange(int c);
  void Tremolo(int c);
  void SampleOffset(Channel &ch);
  void VolumeSlide(Channel &ch);
  void PositionJump(Channel &ch);
  void SetVolume(Channel &ch);
  void PatternBreak(Channel &ch);
  void SetSpeed(Channel &ch);
  void JumpLoop(Channel &ch);
  void RetrigNote(int c);
  void NoteCut(Channel &ch);
  void NoteDelay(int c);
  void PatternDelay(Channel &ch);
  void FunkIt(Channel &ch);
  void UpdateFunk(Channel &ch);

  // The Paula side: registers that latch, and the DMA start that loads them.
  void SetPaulaPeriod(int c, int period);
  void SetPaulaVolume(int c, int volume);
  void SetPaulaData(int c, int sample, uint32_t start);
  void SetPaulaLength(int c, uint16_t words);
  void StartDma(int c);
  void Retrigger(int c);

  const PreparedSong &song_;
  State &s_;
  uint32_t rate_;
  Console *console_;
};

}  // namespace pt23
