// Everything DisorderTracker 2's rules carry from one tick to the next, as
// one copyable value: the song's flow, each channel's registers and effect
// memories, the voices and the tick length's fraction. Volumes count in
// quarter steps (0..256) and periods in ST3's units, as the peer keeps them,
// so that its truncations come out the same.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/PassState.h"
#include "tracker/disordertracker/DisorderTrackerSong.h"
#include "tracker/mixer/Voice.h"

namespace dt2 {

struct Channel {
  Cell cell;           // the row's cell
  int sample = -1;     // the sample the next note plays, 0-based
  int playing = -1;    // the sample the voice plays
  uint32_t rate = 8363;
  int note = 0;        // the last note played (Cell::note)
  int period = 0;      // 0: no note yet
  int portaTarget = 0; // tone portamento's target, 0 none
  int portaSlide = 0;  // its speed, in periods a tick
  uint8_t portaMemory = 0;   // shared by slide up, slide down and tone portamento
  uint8_t volumeSlideMemory = 0;
  uint8_t retrigMemory = 0;
  int retrigCount = 0;     // ticks of retriggering since the last note
  bool triggered = false;  // a note started on this tick
  uint32_t offsetMemory = 0;
  int volume = 256;          // 0..256
  int pan = 128;             // 0..256
  uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoPos = 0, vibratoWave = 0;
  uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloPos = 0, tremoloWave = 0;
  bool vibrato = false, tremolo = false;  // running this row
  // What the voice was last given.
  int outPeriod = 0;
  int outVolume = 0;  // 0..64
};

struct Flow {
  int row = 0;       // the grid row playing
  int resume = 0;    // the row the next tick starts, -1 while a row plays
  int tick = 0;      // within it, counting on through row delays
  int speed = 6, tempo = 125;
  int rowDelay = 0;  // extra times the row plays
  int jumpBlock = -1, breakRow = -1;  // where the row's end goes
  int item = -1;     // the order item heard last, for the order lines
  bool wrapped = false;  // the grid ran out: the next pass starts over
  std::vector<bool> visited;  // per grid row
};

struct State {
  Flow flow;
  std::vector<Channel> channels;
  std::vector<MixVoice> voices;
  int64_t tickCounter = 0;  // 32.32 frames of the tick still to come (<= 0)
  PassState pass;
};

}  // namespace dt2
