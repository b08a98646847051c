#include "tracker/disordertracker/DisorderTrackerReplayer.h"

#include <algorithm>

namespace dt2 {

void Replayer::Reset(const PreparedSong &song, State &state) {
  state.flow = Flow{};
  state.flow.speed = song.speed;
  state.flow.tempo = song.tempo;
  state.flow.visited.assign(size_t(song.rows), false);
  state.channels.assign(song.channels, Channel{});
  state.voices.assign(song.channels, MixVoice{});
  for (unsigned c = 0; c < song.channels; c++) {
    state.channels[c].pan = song.pans[c];
    state.voices[c].pan = song.pans[c];
  }
  state.tickCounter = 0;
  state.pass.frames = 0;
  state.pass.ended = state.pass.limitReached = false;
}

int64_t Replayer::TickLength(int tempo, uint32_t rate) {
  return int64_t((uint64_t(rate) * 5 << 32) / (uint64_t(tempo) * 2));
}

bool Replayer::Tick() {
  Flow &f = s_.flow;
  if (f.resume >= 0 || ++f.tick >= f.speed * (1 + f.rowDelay)) {
    const int next = f.resume >= 0 ? f.resume : NextRow();
    if (next < 0 || next >= song_.rows) {  // past the grid's end: a new pass starts over
      f.wrapped = true;
      f.resume = 0;
      return false;
    }
    if (f.visited[size_t(next)]) {  // the song goes back: a new pass goes on from there
      f.resume = next;
      return false;
    }
    f.resume = -1;
    StartRow(next);
  }
  for (unsigned c = 0; c < song_.channels; c++) {
    Channel &ch = s_.channels[c];
    ch.vibrato = ch.tremolo = ch.triggered = false;
    const int noteTick = ch.cell.effect == kNoteDelay ? ch.cell.param : 0;
    if (f.tick == noteTick) TakeCell(int(c));
    Effect(int(c));
    Output(int(c));
  }
  return true;
}

// Where the row's end goes: a jump to a block (row 0, or the break's row),
// a break to the next block, or the next row. -1: past the grid.
int Replayer::NextRow() {
  const Flow &f = s_.flow;
  if (f.jumpBlock < 0 && f.breakRow < 0) return f.row + 1 < song_.rows ? f.row + 1 : -1;
  const int block = f.jumpBlock >= 0 ? f.jumpBlock : f.row / kBlockRows + 1;
  if (block >= song_.Blocks()) return -1;
  const int row = f.breakRow >= 0 && f.breakRow < song_.RowsInBlock(block) ? f.breakRow : 0;
  return block * kBlockRows + row;
}

void Replayer::StartRow(int row) {
  Flow &f = s_.flow;
  f.row = row;
  f.tick = 0;
  f.rowDelay = 0;
  f.jumpBlock = -1;
  f.breakRow = song_.breakRow[size_t(row)];
  f.visited[size_t(row)] = true;
  const int item = song_.owner[size_t(row)];
  if (item >= 0 && item != f.item) {
    if (console_) console_->Print("Processing order [%i/%i]\n", item, int(song_.items.size()));
    f.item = item;
  }
  for (unsigned c = 0; c < song_.channels; c++) s_.channels[c].cell = song_.At(row, c);
}

void Replayer::TakeCell(int c) {
  Channel &ch = s_.channels[size_t(c)];
  const Cell &cell = ch.cell;
  const bool porta = cell.effect == kTonePorta || cell.effect == kPortaVolumeSlide;
  const bool sounding = s_.voices[size_t(c)].on && ch.period != 0;
  if (cell.instrument) {
    const size_t s = size_t(cell.instrument - 1);
    if (s >= song_.samples.size()) {
      ch.sample = -1;
    } else {
      ch.volume = 256;  // notes start at full volume: the sample's own is a global one
      if (song_.samples[s].pan >= 0) ch.pan = song_.samples[s].pan;
      // Under a tone portamento the sliding voice keeps its sample.
      if (!(porta && sounding)) ch.sample = int(s);
    }
  }
  if (cell.note) {
    if (porta && sounding)
      ch.portaTarget = PeriodOf(cell.note, ch.rate);
    else
      TriggerNote(c, 0);
  }
  if (cell.volume != 0xFF) ch.volume = cell.volume * 4;
  if (cell.effect == kOffset) Offset(c, cell.param);
  if (cell.effect == kOffsetPercent) OffsetPercent(c, cell.param);
}

void Replayer::TriggerNote(int c, int position) {
  Channel &ch = s_.channels[size_t(c)];
  ch.note = ch.cell.note;
  ch.playing = ch.sample;
  if (ch.playing >= 0) ch.rate = song_.samples[size_t(ch.playing)].rate;
  ch.period = PeriodOf(ch.note, ch.rate);
  ch.portaTarget = 0;
  ch.vibratoPos = ch.tremoloPos = 0;
  ch.retrigCount = 0;
  ch.triggered = true;
  StartVoice(c, uint32_t(position));
}

void Replayer::StartVoice(int c, uint32_t position) {
  const Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  if (ch.playing < 0 || size_t(ch.playing) >= song_.samples.size() || ch.period == 0) {
    v.on = false;
    return;
  }
  const Sample &smp = song_.samples[size_t(ch.playing)];
  if (position >= smp.end) {
    v.on = false;
    return;
  }
  const VoiceBlock first{ch.playing, position, smp.end - position};
  const VoiceBlock then = smp.loop ? VoiceBlock{ch.playing, smp.loopBlockStart, smp.loopBlockLength} : VoiceBlock{};
  v.Trigger(first, then);
}

// With the cell's note the voice starts from the offset (one past the
// sound plays its last two points, as old effects have it); without one a
// sounding voice moves there, if it lies in the sound.
void Replayer::SampleOffset(int c, uint32_t offset) {
  const Channel &ch = s_.channels[size_t(c)];
  if (ch.playing < 0 || size_t(ch.playing) >= song_.samples.size()) return;
  const Sample &smp = song_.samples[size_t(ch.playing)];
  const uint32_t length = smp.loop ? smp.loopEnd : smp.length;
  if (ch.cell.note) {
    if (offset >= length) offset = length > 4 ? length - 2 : smp.loop ? smp.loopStart : 0;
    StartVoice(c, offset);
  } else if (offset < length && s_.voices[size_t(c)].on) {
    StartVoice(c, offset);
  }
}

void Replayer::Output(int c) {
  Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  const bool first = FirstTick();
  int period = ch.period;
  // Vibrato moves on before each tick but the row's first and deepens the
  // period first (the pitch goes down); tremolo moves on after each tick
  // but the first and raises the volume first. Both as the peer renders.
  if (ch.vibrato) {
    if (!first) ch.vibratoPos = uint8_t((ch.vibratoPos + ch.vibratoSpeed) & 63);
    if (period) period = std::min(std::max(period + Waveform(ch.vibratoWave, ch.vibratoPos) * ch.vibratoDepth / 64, 1), 0xFFFF);
  }
  int volume = ch.volume;
  if (ch.tremolo) {
    volume = std::min(std::max(volume + Waveform(ch.tremoloWave, ch.tremoloPos) * ch.tremoloDepth / 64, 0), 256);
    if (!first) ch.tremoloPos = uint8_t((ch.tremoloPos + ch.tremoloSpeed) & 63);
  }
  const int global = ch.playing >= 0 && size_t(ch.playing) < song_.samples.size() ? song_.samples[size_t(ch.playing)].globalVolume : 64;
  ch.outPeriod = period;
  ch.outVolume = volume * global >> 8;
  v.volume = ch.outVolume;
  v.step = period ? StepForPeriod(kClock, uint32_t(period), rate_) : 0;
  v.pan = uint8_t(std::min(ch.pan, 255));
}

}  // namespace dt2
