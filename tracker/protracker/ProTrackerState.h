// Everything ProTracker 2.3's replayer carries from one tick to the next,
// as one copyable value: the song position and flow, each channel's
// registers and effect memories, the voices (the Paula side) and the tick
// length's fraction. Sample data is shared between copies (see SampleBank).
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "tracker/PassState.h"
#include "tracker/RowCycle.h"
#include "tracker/mixer/Voice.h"

namespace pt23 {

constexpr int kRows = 64;
constexpr int kMaxOrders = 128;

// One channel as the replayer holds it. Sample addresses are a sample
// index and a byte offset into its data; sample -1 is the tracker's null
// pointer (a channel that never had a sample).
struct Channel {
  uint16_t note = 0;  // the cell's 12-bit period, 0 none
  uint16_t cmd = 0;   // effect digit << 8 | parameter
  int16_t period = 0;  // as the tracker's word: bits above 12 survive a slide's underflow
  int volume = 0;     // 0..64
  uint8_t finetune = 0;
  int sample = -1;
  uint32_t start = 0;     // where a trigger starts (moved on by 9xx)
  uint16_t length = 0;    // words played from there
  int loopSample = -1;    // the block the voice goes on in
  uint32_t loopStart = 0;
  uint16_t replen = 0;    // words
  uint32_t waveStart = 0; // the invert loop's position
  int wantedPeriod = 0;   // 3xx target, 0 none
  uint8_t tonePortDown = 0;  // 1: the target is below the period
  uint8_t tonePortSpeed = 0;
  uint8_t vibratoCmd = 0, vibratoPos = 0;
  uint8_t tremoloCmd = 0, tremoloPos = 0;
  uint8_t waveControl = 0;  // vibrato low nibble, tremolo high nibble
  uint8_t glissFunk = 0;    // glissando low nibble, invert-loop speed high nibble
  uint8_t funkOffset = 0;
  uint8_t sampleOffset = 0;
  uint8_t loopRow = 0, loopCount = 0;  // E6x
  // What the voice was last given.
  int outPeriod = 0;
  int outVolume = 0;
  bool dma = false;  // the voice was started once: it never stops for good
};

// The song's flow, as the replayer's globals hold it.
struct Flow {
  int order = 0;    // the order the next row is read from (may be -1 after B00)
  int pattern = 0;
  int row = 0;      // the next row to read
  int tick = 0;
  int speed = 6;
  int bpm = 125;
  int ciaTimer = 0;  // the period the timer runs at when set as such, until an Fxx tempo; 0: the BPM's
  int pendingBpm = -1;  // Fxx >= 20: takes effect at the next tick
  int swingNext = 0, swingOther = 0;  // SoundTracker 2.6's alternating speeds, 0 none
  int breakRow = 0;
  bool positionJump = false, breakFlag = false;
  int patternDelay = 0, patternDelayLeft = 0;
  bool wrapped = false;   // the order list ran out: the song ends after this row
  bool stopped = false;   // F00
  bool cycling = false;   // a row came round a third time in the same state
  std::bitset<kMaxOrders * kRows> visited;
  // How often each row was read in each state of the channels' loops. The
  // tracker's own end test can miss a song that loops for ever (two
  // channels' E6x loops that keep clearing each other's rows); a row read
  // a third time in the same state is such a cycle.
  RowStateCounts rowStates;
  // Where the tick stepped last stands, for Position().
  int playOrder = 0, playPattern = 0, playRow = 0, playTick = 0;
  bool orderStarted = true;  // an order line is due at the next row read
};

struct State {
  Flow flow;
  std::vector<Channel> channels;
  std::vector<MixVoice> voices;
  std::shared_ptr<SampleBank> bank;
  int64_t tickCounter = 0;  // 32.32 frames of the tick still to come (<= 0)
  PassState pass;
};

}  // namespace pt23
