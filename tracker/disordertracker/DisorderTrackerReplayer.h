// DisorderTracker 2's rules as the tracker's one peer plays a PLM, one tick
// at a time. A tick runs in the peer's order: the row's end and where the
// song goes (a jump names a block and a row in it), the new row's cells on
// its first tick (a note waits for its delay), the effects of every channel,
// then what each voice is given. Tempo and speed set on a tick count for
// that tick already.
#pragma once

#include <cstdint>

#include "engine/Console.h"
#include "tracker/disordertracker/DisorderTrackerSong.h"
#include "tracker/disordertracker/DisorderTrackerState.h"

namespace dt2 {

// ST3's clock: a period of P plays 14317056 / P Hz.
constexpr uint32_t kClock = 14317056;

class Replayer {
 public:
  // `console` takes the order lines; null prints none.
  Replayer(const PreparedSong &song, State &state, uint32_t rate, Console *console)
      : song_(song), s_(state), rate_(rate), console_(console) {}

  // The state of a song about to play its first tick.
  static void Reset(const PreparedSong &song, State &state);
  // Runs one tick; false, running none, where the song ends before it (the
  // grid ran out, or the row it would start was played before).
  bool Tick();
  // 32.32 frames a tick lasts at this tempo: 2.5 x rate / tempo.
  static int64_t TickLength(int tempo, uint32_t rate);

 private:
  int NextRow();
  void StartRow(int row);
  bool FirstTick() const { return s_.flow.tick % s_.flow.speed == 0; }

  // The cell's note, instrument and volume, on the tick the note is due.
  void TakeCell(int c);
  void TriggerNote(int c, int position);
  void StartVoice(int c, uint32_t position);
  void SampleOffset(int c, uint32_t offset);
  void Output(int c);

  // Effects (tracker/disordertracker/DisorderTrackerEffects.cpp), every tick.
  void Effect(int c);
  void SlideUp(Channel &ch, uint8_t param);
  void SlideDown(Channel &ch, uint8_t param);
  void TonePortamento(Channel &ch, uint8_t param);
  void VolumeSlide(Channel &ch, uint8_t param);
  void Vibrato(Channel &ch, uint8_t param, int depthScale);
  void Tremolo(Channel &ch, uint8_t param);
  void Tempo(uint8_t param);
  void Jump(uint8_t block);
  void Offset(int c, uint8_t param);
  void OffsetPercent(int c, uint8_t param);
  void Retrigger(int c, uint8_t param);
  void NoteCut(Channel &ch, uint8_t param);
  void RowDelay(uint8_t param);

  const PreparedSong &song_;
  State &s_;
  uint32_t rate_;
  Console *console_;
};

// The vibrato and tremolo waveforms (0 sine, 1 ramp down, 2 square, 3 the
// peer's random, played here as the sine) at `position` (0..63).
int Waveform(uint8_t wave, uint8_t position);

}  // namespace dt2
