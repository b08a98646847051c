// Scream Tracker 3.21's commands. Two switches, as the tracker has them:
// what a command does on a row's tick 0 (and on each repeat of a delayed
// row), and what it does on the row's other ticks. Every command reads a
// zero parameter from the channel's one shared memory (the last non-zero
// parameter of any command), except H, U, K (their own), G, L (theirs), A,
// B, C, T and V (none) and O (its own, at the note).
#include <algorithm>

#include "tracker/screamtracker/ScreamTrackerReplayer.h"
#include "tracker/screamtracker/ScreamTrackerTables.h"

namespace st321 {

namespace {

constexpr int Letter(char c) { return c - 'A' + 1; }

void UseMemory(Channel &ch) {
  if (ch.info == 0) ch.info = ch.lastInfo;
}

int Clamp63(int v) { return std::min(std::max(v, 0), 63); }

// A point of the vibrato and tremolo waves (0 sine, 1 ramp, 2 square, 3
// random, which reads the sine at a randomly moved position).
int16_t Wave(int type, int index) {
  switch (type & 3) {
    case 1: return Ramp(index);
    case 2: return Square(index);
    default: return kSine[index];
  }
}

// The wave position as a waveform reads it: types 4-7 keep it across
// notes and commands, 0-3 start over once it was marked for reset.
int WavePosition(int type, int position) {
  if (type & 4) return position & 0x7F;
  return (position & 0x80) ? 0 : position;
}

}  // namespace

void Replayer::RowEffect(Channel &ch, int c) {
  switch (ch.command) {
    case Letter('A'): SetSpeed(ch); return;
    case Letter('B'): PositionJump(ch); return;
    case Letter('C'): PatternBreak(ch); return;
    case Letter('D'): VolumeSlide(ch); return;  // the fine forms, and D0F / DF0
    case Letter('E'): SlideDown(ch); return;    // fine forms
    case Letter('F'): SlideUp(ch); return;
    case Letter('I'): Tremor(ch); return;
    case Letter('J'): Arpeggio(ch); return;
    case Letter('Q'): Retrigger(ch, c); return;
    case Letter('S'): SpecialRow(ch); return;
    case Letter('T'): SetTempo(ch); return;
    default: return;  // G, H, K, L, O, R, U, V act on other ticks (O at the note); the rest do nothing
  }
}

void Replayer::TickEffect(Channel &ch, int c) {
  const int vibratoShift = song_.oldVibrato ? 4 : 5;
  switch (ch.command) {
    case Letter('D'): VolumeSlide(ch); return;
    case Letter('E'): SlideDown(ch); return;
    case Letter('F'): SlideUp(ch); return;
    case Letter('G'): TonePortamento(ch, false); return;
    case Letter('H'): Vibrato(ch, false, vibratoShift); return;
    case Letter('I'): Tremor(ch); return;
    case Letter('J'): Arpeggio(ch); return;
    case Letter('K'): VolumeSlide(ch); Vibrato(ch, true, vibratoShift); return;
    case Letter('L'): VolumeSlide(ch); TonePortamento(ch, true); return;
    case Letter('Q'): Retrigger(ch, c); return;
    case Letter('R'): Tremolo(ch); return;
    case Letter('S'): SpecialTick(ch, c); return;
    case Letter('U'): Vibrato(ch, false, vibratoShift + 2); return;
    case Letter('V'): GlobalVolume(ch); return;
    default: return;
  }
}

void Replayer::SpecialRow(Channel &ch) {
  UseMemory(ch);
  const uint8_t x = ch.info & 0x0F;
  switch (ch.info >> 4) {
    case 0x1: ch.glissando = x; return;
    case 0x2: ch.c2spd = kFinetuneRates[x]; return;  // the playing note keeps its period
    case 0x3: ch.waveforms = uint8_t((ch.waveforms & 0xF0) | ((x << 1) & 0x0F)); return;
    case 0x4: ch.waveforms = uint8_t(((x << 5) & 0xF0) | (ch.waveforms & 0x0F)); return;
    case 0x8: ch.pan = uint8_t(0xF0 | x); return;
    case 0xB: PatternLoop(ch); return;
    case 0xC: ch.cutCount = x; return;
    case 0xD: ch.delayCount = x; return;
    case 0xE:
      if (s_.flow.rowDelay == 0) s_.flow.rowDelay = x;
      return;
    default: return;  // S0 (a filter ST3.21 cannot switch on), SA (the Sound Blaster's stereo swap), S5-S7, S9, SF
  }
}

void Replayer::SpecialTick(Channel &ch, int c) {
  UseMemory(ch);
  switch (ch.info >> 4) {
    case 0xC:
      // The voice stands still at rate 0: a later slide brings it back.
      if (ch.cutCount > 0 && --ch.cutCount == 0) {
        ch.hz = 0;
        ch.outPeriod = 0;
      }
      return;
    case 0xD:
      if (ch.delayCount > 0 && --ch.delayCount == 0) NewNote(c, true);
      return;
    default: return;
  }
}

// ---- flow ----

void Replayer::SetSpeed(Channel &ch) {
  if (ch.info > 0) s_.flow.speed = ch.info;
}

void Replayer::SetTempo(Channel &ch) {
  if (s_.flow.tick == 0 && ch.info >= kMinTempo) s_.flow.tempo = ch.info;
}

void Replayer::PositionJump(Channel &ch) {
  Flow &f = s_.flow;
  if (ch.info == 0xFF) {
    f.breakKind = 255;
  } else {
    f.breakKind = 1;
    f.jumpOrder = ch.info;
  }
}

// Cxy is decimal; a digit above 9 makes it nothing. Rows past the pattern
// start it from its first.
void Replayer::PatternBreak(Channel &ch) {
  const int hi = ch.info >> 4, lo = ch.info & 0x0F;
  if (hi > 9 || lo > 9) return;
  const int row = hi * 10 + lo;
  s_.flow.breakRow = row < kRows ? row : 0;
  s_.flow.breakKind = 1;
}

// One loop for the whole song, its count kept across patterns. Rows played
// again inside it are not the song repeating itself.
void Replayer::PatternLoop(Channel &ch) {
  Flow &f = s_.flow;
  const int x = ch.info & 0x0F;
  if (x == 0) {
    f.loopStart = f.row;
    return;
  }
  if (f.loopCount == 0) {
    f.loopCount = x + 1;
    if (f.loopStart == -1) f.loopStart = 0;
  }
  if (f.loopCount > 1) {
    f.loopCount--;
    f.jumpRow = f.loopStart;
    const int order = f.orderCursor - 1;
    if (order >= 0 && order < kOrderSlots && f.loopJumps[order] < kLoopJumps) {
      f.loopJumps[order]++;
      for (int r = std::max(f.loopStart, 0); r <= f.row && r < kRows; r++) f.visited.reset(size_t(order * kRows + r));
    }
  } else {
    f.loopCount = 0;
    f.loopStart = f.row + 1;
  }
}

// ---- volume ----

// DxF / DFy act on tick 0 only, D0F / DF0 on every tick; the plain forms
// on the other ticks, and on tick 0 too with fast slides.
void Replayer::VolumeSlide(Channel &ch) {
  UseMemory(ch);
  const int hi = ch.info >> 4, lo = ch.info & 0x0F;
  const bool tick0 = s_.flow.tick == 0;
  int v = ch.currentVolume;
  if (lo == 0x0F) {
    if (hi == 0)
      v -= lo;
    else if (tick0)
      v += hi;
  } else if (hi == 0x0F) {
    if (lo == 0)
      v += hi;
    else if (tick0)
      v -= lo;
  } else if (song_.fastSlides || !tick0) {
    v = lo == 0 ? v + hi : v - lo;
  } else {
    return;
  }
  ch.currentVolume = Clamp63(v);
  SetVolume(ch);
}

// Off for y + 1 ticks, then on for x + 1, counting on across I rows.
void Replayer::Tremor(Channel &ch) {
  UseMemory(ch);
  if (ch.tremorCount > 0) {
    ch.tremorCount--;
    return;
  }
  ch.tremorOn = !ch.tremorOn;
  ch.currentVolume = ch.tremorOn ? ch.volume0 : 0;
  SetVolume(ch);
  ch.tremorCount = ch.tremorOn ? ch.info >> 4 : ch.info & 0x0F;
}

void Replayer::Retrigger(Channel &ch, int c) {
  UseMemory(ch);
  const int every = ch.info & 0x0F;
  if (every == 0 || every > ch.retrigCount) {
    ch.retrigCount++;
    return;
  }
  ch.retrigCount = 0;
  StartVoice(ch, c, 0);
  const int x = ch.info >> 4;
  if (kRetrigScale[x] == 0)
    ch.currentVolume += kRetrigAdd[x];
  else
    ch.currentVolume = (ch.currentVolume * kRetrigScale[x]) >> 4;
  ch.currentVolume = Clamp63(ch.currentVolume);
  SetVolume(ch);
  ch.retrigCount++;
}

// Half ProTracker's depth, on the volume the row started from.
void Replayer::Tremolo(Channel &ch) {
  UseMemory(ch);
  if ((ch.info & 0xF0) == 0) ch.info = uint8_t((ch.lastInfo & 0xF0) | (ch.info & 0x0F));
  ch.lastInfo = ch.info;
  if (ch.volume0 <= 0) return;
  const int type = ch.waveforms >> 5;
  int position = WavePosition(type, ch.vibratoPos);
  const int16_t point = Wave(type, position >> 1);
  if ((type & 3) == 3) position += s_.flow.random & 0x1E;
  ch.currentVolume = Clamp63(ch.volume0 + int8_t((point * (ch.info & 0x0F)) >> 7));
  SetVolume(ch);
  ch.vibratoPos = int16_t((position + ((ch.info & 0xF0) >> 3)) & 126);
}

// Set on ticks after the first only, so never at speed 1; the channels
// take it as their volumes are next set.
void Replayer::GlobalVolume(Channel &ch) {
  if (ch.info > 64) return;
  s_.flow.globalVolume = ch.info;
  s_.flow.volumeScale = ch.info * 4;
}

// ---- pitch ----

// Ticks after the first: 4 units per step; tick 0: EFx by x x 4, EEx by x.
// Nothing before the channel's first note.
void Replayer::SlideDown(Channel &ch) {
  if (ch.basePeriod == 0) return;
  UseMemory(ch);
  int p = ch.period;
  if (s_.flow.tick > 0) {
    if (ch.info >= 0xE0) return;
    p += ch.info << 2;
  } else {
    if (ch.info <= 0xE0) return;
    p += ch.info <= 0xF0 ? (ch.info & 0x0F) : (ch.info & 0x0F) << 2;
  }
  ch.period = int16_t(uint16_t(p) > 32767 ? 32767 : p);
  ch.basePeriod = ch.period;
  SetPeriod(ch);
}

void Replayer::SlideUp(Channel &ch) {
  if (ch.basePeriod == 0) return;
  UseMemory(ch);
  int p = ch.period;
  if (s_.flow.tick > 0) {
    if (ch.info >= 0xE0) return;
    p -= ch.info << 2;
  } else {
    if (ch.info <= 0xE0) return;
    p -= ch.info <= 0xF0 ? (ch.info & 0x0F) : (ch.info & 0x0F) << 2;
  }
  ch.period = int16_t(std::max(int(int16_t(p)), 0));
  ch.basePeriod = ch.period;
  SetPeriod(ch);
}

void Replayer::TonePortamento(Channel &ch, bool fromL) {
  uint8_t speed;
  if (fromL) {
    speed = ch.lastPorta;
  } else {
    if (ch.basePeriod == 0) {
      if (ch.target == 0) return;
      ch.basePeriod = ch.period = ch.target;
    }
    if (ch.info == 0)
      ch.info = ch.lastPorta;
    else
      ch.lastPorta = ch.info;
    speed = ch.info;
  }
  if (ch.basePeriod == ch.target) return;
  if (ch.basePeriod < ch.target) {
    ch.basePeriod = int16_t(ch.basePeriod + (speed << 2));
    if (uint16_t(ch.basePeriod) > uint16_t(ch.target)) ch.basePeriod = ch.target;
  } else {
    ch.basePeriod = int16_t(ch.basePeriod - (speed << 2));
    if (ch.basePeriod < ch.target) ch.basePeriod = ch.target;
  }
  ch.period = ch.glissando ? RoundedPeriod(ch, ch.basePeriod) : ch.basePeriod;
  SetPeriod(ch);
}

// H (shift 5, 4 with the ST2 vibrato flag), U (two more) and K's part.
void Replayer::Vibrato(Channel &ch, bool fromK, int shift) {
  uint8_t param;
  if (fromK) {
    param = ch.lastVibrato;
  } else {
    if (ch.info == 0) ch.info = ch.lastVibrato;
    if ((ch.info & 0xF0) == 0) ch.info = uint8_t((ch.lastVibrato & 0xF0) | (ch.info & 0x0F));
    param = ch.lastVibrato = ch.info;
  }
  if (ch.basePeriod == 0) return;
  const int type = (ch.waveforms & 0x0E) >> 1;
  int position = WavePosition(type, ch.vibratoPos);
  const int16_t point = Wave(type, position >> 1);
  if ((type & 3) == 3) position += s_.flow.random & 0x1E;
  ch.period = int16_t(ch.basePeriod + (int16_t(point * (param & 0x0F)) >> shift));
  SetPeriod(ch);
  ch.vibratoPos = int16_t((position + ((param >> 4) << 1)) & 126);
}

// Every tick, tick 0 too: the last note, then x, then y semitones up, the
// octave carried.
void Replayer::Arpeggio(Channel &ch) {
  UseMemory(ch);
  const int step = s_.flow.tick % 3;
  const int add = step == 1 ? ch.info >> 4 : step == 2 ? ch.info & 0x0F : 0;
  uint8_t octave = ch.lastNote & 0xF0;
  int note = (ch.lastNote & 0x0F) + add;
  while (note >= 12) {
    note -= 12;
    octave = uint8_t(octave + 16);
  }
  ch.period = ScaledPeriod(ch, NotePeriod(uint8_t(octave | note)));
  SetPeriod(ch);
}

}  // namespace st321
