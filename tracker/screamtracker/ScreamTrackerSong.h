// Scream Tracker 3.21's own load step: the song as its loader leaves it
// (instruments checked, master volume read, the driver it was saved with),
// ready for the replayer, and the sample data its voices read.
#pragma once

#include <cstdint>
#include <vector>

#include "loaders/SourceSong.h"
#include "tracker/mixer/Voice.h"
#include "tracker/screamtracker/ScreamTrackerState.h"

namespace st321 {

constexpr unsigned kMaxInstrument = 99;  // instrument bytes from here on load nothing
constexpr unsigned kLastInstrumentByte = 101;

// Tempos below this are ignored by the T command and in the header.
constexpr int kMinTempo = 0x20;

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
  // Saved with the Gravis driver: its ticks come from the PC's timer chip,
  // set to whole hertz (Replayer::GravisTickLength), as the tracker timed
  // that card.
  bool gravisTimer = false;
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


}  // namespace st321
