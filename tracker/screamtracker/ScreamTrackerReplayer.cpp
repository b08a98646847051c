// Scream Tracker 3.21's replayer: the tick with the row's cells and commands,
// the song's flow and the voices, over the song its load step prepared
// (ScreamTrackerSong.h).
#include "tracker/screamtracker/ScreamTrackerReplayer.h"

#include <algorithm>

#include "engine/Panning.h"
#include "tracker/FamilyRules.h"
#include "tracker/screamtracker/ScreamTrackerTables.h"

namespace st321 {

namespace {

bool HasEvent(const SourceCell &cell) {
  return cell.note != 255 || cell.sample != 0 || cell.volume >= 0 || cell.effect != 0 || cell.param != 0;
}

}  // namespace

void Replayer::Reset(const PreparedSong &song, State &state, int firstOrder) {
  state.flow = Flow{};
  Flow &f = state.flow;
  f.speed = song.initialSpeed;
  f.tempo = song.initialTempo;
  f.globalVolume = song.initialGlobalVolume;
  f.volumeScale = std::min(song.initialGlobalVolume, 64) * 4;
  state.channels.assign(kChannels, Channel{});
  state.voices.assign(kHardwareChannels, MixVoice{});
  for (int c = 0; c < kHardwareChannels; c++) state.voices[size_t(c)].pan = song.defaultPan[c];
  state.tickFraction = 0;
  state.pass.frames = 0;
  state.pass.ended = state.pass.limitReached = false;
  Replayer start(song, state, 44100, nullptr);  // silent, and the rate plays no part in finding the first order
  f.orderCursor = firstOrder;
  f.row = start.NextOrder();
  if (!song.playable || f.stopped) state.pass.ended = true;
  f.playOrder = f.orderCursor - 1;
  f.playPattern = f.pattern;
}

int64_t Replayer::TickLength(int tempo, uint32_t rate) {
  // rate x 2.5 / tempo frames in 32.32, rounded to the nearest.
  const uint64_t numerator = (uint64_t(rate) * 5) << 31;
  return int64_t((numerator + uint64_t(tempo) / 2) / uint64_t(tempo));
}

int64_t Replayer::GravisTickLength(int tempo, uint32_t rate) {
  constexpr uint32_t kTrackersClock = 1193180;  // the tracker's constant, one below the chip's
  constexpr double kTimerClock = 1193182.0;
  const int hz = std::max(tempo * 50 / 125, 19);
  const uint32_t divisor = kTrackersClock / uint32_t(hz);
  return int64_t(double(rate) * divisor / kTimerClock * 4294967296.0 + 0.5);
}

bool Replayer::Tick() {
  Flow &f = s_.flow;
  f.random = uint16_t(((uint32_t(f.random) * 0xCDEF) >> 16) + 0x1727);
  if (f.tick == 0) {
    if (f.rowDelay > 0) {
      f.row--;
      RowCommands();
      f.rowDelay--;
      f.playTick++;
    } else {
      ReadRow();
      RowCommands();
    }
  } else {
    TickCommands();
    f.playTick++;
  }
  UpdateVoices();

  bool rowEnded = false;
  if (++f.tick >= f.speed) {
    rowEnded = true;
    EndOfRow();
    f.tick = 0;
  }
  if (f.stopped) return false;
  return !rowEnded || EndCheck();
}

void Replayer::EndOfRow() {
  Flow &f = s_.flow;
  f.row++;
  if (f.jumpRow != -1) {
    f.row = f.jumpRow;
    f.jumpRow = -1;
  }
  // A break waits while a pattern loop runs.
  if (f.row >= kRows || (f.loopCount == 0 && f.breakKind > 0)) {
    if (f.breakKind == 255) {  // BFF
      f.breakKind = 0;
      f.stopped = true;
      return;
    }
    f.breakKind = 0;
    if (f.jumpOrder != -1) {
      f.orderCursor = f.jumpOrder;
      f.jumpOrder = -1;
    }
    f.row = NextOrder();
  }
}

int Replayer::NextOrder() {
  Flow &f = s_.flow;
  int separators = 0;
  uint8_t pattern = 255;
  for (int guard = 0;; guard++) {
    if (guard > 2 * kOrderSlots) {
      f.stopped = true;
      return 0;
    }
    f.orderCursor = std::min(f.orderCursor + 1, int(kOrderSlots));
    pattern = song_.orders[f.orderCursor - 1];
    if (pattern == 254) {  // "+++": skipped
      if (++separators >= song_.orderCount) {
        f.stopped = true;
        return 0;
      }
      continue;
    }
    if (pattern == 255) {  // the end: the song starts over
      f.orderCursor = 0;
      if (song_.orders[0] == 255) {
        f.stopped = true;
        return 0;
      }
      continue;
    }
    break;
  }
  f.pattern = pattern;
  f.row = f.breakRow;
  f.breakRow = 0;
  f.random = 0;
  f.loopStart = -1;
  f.jumpRow = -1;
  f.orderStarted = true;
  return f.row;
}

// On the row's last tick: does the next row repeat the song?
bool Replayer::EndCheck() const {
  const Flow &f = s_.flow;
  if (f.rowDelay > 0) return true;
  const int order = f.orderCursor - 1;
  const bool inTable = order >= 0 && order < kOrderSlots && f.row >= 0 && f.row < kRows;
  return !(inTable && f.visited.test(size_t(order * kRows + f.row)));
}

void Replayer::ReadRow() {
  Flow &f = s_.flow;
  const int order = f.orderCursor - 1;
  if (order >= 0 && order < kOrderSlots && f.row >= 0 && f.row < kRows)
    f.visited.set(size_t(order * kRows + f.row));
  f.playOrder = order;
  f.playPattern = f.pattern;
  f.playRow = f.row;
  f.playTick = 0;
  if (f.orderStarted) {
    if (console_) console_->Print("Processing order [%i/%i]\n", order, song_.orderCount);
    f.orderStarted = false;
  }
  for (Channel &ch : s_.channels) {
    ch.note = 255;
    ch.volume = 255;
    ch.instrument = 0;
    ch.command = 0;
    ch.info = 0;
  }
  // The cells in file order, each on the channel its setting names.
  for (int fc = 0; fc < 32; fc++) {
    const int c = song_.hardwareOf[fc];
    if (c < 0) continue;
    const SourceCell &cell = song_.CellAt(f.pattern, f.row, fc);
    if (!HasEvent(cell)) continue;
    Channel &ch = s_.channels[size_t(c)];
    if (cell.note != 255 || cell.sample != 0) {
      ch.note = cell.note;
      ch.instrument = cell.sample;
      if (ch.note != 255) ch.lastNote = ch.note;
      if (ch.instrument > 0) ch.lastInstrument = ch.instrument;
    }
    if (cell.volume >= 0) ch.volume = uint8_t(cell.volume);
    if (cell.effect != 0 || cell.param != 0) {
      ch.command = cell.effect;
      ch.info = cell.param;
    }
    NewNote(c, false);
  }
}

void Replayer::NewNote(int c, bool delayed) {
  Channel &ch = s_.channels[size_t(c)];
  ch.used = true;
  if (!delayed && ch.command == 'S' - 64 && (ch.info & 0xF0) == 0xD0) return;  // SDx: at its tick
  if (ch.instrument > kLastInstrumentByte) ch.instrument = 0;
  if (ch.volume != 255 && ch.volume > 63) ch.volume = 63;
  if (c < kHardwareChannels) ApplyCell(ch, c);  // AdLib notes are not played
}

void Replayer::ApplyCell(Channel &ch, int c) {
  const bool porta = ch.command == 'G' - 64 || ch.command == 'L' - 64;
  if (ch.instrument > 0) {
    ch.offset = 0;
    if (ch.instrument < kMaxInstrument) {
      ch.lastInstrument = ch.instrument;
      const size_t index = size_t(ch.instrument - 1);
      const PreparedSample *smp = index < song_.samples.size() ? &song_.samples[index] : nullptr;
      if (smp && smp->type == 1) {
        ch.c2spd = smp->c2spd;
        ch.currentVolume = std::min(smp->volume, 63);
        ch.volume0 = ch.currentVolume;
        SetVolume(ch);
        // The Gravis way: the sample that plays goes on until a note
        // starts the new one; the Sound Blaster's swaps it now.
        ch.sample = int(index);
        ch.end = smp->end;
        ch.loop = smp->loopStart;
        if (song_.soundBlaster) SwapSample(ch, c);
      } else if (smp && smp->type != 0) {
        ch.lastInstrument = 0;  // AdLib: not played here
      }
    }
  }
  if (ch.lastInstrument == 0) return;

  if (ch.command == 'O' - 64) {
    if (ch.info == 0)
      ch.offset = ch.lastOffset;
    else
      ch.lastOffset = ch.offset = uint16_t(ch.info << 8);
  }

  if (ch.note == 254) {  // ^^: the voice stops
    SilenceVoice(c);
    ch.cut = true;
    ch.period = 0;
    SetPeriod(ch);
    ch.currentVolume = 0;
    SetVolume(ch);
    ch.end = 0;
    ch.loop = kNoLoop;
    ch.target = -1;  // the tracker leaves 65535 here
  } else if (ch.note != 255) {
    // A tone portamento starts no note, but a voice that never played, or
    // that a cut stopped, goes on from where it stands.
    if (!porta)
      StartVoice(ch, c, ch.offset);
    else if (!ch.started || ch.cut)
      StartVoice(ch, c, ch.cut ? 1 : 0);
    ch.lastNote = ch.note;
    const int16_t period = ScaledPeriod(ch, NotePeriod(ch.note));
    if (ch.basePeriod == 0 || !porta) {
      ch.period = period;
      SetPeriod(ch);
      ch.vibratoPos = 0;
      ch.basePeriod = period;
    }
    ch.target = period;
  }

  if (ch.volume != 255) {
    ch.currentVolume = ch.volume;
    SetVolume(ch);
    ch.volume0 = ch.volume;
  }
}

void Replayer::RowCommands() {
  for (int c = 0; c < kChannels; c++) {
    Channel &ch = s_.channels[size_t(c)];
    if (!ch.used) continue;
    // Flag 8: a channel three rows silent and without cells shuts down.
    if (song_.zeroVolumeCut) {
      if (ch.command != 0 || ch.currentVolume != 0 || ch.volume != 255 || ch.instrument != 0 || ch.note != 255) {
        ch.silentRows = 3;
      } else if (--ch.silentRows == 0) {
        ch.end = 0;
        SilenceVoice(c);
        ch.used = false;
        continue;
      }
    }
    if (ch.info > 0) ch.lastInfo = ch.info;
    if (ch.command > 0) {
      if (ch.command == 'D' - 64) {
        ch.retrigCount = 0;
        if (ch.period != ch.basePeriod) {  // a vibrato or arpeggio ends
          ch.period = ch.basePeriod;
          SetPeriod(ch);
        }
      } else {
        if (ch.command != 'I' - 64) {
          ch.tremorCount = 0;
          ch.tremorOn = true;
        }
        const uint8_t k = ch.command;
        if (k != 'H' - 64 && k != 'U' - 64 && k != 'K' - 64 && k != 'R' - 64) ch.vibratoPos |= 128;
      }
      if (ch.command < 27) RowEffect(ch, c);
    } else {
      ch.retrigCount = 0;
      if (ch.period != ch.basePeriod) {
        ch.period = ch.basePeriod;
        SetPeriod(ch);
      }
    }
  }
}

void Replayer::TickCommands() {
  for (int c = 0; c < kChannels; c++) {
    Channel &ch = s_.channels[size_t(c)];
    if (ch.used && ch.command > 0 && ch.command < 27) TickEffect(ch, c);
  }
}

// ---- the voice ----

void Replayer::SetPeriod(Channel &ch) {
  const int lo = song_.minPeriod, hi = song_.maxPeriod;
  if (song_.amigaLimits) {
    if (uint16_t(ch.basePeriod) > hi) ch.basePeriod = int16_t(hi);
    if (ch.basePeriod < lo) ch.basePeriod = int16_t(lo);
  }
  int16_t p = ch.period;
  if (uint16_t(p) > hi) {
    p = int16_t(hi);
    if (song_.amigaLimits) ch.period = p;
  }
  if (p == 0) {
    ch.hz = 0;
    ch.outPeriod = 0;
    return;
  }
  if (p < lo) {
    p = int16_t(lo);
    if (song_.amigaLimits) ch.period = p;
  }
  ch.outPeriod = p;
  ch.hz = kClock / uint32_t(p);
}

void Replayer::SetVolume(Channel &ch) { ch.outVolume = (ch.currentVolume * s_.flow.volumeScale) >> 8; }

void Replayer::StartVoice(Channel &ch, int c, uint32_t position) {
  if (c >= kHardwareChannels) return;
  MixVoice &v = s_.voices[size_t(c)];
  ch.started = true;
  if (ch.sample < 0 || ch.end == 0) {  // after ^^ without a new instrument
    v.on = false;
    return;
  }
  ch.cut = false;
  const VoiceBlock first{ch.sample, 0, ch.end};
  const VoiceBlock loop = ch.loop == kNoLoop ? VoiceBlock{} : VoiceBlock{ch.sample, ch.loop, ch.end - ch.loop};
  v.Trigger(first, loop);
  if (position < ch.end) {
    v.position = uint64_t(position) << 32;
  } else if (loop.length > 0) {
    // The Gravis way: an offset past the loop's end lands in the loop.
    v.current = loop;
    v.position = uint64_t((position - ch.loop) % loop.length) << 32;
  } else {
    v.on = false;  // past the end of a sample without a loop
  }
}

// The Sound Blaster way: the voice reads the channel's new sample, its end
// and its loop from the point it has reached; at or past the new end it is
// silent until a note starts it again. A stopped voice stays stopped.
void Replayer::SwapSample(const Channel &ch, int c) {
  if (c >= kHardwareChannels) return;
  MixVoice &v = s_.voices[size_t(c)];
  if (!v.on) return;
  const uint64_t at = (uint64_t(v.current.start) << 32) + v.position;
  if ((at >> 32) >= ch.end) {
    v.on = false;
    return;
  }
  v.current = VoiceBlock{ch.sample, 0, ch.end};
  v.next = ch.loop == kNoLoop ? VoiceBlock{} : VoiceBlock{ch.sample, ch.loop, ch.end - ch.loop};
  v.position = at;
}

void Replayer::SilenceVoice(int c) {
  if (c < kHardwareChannels) s_.voices[size_t(c)].on = false;
}

void Replayer::UpdateVoices() {
  for (int c = 0; c < kHardwareChannels; c++) {
    const Channel &ch = s_.channels[size_t(c)];
    MixVoice &v = s_.voices[size_t(c)];
    v.step = ch.hz == 0 ? 0 : (uint64_t(ch.hz) << 32) / rate_;
    // 63 is full scale: it plays at the mixer's 64.
    v.volume = ch.hz == 0 ? 0 : (ch.outVolume * 64 + 31) / 63;
    if (ch.pan & 0xF0) v.pan = song_.stereo ? PanFromNibble(ch.pan & 0x0F) : kPanCentre;
    // The Gravis pans each voice by its 16 positions in the card's
    // logarithmic volume, each side at the square root of its share
    // (st3play, gus_gf1.c panOffsTable); the Sound Blaster mixes each
    // channel to one side whole.
    v.squareRootPan = !song_.soundBlaster;
  }
}

int16_t Replayer::ScaledPeriod(const Channel &ch, uint16_t period) const {
  uint32_t p = uint32_t(period) * kC2Rate;
  if ((p >> 16) >= ch.c2spd) return 32767;  // the tracker's division would overflow (or C2SPD is 0)
  p /= ch.c2spd;
  return int16_t(std::min<uint32_t>(p, 32767));
}

// Glissando: the period of the nearest semitone, searched as the tracker
// searches (B is never chosen: its loop stops at A#).
int16_t Replayer::RoundedPeriod(const Channel &ch, int16_t period) const {
  const uint16_t spd = uint16_t(period);
  uint32_t scaled = uint32_t(spd) * ch.c2spd;
  if ((scaled >> 16) >= kC2Rate) return period;
  scaled /= kC2Rate;
  int octave = 0;
  uint32_t bound = (uint32_t(kNotePeriods[12]) + kNotePeriods[11]) >> 1;
  while (bound >= scaled && octave < 15) {
    octave++;
    bound >>= 1;
  }
  int best = 0, bestDistance = 32767;
  for (int i = 0; i < 11; i++) {
    int d = (kNotePeriods[i] >> octave) - int(scaled);
    if (d < 0) d = -d;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  uint32_t back = uint32_t(NotePeriod(uint8_t(octave << 4 | best))) * kC2Rate;
  if (ch.c2spd == 0 || (back >> 16) >= ch.c2spd) return period;
  return int16_t(uint16_t(back / ch.c2spd));
}

uint16_t NotePeriod(uint8_t note) {
  if (note == 254) return 0;
  const uint8_t shift = kOctaveShifts[note >> 4] & 0x1F;
  return uint16_t(kNotePeriods[note & 0x0F] >> shift);
}

}  // namespace st321
