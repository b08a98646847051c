/*
 * Advances the song by one tick: a row's cells are copied into each channel, effects adjust the
 * channel, and the Paula setters turn the result into voice steps, volumes and sample blocks.
 * PlayVoice decides whether a note starts, slides or waits, and normally ends in the row-start
 * effects. A start takes two stages: the whole sample is latched and triggered, then the loop
 * block is latched behind it. Position changes collect as flags in the flow state and take effect
 * only after all channels have run.
 */
#include "tracker/RowCycle.h"
#include "tracker/protracker/ProTrackerReplayer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Panning.h"
#include "tracker/protracker/ProTrackerTables.h"

namespace pt23 {

// Leaves the sample bank alone, so the caller must put back the unmodified samples itself.
// firstOrder must be a valid index into the order table.
void Replayer::Reset(const PreparedSong &song, State &state, int firstOrder) {
  state.flow = Flow{};
  Flow &f = state.flow;
  f.order = firstOrder;
  f.playOrder = firstOrder;
  f.pattern = song.orders[size_t(firstOrder)];
  f.bpm = song.initialBpm;
  f.ciaTimer = song.initialTimer;
  f.tick = f.speed - 1;  // the first tick reads row 0
  f.playPattern = f.pattern;
  state.channels.assign(song.channels, Channel{});
  state.voices.assign(song.channels, MixVoice{});
  for (unsigned c = 0; c < song.channels; c++) state.voices[c].pan = AmigaPan(c);
  state.tickCounter = 0;
  state.pass.frames = 0;
  state.pass.ended = state.pass.limitReached = false;
}

// At 125 BPM the timer counts 14187 + 1 = 14188, which is about 882.03 frames at 44100 Hz. A bpm
// of 0 would divide by zero.
int64_t Replayer::TickLength(int bpm, uint32_t rate) {
  // CIA ticks of 709379 / (floor(1773447 / BPM) + 1) Hz.
  return TimerTickLength(kCiaBpmDivisor / uint32_t(bpm) + 1, rate);
}

int64_t Replayer::TimerTickLength(uint32_t timer, uint32_t rate) {
  // 32.32 frames rounded to the nearest.
  const uint64_t n = uint64_t(rate) * timer;
  // Splitting off the whole frames keeps the shift within 64 bits: at 192000 Hz and 32 BPM n is
  // about 10.6 billion, and n << 32 would overflow.
  const uint64_t whole = n / kCiaClock, rest = n % kCiaClock;
  return int64_t((whole << 32) + ((rest << 32) + kCiaClock / 2) / kCiaClock);
}

// Asked before Tick runs, so it must judge the pending tempo exactly as Tick will: a valid one
// also overrides the song's initial timer.
int64_t Replayer::NextTickLength(const Flow &f, uint32_t rate) {
  const bool pending = f.pendingBpm >= 32 && f.pendingBpm <= 255;
  if (!pending && f.ciaTimer != 0) return TimerTickLength(uint32_t(f.ciaTimer), rate);
  return TickLength(pending ? f.pendingBpm : f.bpm, rate);
}

bool Replayer::Tick() {
  Flow &f = s_.flow;
  if (f.pendingBpm != -1) {  // the CIA takes a new timer value one tick late
    if (f.pendingBpm >= 32 && f.pendingBpm <= 255) {
      f.bpm = f.pendingBpm;
      f.ciaTimer = 0;
    }
    f.pendingBpm = -1;
  }
  const unsigned n = song_.channels;
  if (++f.tick >= f.speed) {
    f.tick = 0;
    if (f.patternDelayLeft == 0) {
      if (f.order >= 0 && f.order < kMaxOrders && f.row >= 0 && f.row < kRows) f.visited.set(size_t(f.order * kRows + f.row));
      f.playOrder = f.order;
      f.playPattern = f.pattern;
      f.playRow = f.row;
      f.playTick = 0;
      // F64 sets speed 6 for its own row and leaves 4 here; the next row read takes 4 and the swap
      // queues 6 again.
      if (f.swingNext != 0) {  // SoundTracker 2.6: the two speeds take turns, a row each
        f.speed = f.swingNext;
        std::swap(f.swingNext, f.swingOther);
      }
      if (f.rowStates.Add(RowState()) >= 3) f.cycling = true;
      if (f.orderStarted) {
        if (console_) console_->Print("Processing order [%i/%i]\n", f.order, song_.songLength);
        f.orderStarted = false;
      }
      for (unsigned c = 0; c < n; c++) {
        PlayVoice(int(c));
        Channel &ch = s_.channels[c];
        // PlayVoice may have just triggered the full sample, so the loop block can only be latched
        // now; done earlier, it would replace the block the note starts with.
        SetPaulaVolume(int(c), ch.volume);
        SetPaulaData(int(c), ch.loopSample, ch.loopStart);
        SetPaulaLength(int(c), ch.replen);
      }
    } else {
      for (unsigned c = 0; c < n; c++) CheckEffects(int(c));
      f.playTick++;
    }
    f.row++;
    // EE2 stores 3: the row is read once, then the countdown holds it for two repeats and lets it
    // advance after the second.
    if (f.patternDelay > 0) {
      f.patternDelayLeft = f.patternDelay;
      f.patternDelay = 0;
    }
    if (f.patternDelayLeft > 0 && --f.patternDelayLeft > 0) f.row--;  // the row again
    // A loop's jump uses up breakRow here, so a position jump on the same row then starts at row
    // 0.
    if (f.breakFlag) {
      f.row = f.breakRow;
      f.breakRow = 0;
      f.breakFlag = false;
    }
    if (f.row >= kRows || f.positionJump) NextPosition();
  } else {
    for (unsigned c = 0; c < n; c++) CheckEffects(int(c));
    f.playTick++;
    if (f.positionJump) NextPosition();
  }
  if (f.stopped || f.cycling) return false;
  return EndCheck();
}

uint64_t Replayer::RowState() const { return RowLoopState(s_.flow.order, s_.flow.row, s_.channels); }

void Replayer::NextPosition() {
  Flow &f = s_.flow;
  f.row = f.breakRow;
  f.breakRow = 0;
  f.positionJump = false;
  // The mask keeps the order within 0 to 127 after a Bxx: BFF stores 254, and 255 & 0x7F is 127.
  f.order = (f.order + 1) & 0x7F;
  if (f.order >= song_.songLength) {
    f.order = 0;
    f.wrapped = true;
  }
  f.pattern = song_.orders[size_t(f.order)];
  f.orderStarted = true;
}

// On the row's last tick: does the next row repeat the song?
bool Replayer::EndCheck() const {
  const Flow &f = s_.flow;
  // Row and order moved on at tick 0, so on the last tick they name the row to come. While a delay
  // holds the row its own visited bit is set, and testing it would end the song early.
  if (f.patternDelayLeft != 0 || f.tick != f.speed - 1) return true;
  if (f.wrapped) return false;
  const bool inTable = f.order >= 0 && f.order < kMaxOrders && f.row >= 0 && f.row < kRows;
  return !(inTable && f.visited.test(size_t(f.order * kRows + f.row)));
}

void Replayer::PlayVoice(int c) {
  Channel &ch = s_.channels[size_t(c)];
  // This still sees the previous row's note and command, so it must come before the new cell is
  // copied in.
  if (ch.note == 0 && ch.cmd == 0) SetPaulaPeriod(c, ch.period);

  const SourceCell &cell = song_.CellAt(s_.flow.pattern, s_.flow.row, unsigned(c));
  ch.note = cell.period;
  ch.cmd = uint16_t(cell.effect << 8 | cell.param);

  // A sample number without a note changes volume, finetune and loop at once but triggers nothing.
  if (cell.sample >= 1 && cell.sample <= 31) {
    const int index = cell.sample - 1;
    const PreparedSample &smp = song_.samples[size_t(index)];
    ch.sample = index;
    ch.start = 0;
    ch.finetune = smp.finetune;
    ch.volume = smp.volume;
    ch.length = smp.lengthWords;
    ch.replen = smp.replenWords;
    ch.loopSample = index;
    ch.loopStart = ch.waveStart = 0;
    // With repeatWords 100 and replen 50, the loop starts at byte 200 and the first pass plays 150
    // words.
    if (smp.repeatWords > 0) {  // the sample is cut at its loop's end
      ch.loopStart = ch.waveStart = uint32_t(smp.repeatWords) * 2;
      ch.length = uint16_t(smp.repeatWords + ch.replen);
    }
    if (ch.length == 0) ch.loopSample = -1;  // nothing to play
  }

  if ((ch.note & 0xFFF) == 0) {
    CheckMoreEffects(c);
    return;
  }
  const int cmd = (ch.cmd >> 8) & 0xF;
  if ((ch.cmd & 0xFF0) == 0xE50) {  // the note in this finetune
    ch.finetune = ch.cmd & 0xF;
    // A tone portamento row only sets the target; the sounding sample is not restarted.
    SetPeriod(c);
  } else if (cmd == 3 || cmd == 5) {
    SetTonePorta(ch);
    CheckMoreEffects(c);
  } else if (cmd == 9) {  // the offset counts before and after the trigger
    // SetPeriod runs the effect again after the trigger. On a long enough sample 910 starts the
    // note at byte 4096 and leaves start at 8192, where a later note without a sample number
    // begins.
    CheckMoreEffects(c);
    SetPeriod(c);
  } else {
    SetPeriod(c);
  }
}

void Replayer::SetPeriod(int c) {
  Channel &ch = s_.channels[size_t(c)];
  // The first finetune-0 period at or below the stored one names the note.
  const int note = ch.note & 0xFFF;
  int i = 0;
  while (i < kNotes && note < PeriodAt(0, i)) i++;
  ch.period = int16_t(PeriodAt(ch.finetune, i));

  // With EDx the new period is stored but nothing reaches the voice; NoteDelay triggers it on tick
  // x.
  if ((ch.cmd & 0xFF0) != 0xED0) {
    // Bits 2 and 6, set by E4x and E7x, let the vibrato and tremolo waves run on across notes.
    if (!(ch.waveControl & 0x04)) ch.vibratoPos = 0;
    if (!(ch.waveControl & 0x40)) ch.tremoloPos = 0;
    SetPaulaLength(c, ch.length);
    SetPaulaData(c, ch.sample, ch.start);
    if (ch.sample < 0) {
      ch.loopSample = -1;
      SetPaulaLength(c, 1);
      ch.replen = 1;
    }
    SetPaulaPeriod(c, ch.period);
    StartDma(c);
  }
  CheckMoreEffects(c);
}

void Replayer::SetTonePorta(Channel &ch) {
  const int note = ch.note & 0xFFF;
  int i = 0;
  while (note < PeriodAt(ch.finetune, i)) {  // each table ends in 0
    if (++i >= kRowStride) {
      i = 35;
      break;
    }
  }
  if ((ch.finetune & 8) && i > 0) i--;  // negative finetunes aim a semitone lower
  ch.wantedPeriod = PeriodAt(ch.finetune, i);
  ch.tonePortDown = 0;
  // A wantedPeriod of 0 means no slide is under way, so a note already at its target leaves
  // nothing to do.
  if (ch.period == ch.wantedPeriod)
    ch.wantedPeriod = 0;
  else if (ch.period > ch.wantedPeriod)
    ch.tonePortDown = 1;
}

// ---- Paula ----

void Replayer::SetPaulaPeriod(int c, int period) {
  Channel &ch = s_.channels[size_t(c)];
  // The unclamped value is kept for reporting; only the mixing step is held to the minimum period.
  ch.outPeriod = period & 0xFFFF;
  int real = ch.outPeriod;
  if (real == 0)
    real = 65536;  // the counter wraps: the slowest rate
  else if (real < kMinPeriod)
    real = kMinPeriod;
  s_.voices[size_t(c)].step = StepForPeriod(kPaulaClock, uint32_t(real), rate_);
}

void Replayer::SetPaulaVolume(int c, int volume) {
  const int v = std::min(volume & 127, 64);
  s_.channels[size_t(c)].outVolume = v;
  s_.voices[size_t(c)].volume = v;
}

// Tick and Retrigger call this before SetPaulaLength, which may start the latched block at once.
void Replayer::SetPaulaData(int c, int sample, uint32_t start) {
  MixVoice &v = s_.voices[size_t(c)];
  v.next.sample = sample;
  v.next.start = start;
}

void Replayer::SetPaulaLength(int c, uint16_t words) {
  MixVoice &v = s_.voices[size_t(c)];
  v.next.length = uint32_t(words) * 2;
  // A voice whose sample ran out keeps reading the tracker's silent word;
  // a new block of sound latched meanwhile is where it goes on.
  if (s_.channels[size_t(c)].dma && !v.on && v.next.sample >= 0 && v.next.length > 2) v.Trigger(v.next, v.next);
}

void Replayer::StartDma(int c) {
  MixVoice &v = s_.voices[size_t(c)];
  v.Trigger(v.next, v.next);
  if (v.current.sample < 0) v.on = false;
  s_.channels[size_t(c)].dma = true;
}

// Latches the loop again itself, because Tick does so only when it reads a row.
void Replayer::Retrigger(int c) {
  Channel &ch = s_.channels[size_t(c)];
  SetPaulaData(c, ch.sample, ch.start);
  SetPaulaLength(c, ch.length);
  SetPaulaPeriod(c, ch.period);
  StartDma(c);
  SetPaulaData(c, ch.loopSample, ch.loopStart);
  SetPaulaLength(c, ch.replen);
}

}  // namespace pt23
