// FastTracker 2's replayer, one tick at a time. The tick counter runs down:
// a row is read when it reaches zero (unless a pattern delay repeats the
// row), every other tick runs the effects, and each tick ends with the
// envelopes, fade-out and auto-vibrato of every channel and, on the row's
// last tick, the move to the next row.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Console.h"
#include "loaders/XMSource.h"
#include "tracker/fasttracker/FastTrackerState.h"
#include "tracker/fasttracker/FastTrackerSong.h"

namespace ft2 {

class Replayer {
 public:
  Replayer(const PreparedSong &song, State &state, uint32_t rate, Console *console)
      : p_(song), x_(*song.song), s_(state), rate_(rate), console_(console) {}

  // The song's start, or with `firstOrder` that order's first row (a
  // subsong's start).
  static void Reset(const PreparedSong &song, State &state, int firstOrder = 0);
  // Runs one tick; false when it is the song's last. With `timeOnly` the
  // tick's length and flow come out as ever, but the instruments and voices
  // are left as they were (a length scan, which puts the state back).
  bool Tick(bool timeOnly = false);
  // 32.32 frames one tick lasts at `bpm`: 2.5 x rate / BPM.
  static uint64_t TickLength(int bpm, uint32_t rate);

 private:
  // The row (tracker/fasttracker/FastTrackerReplayer.cpp).
  void ReadCell(int c, const xm::Cell &cell);
  void StartNote(Channel &ch, uint8_t note, uint8_t effect, uint8_t param);
  void PrepareTonePorta(Channel &ch, const xm::Cell &cell, bool instrument);
  void RetrigVolume(Channel &ch);
  void RetrigInstrument(Channel &ch);
  void KeyOff(Channel &ch);
  void NextPosition();
  void EnterOrder(int order);
  bool EndCheck() const;
  uint64_t RowState() const;
  void UpdateVoice(int c);

  // Effects (tracker/fasttracker/FastTrackerEffects.cpp).
  void TickZeroEffects(Channel &ch);
  void TickZeroMoreEffects(Channel &ch);
  void TickEffects(Channel &ch);
  void VolumeColumnTickZero(Channel &ch, uint8_t &retrigLevel);
  void VolumeColumnTicks(Channel &ch);
  void ExtendedTickZero(Channel &ch);
  void ExtendedTicks(Channel &ch);
  void Arpeggio(Channel &ch);
  void TonePorta(Channel &ch);
  void VolumeSlide(Channel &ch);
  void Vibrato(Channel &ch);
  void VibratoNoChange(Channel &ch);
  void Tremolo(Channel &ch);
  void Tremor(Channel &ch);
  void MultiRetrig(Channel &ch);
  void GlobalVolumeSlide(Channel &ch);
  void PanSlide(Channel &ch);
  void PatternLoop(Channel &ch);
  void SetEnvelopePosition(Channel &ch);
  int RelocatedPeriod(const Channel &ch, int period, int semitones) const;

  // Instruments (tracker/fasttracker/FastTrackerInstrument.cpp).
  void UpdateInstrument(Channel &ch);

  int Period(int index) const;
  int TickInRow() const { return s_.flow.speed - s_.flow.timer; }

  const PreparedSong &p_;
  const xm::Song &x_;
  State &s_;
  uint32_t rate_;
  Console *console_;
};

}  // namespace ft2
