// Everything Scream Tracker 3.21's replayer carries from one tick to the
// next, as one copyable value: the song's flow, the sixteen sample
// channels with their effect memories, the voices that render them and the
// tick length's fraction. The names follow what each field means, not the
// tracker's own.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/PassState.h"
#include "tracker/mixer/Voice.h"

namespace st321 {

constexpr int kRows = 64;
constexpr int kHardwareChannels = 16;  // sample channels, one voice each
// Every channel a setting can name: 16+ are AdLib channels, which play no
// sound here but whose commands (speed, tempo, breaks, loops) still act.
constexpr int kChannels = 48;
constexpr int kOrderSlots = 257;       // 256 entries and the end marker behind them
constexpr uint32_t kNoLoop = 0xFFFFFFFF;
// More than a loop of 15 on every row of a pattern.
constexpr uint16_t kLoopJumps = 1024;

// One sample channel.
struct Channel {
  // The cell read last (255 / 0 where it had none).
  uint8_t note = 255, instrument = 0, volume = 255, command = 0, info = 0;
  uint8_t lastNote = 0;
  int lastInstrument = 0;  // 0 none: notes do nothing before an instrument
  uint8_t lastInfo = 0;    // the memory every command without its own shares
  uint8_t lastVibrato = 0; // H, U, K
  uint8_t lastPorta = 0;   // G, L
  bool used = true;        // cleared by the zero-volume cut until a new cell
  bool started = false;    // a note has started the voice once
  bool cut = false;        // ^^ left the voice at its sample's second point

  int volume0 = 0;      // the volume effects start from (0..63)
  int currentVolume = 0;  // the volume now (0..63), before global volume
  int16_t period = 0;     // sounding period (ST3 units), with vibrato and arpeggio
  int16_t basePeriod = 0; // the period slides move; 0 before the first note
  int16_t target = 0;     // tone portamento's goal
  uint16_t c2spd = 0;
  uint16_t offset = 0, lastOffset = 0;  // Oxx, in bytes
  int16_t vibratoPos = 0;  // 0..126 in steps of 2; bit 7: reset at the next use
  uint8_t waveforms = 0;   // vibrato bits 1-3, tremolo bits 5-7
  uint8_t glissando = 0;
  bool tremorOn = false;
  uint8_t tremorCount = 0, retrigCount = 0, cutCount = 0, delayCount = 0, silentRows = 0;
  uint8_t pan = 0;  // 0xF0 | nibble once set, 0 for the channel's default

  // What the voice was given: the sample, where it ends and where its loop
  // starts, the rate and the final volume.
  int sample = -1;
  uint32_t end = 0;
  uint32_t loop = kNoLoop;
  uint32_t hz = 0;        // 0: the voice stands still and is silent
  int outPeriod = 0;      // the period after the limits, 0 while still
  int outVolume = 0;      // 0..63, global volume applied
};

struct Flow {
  int orderCursor = 0;   // the index after the playing order, as the tracker counts
  int pattern = 0;
  int row = 0;           // the row the next tick 0 reads
  int tick = 0;          // ticks of the row played (the tracker's counter)
  int speed = 6;
  int tempo = 125;
  int rowDelay = 0;      // SEx repeats still to come
  int loopCount = 0, loopStart = 0;  // SBx, one for the song; start -1 is "not set"
  int jumpRow = -1;      // SBx target for the next row
  int jumpOrder = -1;    // Bxx
  int breakRow = 0;      // Cxx
  int breakKind = 0;     // 0 none, 1 jump or break, 255 BFF
  uint16_t random = 0;   // the random wave's generator, reset at each order
  int globalVolume = 64;
  int volumeScale = 256; // global volume x 4, what new volumes are scaled by
  bool stopped = false;  // BFF: the song ends after this row
  // The rows read, for the song's end. A pattern loop's jump back forgets
  // the rows it plays again, at most kLoopJumps times an order in a pass:
  // two SBx on one row can make a loop that never ends, which then ends
  // the song as a repeat does.
  std::bitset<kOrderSlots * kRows> visited;
  uint16_t loopJumps[kOrderSlots] = {};
  // Where the tick stepped last stands, for Position().
  int playOrder = 0, playPattern = 0, playRow = 0, playTick = 0;
  bool orderStarted = true;
};

struct State {
  Flow flow;
  std::vector<Channel> channels;  // kChannels
  std::vector<MixVoice> voices;   // one per sample channel
  int64_t tickFraction = 0;       // 32.32 frames owed from earlier ticks (0..1)
  PassState pass;
};

}  // namespace st321
