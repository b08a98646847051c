// Everything Composer 669's rules carry from one tick to the next, as one
// copyable value: the song position, each channel's pitch in Hz, volume and
// running command, the voices and the tick length's fraction. Sample data
// is shared between copies (see SampleBank).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/PassState.h"
#include "tracker/mixer/Voice.h"

namespace c669 {

constexpr int kChannels = 8;
constexpr int kRows = 64;
constexpr int kBpm = 78;          // the tracker's timer never changes
constexpr uint8_t kNoCommand = 0xFF;

struct Channel {
  int sample = -1;    // 0-based, -1 none yet
  int hz = 0;         // the note's frequency as slides have moved it
  int adjust = 0;     // 3x: Hz added to it until the next note
  int targetHz = 0;   // 2x: where the slide stops
  int outHz = 0;      // what the voice was last given
  int volume = 0;     // 0..64
  uint8_t running = kNoCommand;  // the command byte that acts on every tick
  unsigned vibratoTick = 0;      // 4x: counts the ticks it has run
  int note = -1;                 // the note value played last, for 7x
  unsigned retrigTicks = 0;      // 7x: ticks since the note last started
};

struct Flow {
  int order = 0;  // the next tick's place
  int row = 0;
  int tick = 0;
  int speed = 4;
  int playOrder = 0, playPattern = 0, playRow = 0, playTick = 0;  // the tick stepped last
  bool orderStarted = true;  // an order line is due at the next row read
};

struct State {
  Flow flow;
  std::vector<Channel> channels;
  std::vector<MixVoice> voices;
  int64_t ahead = 0;  // how far the frames given run ahead of the ticks, in 1/156 frame
  PassState pass;
};

}  // namespace c669
