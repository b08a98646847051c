// Impulse Tracker 2.14's replayer, one tick at a time, over a song prepared
// the way its loader prepares one. A tick runs in the tracker's order: every
// voice takes back the volume, pitch and pan effects set (undoing last
// tick's vibrato, tremolo and the like); on a row's first tick the row's
// events (or, in a row delay, its commands again), on the others the running
// effects; then each voice's envelopes, fade-out and final volume.
#pragma once

#include <cstdint>

#include "engine/Console.h"
#include "tracker/impulsetracker/ImpulseTrackerSong.h"
#include "tracker/impulsetracker/ImpulseTrackerState.h"

namespace it214 {

// Where the next row comes from: the order, the row, and whether the order
// list ended on the way (IT then starts the song again).
struct NextRow {
  int order = 0, pattern = 0, row = 0, rows = 64;
  bool newOrder = false, wrapped = false;
};

class Replayer {
 public:
  // `console` takes the order lines; null prints none.
  Replayer(const PreparedSong &song, State &state, uint32_t rate, Console *console)
      : song_(song), s_(state), rate_(rate), console_(console) {}

  // The state of a song about to play its first tick.
  static void Reset(const PreparedSong &song, State &state);
  // Runs one tick; false when it is the pass's last (the next row ends the
  // order list, or comes back to a row played in the same loop state).
  bool Tick();
  // Frames a tick lasts: (2 x rate + rate / 2) / tempo, truncated.
  static uint32_t TickFrames(int tempo, uint32_t rate) { return (2 * rate + rate / 2) / uint32_t(tempo); }
  // Where the row after the current one is.
  static NextRow Next(const PreparedSong &song, const Flow &flow);
  // The pass's record of a row about to be read, with each channel's loop.
  static uint64_t RowKey(const NextRow &next, const State &state);

 private:
  // The row (ImpulseTrackerReplayer.cpp).
  void NewRow();
  void ReadEvents();
  void Event(int c, bool commandsOnly);
  bool Translate(HostChannel &ch);
  void InitNote(int c, bool porta);
  void VolumeAndPan(int c);
  void StartNote(int c);
  void NoteOff(Slave &v);
  void NoteFade(Slave &v);
  void CutVoice(int voice);
  void SetPosition(int voice, uint32_t point);
  void RowEnd();

  // Voices (ImpulseTrackerVoices.cpp): allocation, new note actions,
  // envelopes, auto-vibrato and the final volume and pan.
  int AllocateVoice(int c);
  int FreeVoice();
  void ApplyPastNote(int voice, int action);
  void UpdateVoices();
  void UpdateEnvelopes(Slave &v, const it::Instrument &ins);
  void AutoVibrato(Slave &v);
  void FinalVolume(Slave &v, int voice);
  void FilterCoefficientsFor(Slave &v, int voice);
  void ResetEnvelopes(Slave &v);
  void ReselectLoop(int voice);
  uint16_t Random();

  // Pitch.
  void SlideUp(Slave &v, unsigned amount, bool set);
  void SlideDown(Slave &v, unsigned amount, bool set);
  void LinearSlide(Slave &v, int amount, bool set);
  uint32_t NoteFrequency(int sample, int note) const;

  // Effects (ImpulseTrackerEffects.cpp): the first tick's, and the others'.
  void CommandInit(int c);
  void CommandTick(int c);
  void VolumeColumnInit(int c);
  void VolumeColumnTick(int c);
  void SpecialInit(int c);
  void VolumeSlide(HostChannel &ch, Slave *v, uint8_t value, bool firstTick);
  void ChannelVolumeSlide(HostChannel &ch, Slave *v, bool firstTick);
  void GlobalVolumeSlide(HostChannel &ch, bool firstTick);
  void PanSlide(HostChannel &ch, Slave *v, bool firstTick);
  void PitchSlideInit(HostChannel &ch, Slave *v, bool up);
  void TonePortamento(HostChannel &ch, Slave *v, int speed);
  void Vibrato(HostChannel &ch, Slave *v, bool advance);
  void Tremolo(HostChannel &ch, Slave *v, bool advance);
  void Panbrello(HostChannel &ch, Slave *v);
  void Tremor(HostChannel &ch, Slave *v);
  void Arpeggio(HostChannel &ch, Slave *v);
  void Retrigger(HostChannel &ch, Slave *v, int voice);
  void RunMacro(HostChannel &ch, Slave *v, uint8_t value);
  void SetPan(HostChannel &ch, Slave *v, int pan);

  Slave *VoiceOf(const HostChannel &ch);
  int Voices() const { return int(s_.slaves.size()); }

  const PreparedSong &song_;
  State &s_;
  uint32_t rate_;
  Console *console_;
};

}  // namespace it214
