// Scream Tracker 3.21's replayer, one tick at a time, over a song prepared
// the way its loader prepares one. A tick runs in the tracker's order: on
// tick 0 the row's cells (or, during a row delay, the row's commands
// again) and the commands that act once; on the other ticks the running
// effects; then the row's end and where the song goes.
//
// Where the tracker played differently on a Sound Blaster and on a Gravis
// UltraSound, these rules take what most players do (see ScreamTracker.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "tracker/screamtracker/ScreamTrackerState.h"

namespace st321 {

// An instrument after the tracker's loader has checked it.
struct PreparedSample {
  uint8_t type = 0;     // 1 PCM; 0 empty (a note keeps the channel's sample); 2+ AdLib
  uint16_t c2spd = 0;   // at most 65535
  int volume = 0;       // at most 64 (63 once played)
  // Where a voice of it ends (the loop's end, or 32 points into the fade
  // the tracker appends to a sample without a loop) and where its loop
  // starts (kNoLoop: none).
  uint32_t end = 0;
  uint32_t loopStart = kNoLoop;
};

struct PreparedSong {
  int orderCount = 0;                 // the stored count
  uint8_t orders[kOrderSlots] = {};   // the stored list, 255 behind it
  bool playable = false;              // some order names a pattern
  int patternCount = 0;               // the header's count: patterns past it are empty
  std::vector<std::vector<SourceCell>> patterns;  // 64 rows x 32 file channels
  std::vector<PreparedSample> samples;
  int8_t hardwareOf[32] = {};         // the sample channel a file channel plays on, -1 none
  std::vector<int> fileChannels;      // the file channels that play, in file order
  uint8_t defaultPan[kHardwareChannels] = {};  // 0..255
  bool stereo = false;
  int levelMillibels = 0;             // the master volume's level beside the mixer's
  // Saved with the Sound Blaster driver: an instrument number swaps the
  // sample under the playing voice at once, as that driver did.
  bool soundBlaster = false;
  bool fastSlides = false, amigaLimits = false, oldVibrato = false, zeroVolumeCut = false;
  int minPeriod = 64, maxPeriod = 32767;
  int initialSpeed = 6, initialTempo = 125, initialGlobalVolume = 64;

  const SourceCell &CellAt(int pattern, int row, int fileChannel) const;
};

// The header's master volume byte as the tracker reads it.
struct MasterVolume {
  int volume = 48;  // 16..127
  bool stereo = false;
};
MasterVolume ReadMasterVolume(uint8_t stored, uint16_t sampleFormat);
// What the tracker wrote in its PCM samples' Gravis memory fields, which
// tell which driver was loaded when it saved the file.
struct GravisPlaces {
  bool byTheTracker = false;  // the tracker's own file (tracker id 1)
  int samples = 0;            // PCM samples
  uint16_t places = 0;        // their places ORed together
};
GravisPlaces ReadGravisPlaces(const SourceSong &source);
// True for a file Scream Tracker saved with its Gravis driver loaded.
bool SavedWithTheGravisDriver(const SourceSong &source);
// True for a file it provably saved with its Sound Blaster driver loaded.
bool SavedWithTheSoundBlasterDriver(const SourceSong &source);

// Prepares `source` (an S3M) and the sample data the voices will read.
PreparedSong PrepareSong(SourceSong &source, SampleBank &bank);

// The period of a note byte in octave 0's table shifted by its octave; 0
// for the cut (254).
uint16_t NotePeriod(uint8_t note);

// Tempos below this are ignored by the T command and in the header.
constexpr int kMinTempo = 0x20;

class Replayer {
 public:
  // `console` takes the order lines; null prints none.
  Replayer(const PreparedSong &song, State &state, uint32_t rate, Console *console)
      : song_(song), s_(state), rate_(rate), console_(console) {}

  // The state of a song about to play its first tick.
  static void Reset(const PreparedSong &song, State &state);
  // Runs one tick; false when it is the song's last (the next row would
  // repeat the song, or BFF stopped it).
  bool Tick();
  // 32.32 frames a tick lasts at this tempo: rate x 2.5 / tempo, rounded.
  static int64_t TickLength(int tempo, uint32_t rate);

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
