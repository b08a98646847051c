#include "tracker/composer669/Composer669Replayer.h"

#include <algorithm>

#include "engine/Panning.h"

namespace c669 {

namespace {

// 2^(k/12) in 16.16, for the semitones of an octave.
constexpr uint32_t kSemitoneRatio[12] = {65536, 69433, 73562, 77936, 82570, 87480,
                                         92682, 98193, 104032, 110218, 116772, 123715};

// A tick lasts 2.5 / 78 s: 5 / 156 of the rate in frames.
constexpr int64_t kTickDivisor = 156;

}  // namespace

int NoteHz(int note) {
  // Value 24 is the middle octave; value 0 two octaves below it.
  const uint64_t scaled = uint64_t(8363) * kSemitoneRatio[note % 12] << (note / 12);
  return int(scaled >> 18);  // / 65536 / 4
}

uint8_t ChannelPan(int c) { return AlternatingPan(unsigned(c)); }

void Replayer::Reset(const PreparedSong &song, State &state, int firstOrder) {
  state.flow = Flow{};
  state.channels.assign(kChannels, Channel{});
  state.voices.assign(kChannels, MixVoice{});
  for (int c = 0; c < kChannels; c++) state.voices[size_t(c)].pan = ChannelPan(c);
  state.flow.order = state.flow.playOrder = firstOrder;
  state.flow.playPattern = song.songLength > 0 ? song.orders[size_t(firstOrder)] : 0;
  state.ahead = 0;
  state.pass.frames = 0;
  state.pass.limitReached = false;
  state.pass.ended = song.songLength == 0;  // nothing to play
}

namespace {
// A tick's due, in frames x kTickDivisor, at the tempo factor.
int64_t TickDue(uint32_t rate, int tempoPerMille) { return int64_t(rate) * 5 * 1000 / tempoPerMille; }
}  // namespace

uint32_t Replayer::NextTickFrames(const State &state, uint32_t rate, int tempoPerMille) {
  const int64_t due = TickDue(rate, tempoPerMille) - state.ahead;
  return uint32_t((due + kTickDivisor - 1) / kTickDivisor);
}

void Replayer::CountTickFrames(State &state, uint32_t rate, uint32_t frames, int tempoPerMille) {
  state.ahead = int64_t(frames) * kTickDivisor - (TickDue(rate, tempoPerMille) - state.ahead);
}

bool Replayer::Tick(uint32_t rate) {
  Flow &f = s_.flow;
  const int pattern = song_.orders[size_t(f.order)];
  if (f.tick == 0) StartRow();
  for (int c = 0; c < kChannels; c++) {
    TickCommand(c);
    UpdateVoice(c, rate);
  }
  f.playOrder = f.order;
  f.playPattern = pattern;
  f.playRow = f.row;
  f.playTick = f.tick;

  if (++f.tick < f.speed) return true;
  f.tick = 0;
  // The pattern ends after its break-list row (a damaged list past the
  // last row plays the whole pattern).
  const int last = std::min<int>(song_.breaks[size_t(pattern)], kRows - 1);
  if (++f.row <= last) return true;
  f.row = 0;
  f.orderStarted = true;
  return ++f.order < song_.songLength;
}

void Replayer::StartRow() {
  Flow &f = s_.flow;
  const int pattern = song_.orders[size_t(f.order)];
  if (f.row == 0) {
    // A pattern sets its own speed (0 keeps the one playing) and ends the
    // commands still running from the last.
    if (song_.tempo[size_t(pattern)] != 0) f.speed = song_.tempo[size_t(pattern)];
    for (Channel &ch : s_.channels) ch.running = kNoCommand;
  }
  if (f.orderStarted) {
    if (console_) console_->Print("Processing order [%i/%i]\n", f.order, song_.songLength);
    f.orderStarted = false;
  }
  const std::vector<std::array<uint8_t, 3>> &cells = song_.patterns[size_t(pattern)];
  for (int c = 0; c < kChannels; c++) ReadCell(c, cells[size_t(f.row * kChannels + c)]);
}

void Replayer::ReadCell(int c, const std::array<uint8_t, 3> &cell) {
  Channel &ch = s_.channels[size_t(c)];
  const uint8_t b0 = cell[0], b1 = cell[1], command = cell[2];
  if (b0 < kVolumeOnly) {
    const int note = b0 >> 2, sample = ((b0 & 0x03) << 4) | (b1 >> 4);
    ch.running = kNoCommand;  // a new note ends the running command
    const bool portamento = command != kNoCommand && (command >> 4) == 2 && (command & 0x0F) != 0;
    if (portamento && ch.sample >= 0)
      ch.targetHz = NoteHz(note);  // slides there instead of starting
    else
      Trigger(c, sample, note);
  }
  // The volume nibble spans the whole range: 15 is full volume.
  if (b0 != kEmptyNote) ch.volume = ((b1 & 0x0F) * 64 + 8) / 15;
  if (command != kNoCommand) RowCommand(c, command);
}

void Replayer::Trigger(int c, int sample, int note) {
  Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  ch.hz = NoteHz(note);
  ch.note = note;
  ch.adjust = 0;
  ch.targetHz = 0;
  ch.vibratoTick = 0;
  ch.retrigTicks = 0;
  if (size_t(sample) >= song_.samples.size()) {  // names no stored sample: silence
    ch.sample = -1;
    v.on = false;
    return;
  }
  ch.sample = sample;
  Restart(c);
}

// The sample from its first point, at the note's own frequency (a slide's
// way is lost; the frequency adjust stays until the next note).
void Replayer::Restart(int c) {
  Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  ch.retrigTicks = 0;
  if (ch.sample < 0 || ch.note < 0) return;
  ch.hz = NoteHz(ch.note);
  const int sample = ch.sample;
  const PreparedSample &p = song_.samples[size_t(sample)];
  if (p.loopEnd > 0)
    v.Trigger({sample, 0, p.loopEnd}, {sample, p.loopStart, p.loopEnd - p.loopStart});
  else
    v.Trigger({sample, 0, p.length}, {});
}

void Replayer::UpdateVoice(int c, uint32_t rate) {
  const Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  v.step = StepForHz(uint32_t(std::max(ch.outHz, 0)), rate);
  v.volume = ch.volume;
}

}  // namespace c669
