// A player with a small song in memory, for driving the row and tick effects
// one channel at a time without the sequencer or an output file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/QAV.h"

namespace qavtest {

// Sample 1 plays at the standard C-4 rate, sample 2 at a rate that makes the
// first division of the period conversion truncate.
constexpr uint32_t kC4Standard = 8363;
constexpr uint32_t kC4Truncating = 8000;

// What one channel looks like after the row effects (entry 0) or after the
// tick effects of tick t (entry t).
struct ChannelSnapshot {
  uint16_t period;
  uint32_t frequency;
  uint8_t volume;
  uint32_t position;
  int8_t vibratoPos;
};

class PlayerHarness {
 public:
  explicit PlayerHarness(unsigned numChannels = 1, uint32_t speed = 6, uint8_t numOrders = 4) {
    player.Init(44100, 16, 1);
    player.song.numChannels = uint8_t(numChannels);
    player.song.numSamples = 2;
    player.song.numOrders = numOrders;
    player.song.initialSpeed = uint8_t(speed);
    player.song.initialTempo = 125;
    player.transfer.song = &player.song;
    player.transfer.samples.resize(2);
    const uint32_t rates[2] = {kC4Standard, kC4Truncating};
    for (int i = 0; i < 2; i++) {
      _QAVSample &s = player.transfer.samples[i];
      s.length = 1000;
      s.volume = 64;
      s.c4Speed = rates[i];
      s.data.assign(s.length, 0);
    }
    player.speed = speed;
    player.tickRate = 50;
    player.ResizeTickBuffers();
    player.channels.assign(numChannels, ChannelState{});
  }

  ChannelState &Channel(unsigned index = 0) { return player.channels[index]; }

  // Puts `period` on the channel with the frequency the sequencer would have
  // given it for that sample.
  ChannelState &Sound(uint16_t period, uint8_t sample = 1, uint8_t volume = 64,
                      unsigned index = 0) {
    ChannelState &ch = Channel(index);
    ch.sample = sample;
    ch.volume = volume;
    ch.period = period;
    ch.frequency = PeriodToFrequency(period, player.transfer.samples[sample - 1].c4Speed);
    return ch;
  }

  // The cell of the row has been read: effect and parameter are in place.
  void SetCell(uint8_t effect, uint8_t data, unsigned index = 0) {
    Channel(index).effect = effect;
    Channel(index).data = data;
  }

  void RowEffectOn(unsigned index = 0) {
    player.tick = 0;
    player.channel = index;
    player.RowEffect();
  }

  void TickEffectOn(uint32_t tick, unsigned index = 0) {
    player.tick = tick;
    player.channel = index;
    player.TickEffect();
  }

  // One row of one channel as the sequencer plays it: the row effects at
  // tick 0, then the tick effects of ticks 1 .. speed - 1. `beforeTick` runs
  // before each later tick, standing in for whatever the mixer would change.
  std::vector<ChannelSnapshot> PlayRow(
      uint8_t effect, uint8_t data, unsigned index = 0,
      const std::function<void(ChannelState &)> &beforeTick = nullptr) {
    SetCell(effect, data, index);
    std::vector<ChannelSnapshot> states;
    RowEffectOn(index);
    states.push_back(Snap(index));
    for (uint32_t t = 1; t < player.speed; t++) {
      if (beforeTick) beforeTick(Channel(index));
      TickEffectOn(t, index);
      states.push_back(Snap(index));
    }
    player.tick = 0;
    return states;
  }

  ChannelSnapshot Snap(unsigned index = 0) {
    const ChannelState &ch = Channel(index);
    return {ch.period, ch.frequency, ch.volume, ch.position, ch.vibratoPos};
  }

  ModulePlayer player;
};

}  // namespace qavtest
