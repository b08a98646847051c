// Everything FastTracker 2's replayer carries from one tick to the next, as
// one copyable value: the song's flow, each channel's registers, effect
// memories, envelope and auto-vibrato counters, the voices and the tick
// length's fraction. Sample data are shared between copies.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "loaders/XMSource.h"
#include "tracker/PassState.h"
#include "tracker/RowCycle.h"
#include "tracker/mixer/Voice.h"

namespace ft2 {

constexpr int kMaxOrders = 256;
constexpr int kMaxRows = 256;

// What a tick changed on a channel, for the voice it drives.
// kQuickVolume: the volume was set outright this tick (a note's instrument,
// Cxx, the volume column, a cut, a key-off without envelope, tremor), which
// the mixer ramps over 5 ms; every other change over the tick.
enum Status : uint8_t { kTrigger = 1, kQuickVolume = 2 };

struct Channel {
  // The row's cell as read.
  uint8_t note = 0, instrumentCell = 0, volumeColumn = 0;
  uint8_t effect = 0, param = 0;
  // The instrument the channel plays (0: the tracker's empty placeholder)
  // and the one the last cell named.
  int instrument = 0, instrumentNumber = 0;
  int sample = -1;  // within the instrument, -1 none
  uint8_t lastNote = 0;  // the note retriggers play
  int8_t relativeNote = 0, finetune = 0;
  int realPeriod = 0, outPeriod = 0, finalPeriod = 0;
  int realVolume = 0, outVolume = 0, oldVolume = 0;
  int outPan = 128, oldPan = 128, finalPan = 128;
  uint16_t finalVolume = 0;  // 0..65535
  uint32_t startPos = 0;
  uint8_t sampleOffset = 0;
  // Effect memories: each effect keeps its own.
  uint8_t portaUpSpeed = 0, portaDownSpeed = 0, finePortaUp = 0, finePortaDown = 0;
  uint8_t extraFineUp = 0, extraFineDown = 0;
  uint8_t volumeSlide = 0, fineVolumeUp = 0, fineVolumeDown = 0;
  uint8_t globalSlide = 0, panSlide = 0, tremor = 0, tremorPos = 0;
  uint8_t retrigSpeed = 0, retrigVolume = 0, retrigCount = 0;
  int portaSpeed = 0, wantPeriod = 0;
  uint8_t portaDirection = 0;  // 0 none, 1 up (or reached), 2 down
  uint8_t vibratoPos = 0, vibratoSpeed = 0, vibratoDepth = 0;
  uint8_t tremoloPos = 0, tremoloSpeed = 0, tremoloDepth = 0;
  uint8_t waveControl = 0, glissando = 0;
  uint8_t loopRow = 0, loopCount = 0;
  // Instrument state.
  bool sustained = true;  // the key is down: envelopes hold at sustain
  uint16_t fadeoutSpeed = 0;
  int32_t fadeoutLevel = 32768;
  uint16_t volumeTick = 0, panTick = 0;  // envelope counters
  uint8_t volumePoint = 0, panPoint = 0;
  int32_t volumeLevel = 0, volumeDelta = 0, panLevel = 0, panDelta = 0;  // x 256
  uint8_t autoVibratoPos = 0;
  uint16_t autoVibratoLevel = 0, autoVibratoSweep = 0;
  uint8_t status = 0;
};

struct Flow {
  int order = 0, pattern = 0, row = 0, rows = 64;
  int speed = 6, bpm = 125;
  int timer = 1;  // counts down to the row's first tick
  int breakRow = 0;
  bool breakFlag = false, jumpFlag = false, jumpOverflow = false;
  int delay = 0, delayLeft = 0;  // EEx
  int globalVolume = 64;
  bool cycling = false;  // a row came round a third time in the same state
  std::bitset<size_t(kMaxOrders) * kMaxRows> visited;
  // How often each row was read in each state of the channels' loops: two
  // channels' E6x loops can keep clearing each other's visited rows, and a
  // row read a third time in the same state is such a song looping for ever.
  RowStateCounts rowStates;
  int playOrder = 0, playPattern = 0, playRow = 0, playTick = 0;
  bool orderStarted = true;
};

struct State {
  Flow flow;
  std::vector<Channel> channels;
  std::vector<MixVoice> voices;
  std::shared_ptr<SampleBank> bank;
  uint64_t tickFraction = 0;  // 32.32 frames left over from the ticks so far
  PassState pass;
};

}  // namespace ft2
