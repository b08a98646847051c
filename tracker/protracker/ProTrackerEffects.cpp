// ProTracker 2.3's effects. Two switches, as the tracker has them: the
// commands read when a row starts (9, B, C, D, E, F; every other command
// puts the base period back), and the ones that run on the other ticks of
// the row (0-7, A, E), which a delayed row's repeats run on tick 0 too.
#include <algorithm>

#include "tracker/protracker/ProTrackerReplayer.h"
#include "tracker/protracker/ProTrackerTables.h"

namespace pt23 {

namespace {
int Param(const Channel &ch) { return ch.cmd & 0xFF; }
int Low(const Channel &ch) { return ch.cmd & 0x0F; }
int Command(const Channel &ch) { return (ch.cmd >> 8) & 0x0F; }
}  // namespace

void Replayer::CheckMoreEffects(int c) {
  Channel &ch = s_.channels[size_t(c)];
  switch (Command(ch)) {
    case 0x9: SampleOffset(ch); return;
    case 0xB: PositionJump(ch); return;
    case 0xC: SetVolume(ch); return;
    case 0xD: PatternBreak(ch); return;
    case 0xE: ExtendedEffects(c); return;
    case 0xF: SetSpeed(ch); return;
    default: SetPaulaPeriod(c, ch.period); return;
  }
}

void Replayer::CheckEffects(int c) {
  TickEffects(c);
  // Tremolo sets the output volume itself.
  if (Command(s_.channels[size_t(c)]) != 0x7) SetPaulaVolume(c, s_.channels[size_t(c)].volume);
}

void Replayer::TickEffects(int c) {
  Channel &ch = s_.channels[size_t(c)];
  UpdateFunk(ch);
  if ((ch.cmd & 0xFFF) == 0) return;
  switch (Command(ch)) {
    case 0x0: Arpeggio(c); return;
    case 0x1: PortaUp(c, 0xFF); return;
    case 0x2: PortaDown(c, 0xFF); return;
    case 0x3: TonePortamento(c); return;
    case 0x4: Vibrato(c); return;
    case 0x5: TonePortaNoChange(c); VolumeSlide(ch); return;
    case 0x6: VibratoNoChange(c); VolumeSlide(ch); return;
    case 0xE: ExtendedEffects(c); return;
    default: break;
  }
  SetPaulaPeriod(c, ch.period);
  if (Command(ch) == 0x7)
    Tremolo(c);
  else if (Command(ch) == 0xA)
    VolumeSlide(ch);
}

void Replayer::ExtendedEffects(int c) {
  Channel &ch = s_.channels[size_t(c)];
  const bool firstTick = s_.flow.tick == 0;
  switch ((ch.cmd >> 4) & 0x0F) {
    case 0x0: return;  // the LED filter: the mixer has none to switch
    case 0x1: if (firstTick) PortaUp(c, 0x0F); return;
    case 0x2: if (firstTick) PortaDown(c, 0x0F); return;
    case 0x3: ch.glissFunk = uint8_t((ch.glissFunk & 0xF0) | Low(ch)); return;
    case 0x4: ch.waveControl = uint8_t((ch.waveControl & 0xF0) | Low(ch)); return;
    case 0x5: ch.finetune = uint8_t(Low(ch)); return;
    case 0x6: JumpLoop(ch); return;
    case 0x7: ch.waveControl = uint8_t((Low(ch) << 4) | (ch.waveControl & 0x0F)); return;
    case 0x8: return;  // Karplus-Strong: off, as in the tracker's common setting
    case 0x9: RetrigNote(c); return;
    case 0xA: if (firstTick) ch.volume = std::min(ch.volume + Low(ch), 64); return;
    case 0xB: if (firstTick) ch.volume = std::max(ch.volume - Low(ch), 0); return;
    case 0xC: NoteCut(ch); return;
    case 0xD: NoteDelay(c); return;
    case 0xE: PatternDelay(ch); return;
    case 0xF: FunkIt(ch); return;
    default: return;
  }
}

// ---- pitch ----

void Replayer::Arpeggio(int c) {
  Channel &ch = s_.channels[size_t(c)];
  const int step = s_.flow.tick % 3;
  if (step == 0) {
    SetPaulaPeriod(c, ch.period);
    return;
  }
  const int add = step == 1 ? (ch.cmd >> 4) & 0x0F : Low(ch);
  // Counted from the first table period at or below the channel's; past
  // B-3 the walk runs on into the next finetune's table.
  for (int base = 0; base < kRowStride; base++) {
    if (ch.period >= PeriodAt(ch.finetune, base)) {
      SetPaulaPeriod(c, PeriodAt(ch.finetune, base + add));
      return;
    }
  }
}

// The limits are tested on the low 12 bits only: a slide past 0 wraps and
// is not caught, as in the tracker.
void Replayer::PortaUp(int c, int mask) {
  Channel &ch = s_.channels[size_t(c)];
  ch.period = int16_t(ch.period - (Param(ch) & mask));
  if ((ch.period & 0xFFF) < kMinPeriod) ch.period = int16_t((ch.period & 0xF000) | kMinPeriod);
  SetPaulaPeriod(c, ch.period & 0xFFF);
}

void Replayer::PortaDown(int c, int mask) {
  Channel &ch = s_.channels[size_t(c)];
  ch.period = int16_t(ch.period + (Param(ch) & mask));
  if ((ch.period & 0xFFF) > kMaxPeriod) ch.period = int16_t((ch.period & 0xF000) | kMaxPeriod);
  SetPaulaPeriod(c, ch.period & 0xFFF);
}

void Replayer::TonePortamento(int c) {
  Channel &ch = s_.channels[size_t(c)];
  if (Param(ch) > 0) {
    ch.tonePortSpeed = uint8_t(Param(ch));
    ch.cmd &= 0xFF00;
  }
  TonePortaNoChange(c);
}

void Replayer::TonePortaNoChange(int c) {
  Channel &ch = s_.channels[size_t(c)];
  if (ch.wantedPeriod <= 0) return;
  if (ch.tonePortDown) {
    ch.period = int16_t(ch.period - ch.tonePortSpeed);
    if (ch.period <= ch.wantedPeriod) {
      ch.period = int16_t(ch.wantedPeriod);
      ch.wantedPeriod = 0;  // reached: a later 3xx does not slide back
    }
  } else {
    ch.period = int16_t(ch.period + ch.tonePortSpeed);
    if (ch.period >= ch.wantedPeriod) {
      ch.period = int16_t(ch.wantedPeriod);
      ch.wantedPeriod = 0;
    }
  }
  if ((ch.glissFunk & 0x0F) == 0) {
    SetPaulaPeriod(c, ch.period);
    return;
  }
  // Glissando: the nearest semitone at or below the slide.
  int i = 0;
  while (ch.period < PeriodAt(ch.finetune, i)) {
    if (++i >= kRowStride) {
      i = 35;
      break;
    }
  }
  SetPaulaPeriod(c, PeriodAt(ch.finetune, i));
}

void Replayer::Vibrato(int c) {
  Channel &ch = s_.channels[size_t(c)];
  if (Low(ch)) ch.vibratoCmd = uint8_t((ch.vibratoCmd & 0xF0) | Low(ch));
  if (ch.cmd & 0xF0) ch.vibratoCmd = uint8_t((ch.cmd & 0xF0) | (ch.vibratoCmd & 0x0F));
  VibratoNoChange(c);
}

void Replayer::VibratoNoChange(int c) {
  Channel &ch = s_.channels[size_t(c)];
  const int at = (ch.vibratoPos >> 2) & 0x1F;
  int depth;
  switch (ch.waveControl & 3) {
    case 0: depth = kVibratoSine[at]; break;
    case 1: depth = ch.vibratoPos < 128 ? at << 3 : 255 - (at << 3); break;
    default: depth = 255; break;
  }
  depth = (depth * (ch.vibratoCmd & 0x0F)) >> 7;
  SetPaulaPeriod(c, ch.vibratoPos < 128 ? ch.period + depth : ch.period - depth);
  ch.vibratoPos = uint8_t(ch.vibratoPos + ((ch.vibratoCmd >> 2) & 0x3C));
}

// ---- volume ----

void Replayer::Tremolo(int c) {
  Channel &ch = s_.channels[size_t(c)];
  if (Low(ch)) ch.tremoloCmd = uint8_t((ch.tremoloCmd & 0xF0) | Low(ch));
  if (ch.cmd & 0xF0) ch.tremoloCmd = uint8_t((ch.cmd & 0xF0) | (ch.tremoloCmd & 0x0F));
  const int at = (ch.tremoloPos >> 2) & 0x1F;
  int depth;
  switch ((ch.waveControl >> 4) & 3) {
    case 0: depth = kVibratoSine[at]; break;
    // The ramp's direction is read from the vibrato's position: the
    // tracker's own slip, kept.
    case 1: depth = ch.vibratoPos < 128 ? at << 3 : 255 - (at << 3); break;
    default: depth = 255; break;
  }
  depth = (depth * (ch.tremoloCmd & 0x0F)) >> 6;
  const int volume = ch.tremoloPos < 128 ? std::min(ch.volume + depth, 64) : std::max(ch.volume - depth, 0);
  SetPaulaVolume(c, volume);
  ch.tremoloPos = uint8_t(ch.tremoloPos + ((ch.tremoloCmd >> 2) & 0x3C));
}

void Replayer::VolumeSlide(Channel &ch) {
  const int p = Param(ch);
  if ((p & 0xF0) == 0)
    ch.volume = std::max(ch.volume - (p & 0x0F), 0);
  else
    ch.volume = std::min(ch.volume + (p >> 4), 64);
}

void Replayer::SetVolume(Channel &ch) { ch.volume = std::min(Param(ch), 64); }

// ---- samples ----

void Replayer::SampleOffset(Channel &ch) {
  if (Param(ch) > 0) ch.sampleOffset = uint8_t(Param(ch));
  const uint16_t words = uint16_t(ch.sampleOffset << 7);
  // A signed comparison: past 32K words the offset silences the note.
  if (int16_t(words) < int16_t(ch.length)) {
    ch.length = uint16_t(ch.length - words);
    ch.start += uint32_t(words) << 1;
  } else {
    ch.length = 1;
  }
}

void Replayer::RetrigNote(int c) {
  const Channel &ch = s_.channels[size_t(c)];
  const int every = Low(ch);
  if (every == 0) return;
  if (s_.flow.tick == 0 && (ch.note & 0xFFF) > 0) return;  // the row's note already started it
  if (s_.flow.tick % every == 0) Retrigger(c);
}

void Replayer::NoteCut(Channel &ch) {
  if (s_.flow.tick == Low(ch)) ch.volume = 0;
}

void Replayer::NoteDelay(int c) {
  const Channel &ch = s_.channels[size_t(c)];
  if (s_.flow.tick == Low(ch) && (ch.note & 0xFFF) > 0) Retrigger(c);
}

void Replayer::FunkIt(Channel &ch) {
  if (s_.flow.tick != 0) return;
  ch.glissFunk = uint8_t((Low(ch) << 4) | (ch.glissFunk & 0x0F));
  if (ch.glissFunk & 0xF0) UpdateFunk(ch);
}

// The invert loop negates one byte of the loop each time its counter
// passes 128, for good: the sample data is the song's, so a shared copy is
// made private first.
void Replayer::UpdateFunk(Channel &ch) {
  const int speed = ch.glissFunk >> 4;
  if (speed == 0) return;
  ch.funkOffset = uint8_t(ch.funkOffset + kFunkSpeeds[speed]);
  if (ch.funkOffset < 128) return;
  ch.funkOffset = 0;
  if (ch.loopSample < 0 || !s_.bank) return;
  if (++ch.waveStart >= ch.loopStart + uint32_t(ch.replen) * 2) ch.waveStart = ch.loopStart;
  if (s_.bank.use_count() > 1) s_.bank = std::make_shared<SampleBank>(*s_.bank);
  std::vector<int8_t> &data = s_.bank->data[size_t(ch.loopSample)];
  if (ch.waveStart < data.size()) data[ch.waveStart] = int8_t(-1 - data[ch.waveStart]);
}

// ---- flow ----

void Replayer::PositionJump(Channel &ch) {
  s_.flow.order = Param(ch) - 1;  // B00 gives -1, which the next position makes 0
  s_.flow.breakRow = 0;
  s_.flow.positionJump = true;
}

void Replayer::PatternBreak(Channel &ch) {
  const int row = ((Param(ch) >> 4) * 10) + (Param(ch) & 0x0F);  // decimal digits
  s_.flow.breakRow = row > 63 ? 0 : row;
  s_.flow.positionJump = true;
}

void Replayer::SetSpeed(Channel &ch) {
  Flow &f = s_.flow;
  const int p = Param(ch);
  if (song_.swingSpeeds) {
    const int x = p >> 4, y = p & 0xF;
    f.speed = x ? x : y;
    f.tick = 0;
    const bool swings = x && y && x != y;
    f.swingNext = swings ? y : 0;
    f.swingOther = swings ? x : 0;
  } else if (p == 0) {
    f.stopped = true;
  } else if (p < 32 || song_.vblank) {
    f.speed = p;
    f.tick = 0;
  } else {
    f.pendingBpm = p;
  }
}

void Replayer::JumpLoop(Channel &ch) {
  Flow &f = s_.flow;
  if (f.tick != 0) return;
  if (Low(ch) == 0) {
    ch.loopRow = uint8_t(f.row);
    return;
  }
  if (ch.loopCount == 0)
    ch.loopCount = uint8_t(Low(ch));
  else if (--ch.loopCount == 0)
    return;
  f.breakRow = ch.loopRow;
  f.breakFlag = true;
  // Rows a loop repeats are not yet the song repeating itself.
  if (f.order >= 0 && f.order < kMaxOrders)
    for (int r = ch.loopRow; r <= f.row && r < kRows; r++) f.visited.reset(size_t(f.order * kRows + r));
}

void Replayer::PatternDelay(Channel &ch) {
  if (s_.flow.tick == 0 && s_.flow.patternDelayLeft == 0) s_.flow.patternDelay = Low(ch) + 1;
}

}  // namespace pt23
