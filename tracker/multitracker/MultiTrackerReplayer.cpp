#include "tracker/multitracker/MultiTrackerReplayer.h"

#include <algorithm>

#include "engine/Panning.h"
#include "tracker/protracker/ProTrackerTables.h"

namespace mtm {

namespace {

const std::array<uint8_t, 3> kEmptyCell{0, 0, 0};

int Pitch(const std::array<uint8_t, 3> &cell) { return cell[0] >> 2; }
int SampleNumber(const std::array<uint8_t, 3> &cell) { return ((cell[0] & 0x03) << 4) | (cell[1] >> 4); }
int Effect(const std::array<uint8_t, 3> &cell) { return cell[1] & 0x0F; }

// Does some row that plays set both a speed and a tempo?
bool SpeedAndTempoShareARow(const PreparedSong &song) {
  for (const auto &pattern : song.patterns)
    for (size_t row = 0; row < size_t(song.rows); row++) {
      bool speed = false, tempo = false;
      for (unsigned c = 0; c < song.channels && row * song.channels + c < pattern.size(); c++) {
        const std::array<uint8_t, 3> &cell = pattern[row * song.channels + c];
        if (Effect(cell) != 0xF || cell[2] == 0) continue;
        (cell[2] < 32 ? speed : tempo) = true;
      }
      if (speed && tempo) return true;
    }
  return false;
}

}  // namespace

int PeriodOf(int pitch, int finetune) {
  if (pitch < 12) return pt23::PeriodAt(finetune, pitch) * 2;
  if (pitch < 48) return pt23::PeriodAt(finetune, pitch - 12);
  if (pitch < 60) return (pt23::PeriodAt(finetune, pitch - 24) + 1) / 2;
  return (pt23::PeriodAt(finetune, pitch - 36) + 2) / 4;
}

const std::array<uint8_t, 3> &PreparedSong::CellAt(int order, int row, unsigned channel) const {
  const int pattern = orders[size_t(order)];
  if (size_t(pattern) >= patterns.size() || row < 0 || row >= kRows || channel >= channels) return kEmptyCell;
  const size_t at = size_t(row) * channels + channel;
  return at < patterns[size_t(pattern)].size() ? patterns[size_t(pattern)][at] : kEmptyCell;
}

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  PreparedSong song;
  SourceMTM &in = source.mtm;
  song.channels = std::max(1u, source.channels);
  song.songLength = std::min<int>(in.lastOrder + 1, kMaxOrders);
  // The tracker itself writes 64 rows; other counts are read as at most that.
  song.rows = in.rowsPerTrack == 0 || in.rowsPerTrack > kRows ? kRows : in.rowsPerTrack;
  song.orders = source.orders;
  song.orders.resize(kMaxOrders, 0);
  for (unsigned c = 0; c < song.channels; c++) song.pans.push_back(PanFromNibble(in.pans[c] & 0x0F));

  bank.data.clear();
  bank.wide.clear();
  for (SourceMTMSample &s : in.samples) {
    PreparedSample p;
    const bool wide = s.attribute & 1;
    p.volume = std::min<int>(s.volume, 64);
    p.finetune = s.finetune & 0x0F;  // a signed nibble, as in a MOD
    std::vector<int8_t> points;
    // Samples of two bytes or fewer are empty. 16-bit data is mixed at full
    // width; its high bytes give the voices their blocks.
    std::vector<int16_t> wideData;
    if (s.length > 2) {
      points.reserve(s.data.size());
      for (int16_t v : s.data) points.push_back(int8_t(v >> 8));
      if (wide) wideData = s.data;
      uint32_t loopEnd = std::min(s.loopEnd, s.length);
      uint32_t loopStart = s.loopStart;
      // A loop counts from 4 bytes on; the points are bytes halved for 16-bit data.
      if (loopStart + 4 < loopEnd) {
        p.loopStart = wide ? loopStart / 2 : loopStart;
        p.loopEnd = std::min<uint32_t>(wide ? loopEnd / 2 : loopEnd, uint32_t(points.size()));
        if (p.loopEnd <= p.loopStart) p.loopStart = p.loopEnd = 0;
      }
    }
    p.length = uint32_t(points.size());
    song.samples.push_back(p);
    bank.data.push_back(std::move(points));
    bank.wide.push_back(std::move(wideData));
  }
  // Only a song with 16-bit samples makes the mixer look for them.
  if (std::all_of(bank.wide.begin(), bank.wide.end(), [](const std::vector<int16_t> &w) { return w.empty(); }))
    bank.wide.clear();
  in.samples.clear();
  song.patterns = std::move(in.patterns);
  song.separateSpeedAndTempo = SpeedAndTempoShareARow(song);
  return song;
}

void Replayer::Reset(const PreparedSong &song, State &state) {
  state.flow = Flow{};
  state.flow.playPattern = song.orders[0];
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
  v.position = uint64_t(offset) << 32;
}

void Replayer::NextRow() {
  Flow &f = s_.flow;
  f.tick = 0;
  if (f.jump) {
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
