// Scream Tracker 3.21's replayer, one tick at a time, over a song prepared
// the way its loader prepares one. A tick runs in the tracker's order: on
// tick 0 the row's cells (or, during a row delay, the row's commands
// again) and the commands that act once; on the other ticks the running
// effects; then the row's end and where the song goes.
//
// Where the tracker played differently on a Sound Blaster and on a Gravis
// UltraSound, these rules take what most players do (see ScreamTrackerRules.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "tracker/screamtracker/ScreamTrackerState.h"
#include "tracker/screamtracker/ScreamTrackerSong.h"

namespace st321 {

// The period of a note byte in octave 0's table shifted by its octave; 0
// for the cut (254).
uint16_t NotePeriod(uint8_t note);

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
  // repeat the song, or BFF stopped it).
  bool Tick();
  // 32.32 frames a tick lasts at this tempo: rate x 2.5 / tempo, rounded.
  static int64_t TickLength(int tempo, uint32_t rate);
  // The same on the Gravis: the timer chip's divisor for tempo x 2 / 5 Hz
  // in whole hertz (19 at least), its clock taken as the tracker took it
  // (st3play, digcmd.c settempo).
  static int64_t GravisTickLength(int tempo, uint32_t rate);

 private:
  // The row.
  void ReadRow();
  void NewNote(int c, bool delayed);
  void ApplyCell(Channel &ch, int c);
  void UpdateVoices();
  void RowCommands();
  void TickCommands();
  void EndOfRow();
  int NextOrder();
  bool EndCheck() const;

  // The voice.
  void SetPeriod(Channel &ch);
  void SetVolume(Channel &ch);
  void StartVoice(Channel &ch, int c, uint32_t position);
  void SwapSample(const Channel &ch, int c);
  void SilenceVoice(int c);
  int16_t ScaledPeriod(const Channel &ch, uint16_t period) const;
  int16_t RoundedPeriod(const Channel &ch, int16_t period) const;

  // Effects (tracker/screamtracker/ScreamTrackerEffects.cpp): tick 0, and the others.
  void RowEffect(Channel &ch, int c);
  void TickEffect(Channel &ch, int c);
  void SpecialRow(Channel &ch);
  void SpecialTick(Channel &ch, int c);

  void SetSpeed(Channel &ch);
  void SetTempo(Channel &ch);
  void PositionJump(Channel &ch);
  void PatternBreak(Channel &ch);
  void VolumeSlide(Channel &ch);
  void SlideDown(Channel &ch);
  void SlideUp(Channel &ch);
  void TonePortamento(Channel &ch, bool fromL);
  void Vibrato(Channel &ch, bool fromK, int shift);
  void Tremor(Channel &ch);
  void Arpeggio(Channel &ch);
  void Retrigger(Channel &ch, int c);
  void Tremolo(Channel &ch);
  void GlobalVolume(Channel &ch);
  void PatternLoop(Channel &ch);

  const PreparedSong &song_;
  State &s_;
  uint32_t rate_;
  Console *console_;
};

}  // namespace st321
