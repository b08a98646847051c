/*
 * Plays a prepared song one tick at a time, turning row cells into channel state and channel state
 * into what the mixer's voices play. On tick 0, Tick has ReadRow pass each cell through ReadCell,
 * which may Trigger a voice; later ticks run the continuing commands instead. UpdateVoice then
 * copies volume, pan and step to the voices, and NextRow moves on once the row's ticks are used
 * up. Reset has to fill the State first, and NextTickBpm must be asked before the Tick it times.
 */
#include "tracker/multitracker/MultiTrackerReplayer.h"

#include <algorithm>

#include "engine/Panning.h"
#include "tracker/protracker/ProTrackerTables.h"

namespace mtm {

// The table covers 36 notes, so each branch shifts the pitch into it and scales the result,
// rounding when it divides: pitch 60 reads entry 24 (214 without finetune) and gives (214 + 2) / 4
// = 54.
int PeriodOf(int pitch, int finetune) {
  if (pitch < 12) return pt23::PeriodAt(finetune, pitch) * 2;
  if (pitch < 48) return pt23::PeriodAt(finetune, pitch - 12);
  if (pitch < 60) return (pt23::PeriodAt(finetune, pitch - 24) + 1) / 2;
  return (pt23::PeriodAt(finetune, pitch - 36) + 2) / 4;
}

void Replayer::Reset(const PreparedSong &song, State &state, int firstOrder) {
  state.flow = Flow{};
  state.flow.order = state.flow.playOrder = firstOrder;
  state.flow.playPattern = song.orders[size_t(firstOrder)];
  state.channels.assign(song.channels, Channel{});
  state.voices.assign(song.channels, MixVoice{});
  for (unsigned c = 0; c < song.channels; c++) state.channels[c].pan = state.voices[c].pan = song.pans[c];
  state.finetunes.clear();
  for (const PreparedSample &p : song.samples) state.finetunes.push_back(p.finetune);
  state.tickCounter = 0;
  state.pass.frames = 0;
  state.pass.ended = state.pass.limitReached = false;
}

int64_t Replayer::TickLength(int bpm, uint32_t rate) {
  // rate x 2.5 / BPM frames, as 32.32 rounded to the nearest.
  const uint64_t n = uint64_t(rate) * 5, d = uint64_t(bpm) * 2;
  return int64_t(((n / d) << 32) + (((n % d) << 32) + d / 2) / d);
}

// Before tick 0 the row has not been read yet, so its Fxx commands are tried on copies, in the
// channel order ReadRow uses; the last one wins here as it does there.
int Replayer::NextTickBpm() const {
  const Flow &f = s_.flow;
  if (f.tick != 0) return f.bpm;
  int speed = f.speed, bpm = f.bpm;
  for (unsigned c = 0; c < song_.channels; c++) {
    const std::array<uint8_t, 3> &cell = song_.CellAt(f.order, f.row, c);
    if (Effect(cell) == 0xF) SpeedOrTempo(cell[2], speed, bpm);
  }
  return bpm;
}

bool Replayer::Tick() {
  Flow &f = s_.flow;
  if (f.tick == 0) {
    ReadRow();
  } else {
    for (unsigned c = 0; c < song_.channels; c++) TickEffect(int(c));
  }
  for (unsigned c = 0; c < song_.channels; c++) UpdateVoice(int(c));
  f.playOrder = f.order;
  f.playPattern = song_.orders[size_t(f.order)];
  f.playRow = f.row;
  f.playTick = f.tick;
  if (++f.tick < f.rowTicks) return true;
  NextRow();
  if (f.wrapped) return false;
  // Coming to a row already played in this pass ends it too, so a Bxx that jumps backwards cannot
  // hold the pass forever.
  return !f.visited.test(size_t(f.order * kRows + f.row));
}

void Replayer::ReadRow() {
  Flow &f = s_.flow;
  f.visited.set(size_t(f.order * kRows + f.row));
  if (f.orderStarted) {
    if (console_) console_->Print("Processing order [%i/%i]\n", f.order, song_.songLength);
    f.orderStarted = false;
  }
  f.rowTicks = 0;  // a row delay sets it
  for (unsigned c = 0; c < song_.channels; c++) ReadCell(int(c), song_.CellAt(f.order, f.row, c));
  // Speed 6 with EE2 makes 6 x (1 + 2) = 18 ticks; the tick count runs on through them, so the
  // row's notes are not read again.
  f.rowTicks = f.speed * (1 + f.rowTicks);
}

void Replayer::ReadCell(int c, const std::array<uint8_t, 3> &cell) {
  Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  ch.effect = uint8_t(Effect(cell));
  ch.param = cell[2];
  ch.outVolume = -1;  // the volume as it stands, unless tremolo moves it

  const int number = SampleNumber(cell);
  if (number > 0) {
    if (size_t(number) <= song_.samples.size()) {
      ch.sample = number - 1;
      ch.volume = song_.samples[size_t(ch.sample)].volume;
      ch.finetune = s_.finetunes[size_t(ch.sample)];
    } else {  // names no stored sample: silence
      ch.sample = -1;
      v.on = false;
    }
  }
  if (ch.effect == 0xE && (ch.param >> 4) == 0x5) ExtendedRowEffect(c);  // the note plays in its finetune

  const int pitch = Pitch(cell);
  ch.rowNote = pitch != 0;
  const bool portamento = ch.effect == 0x3 || ch.effect == 0x5;
  // A slide to a note leaves the sample playing and only sets the target; with no period yet there
  // is nothing to slide from, so the note starts normally.
  if (pitch != 0 && portamento && ch.period != 0) {
    ch.targetPeriod = PeriodOf(pitch, ch.finetune);
  } else if (pitch != 0) {
    ch.pitch = pitch;
    ch.period = PeriodOf(pitch, ch.finetune);
    ch.targetPeriod = 0;
    ch.vibratoPos = 0x80;  // half a cycle in: the first swing raises the pitch
    ch.tremoloPos = 0;
    uint32_t offset = 0;
    if (ch.effect == 0x9) {
      if (ch.param) ch.offset = ch.param;
      offset = uint32_t(ch.offset) << 8;
    }
    Trigger(c, offset);
  }
  // Runs after the note, so that Cxx overrides the sample's own volume and a fine slide moves the
  // new period.
  RowEffect(c);
  ch.outPeriod = ch.period;
}

void Replayer::Trigger(int c, uint32_t offset) {
  Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  if (ch.sample < 0) {
    v.on = false;
    return;
  }
  const PreparedSample &p = song_.samples[size_t(ch.sample)];
  const uint32_t end = p.loopEnd > 0 ? p.loopEnd : p.length;
  if (offset >= end) {  // an offset past the sample plays nothing
    v.on = false;
    return;
  }
  if (p.loopEnd > 0)
    v.Trigger({ch.sample, 0, p.loopEnd}, {ch.sample, p.loopStart, p.loopEnd - p.loopStart});
  else
    v.Trigger({ch.sample, 0, p.length}, {});
  // Whole points sit in the upper 32 bits, the fraction below them.
  v.position = uint64_t(offset) << 32;
}

void Replayer::NextRow() {
  Flow &f = s_.flow;
  f.tick = 0;
  if (f.jump) {
    // Dxx alone leaves jumpOrder at -1 and goes to the next order; with Bxx on the same row, Bxx
    // names the order.
    f.order = f.jumpOrder >= 0 ? f.jumpOrder : f.order + 1;
    f.row = f.breakRow;
    f.orderStarted = true;
  } else if (++f.row >= song_.rows) {
    f.row = 0;
    f.order++;
    f.orderStarted = true;
  }
  f.jump = false;
  f.jumpOrder = -1;
  f.breakRow = 0;
  if (f.order >= song_.songLength) {  // past the list: the song goes back to its start
    f.order = 0;
    f.wrapped = true;
  }
}

void Replayer::UpdateVoice(int c) {
  Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  if (ch.outVolume < 0) ch.outVolume = ch.volume;
  v.volume = ch.outVolume;
  v.pan = ch.pan;
  v.step = ch.outPeriod > 0 ? StepForPeriod(kClock, uint32_t(ch.outPeriod), rate_) : 0;
}

}  // namespace mtm
