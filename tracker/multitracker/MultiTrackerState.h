// Everything MultiTracker's rules carry from one tick to the next, as one
// copyable value: the song position and flow, each channel's note, period,
// volume and effect memories, the voices and the tick length's fraction.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/PassState.h"
#include "tracker/mixer/Voice.h"

namespace mtm {

constexpr int kRows = 64;
constexpr int kMaxOrders = 128;
constexpr int kMinPeriod = 16, kMaxPeriod = 8191;  // Amiga units

struct Channel {
  int pitch = 0;       // the last note's pitch (1..63), 0 none yet
  int sample = -1;     // 0-based, -1 none
  int finetune = 0;    // low nibble as stored: 0..7 up, 8..15 down
  int period = 0;      // Amiga units, slides included
  int outPeriod = 0;   // after vibrato and arpeggio
  int volume = 0;      // 0..64
  int outVolume = 0;   // after tremolo
  uint8_t pan = 128;
  uint8_t effect = 0, param = 0;  // the row's command
  bool rowNote = false;           // the row has a note
  int targetPeriod = 0;           // 3xx, 0 none
  uint8_t portaSpeed = 0;
  uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoPos = 0;
  uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloPos = 0;
  uint8_t offset = 0;  // 9xx memory
};

struct Flow {
  int order = 0;  // where the next row is read
  int row = 0;
  int tick = 0;   // within the row, counting on through a row delay
  int speed = 6;
  int bpm = 125;
  int rowTicks = 6;  // speed x (1 + the row's delay)
  int breakRow = 0;
  bool jump = false;  // Bxx or Dxx on the row
  int jumpOrder = -1;
  bool wrapped = false;  // the order list ran out: the pass ends after this row
  std::bitset<kMaxOrders * kRows> visited;
  int playOrder = 0, playPattern = 0, playRow = 0, playTick = 0;  // the tick stepped last
  bool orderStarted = true;
};

struct State {
  Flow flow;
  std::vector<Channel> channels;
  std::vector<MixVoice> voices;
  std::vector<int> finetunes;  // per sample: E5x rewrites them for good
  int64_t tickCounter = 0;  // 32.32 frames of the tick still to come (<= 0)
  PassState pass;
};

}  // namespace mtm
