// FastTracker 2's effects. The row's first tick runs the volume column's
// settings and the effects that act once (TickZeroEffects); every other
// tick, and the first tick of a delayed row's repeats, runs the volume
// column's slides and the effects that move (TickEffects). Each effect
// keeps its own memory: 1xx, 2xx, E1x, E2x, X1x, X2x, Axy, EAx, EBx, Hxy, Pxy,
// Rxy and Txy remember separately.
#include <algorithm>

#include "tracker/fasttracker/FastTrackerReplayer.h"
#include "tracker/fasttracker/FastTrackerTables.h"

namespace ft2 {

namespace {

enum Effect : uint8_t {
  kArpeggio = 0x0, kPortaUp = 0x1, kPortaDown = 0x2, kTonePorta = 0x3, kVibrato = 0x4,
  kTonePortaSlide = 0x5, kVibratoSlide = 0x6, kTremolo = 0x7, kPan = 0x8, kOffset = 0x9,
  kVolumeSlide = 0xA, kJump = 0xB, kVolume = 0xC, kBreak = 0xD, kExtended = 0xE, kSpeed = 0xF,
  kGlobalVolume = 16, kGlobalSlide = 17, kKeyOff = 20, kEnvelopePosition = 21, kPanSlide = 25,
  kMultiRetrig = 27, kTremor = 29, kExtraFine = 33,
};

int SlideDown(int value, int by) { return value >= by ? value - by : 0; }
int SlideUp(int value, int by, int top) { return value <= top - by ? value + by : top; }

// The one-sided step of a waveform at `pos`: sine, ramp (whose direction
// follows `rampPos`), or square.
int Wave(uint8_t control, uint8_t pos, uint8_t rampPos) {
  const int step = (pos / 4) & 0x1F;
  switch (control & 3) {
    case 0: return kVibratoSine[step];
    case 1: return rampPos >= 128 ? (step * 8) ^ 0xFF : step * 8;
    default: return 255;
  }
}

}  // namespace

int Replayer::RelocatedPeriod(const Channel &ch, int period, int semitones) const {
  // The nearest semitone at or below the period, found by halving the
  // range of notes the way the tracker does (its comparison points lie half
  // a semitone below each note), then `semitones` above it.
  const int fine = ((ch.finetune >> 3) + 16);
  int lo = 0, hi = 96;
  for (int i = 0; i < 8; i++) {
    const int mid = (lo + hi) / 2;
    if (period >= Period(std::min(std::max(mid * 16 + fine - 8, 0), kPeriodSteps - 1)))
      hi = mid;
    else
      lo = mid;
  }
  int index = (lo + semitones) * 16 + fine;
  // The tracker's clamp, short of the table's end (ft2-clone,
  // period2NotePeriod: ">= (8*12*16+15)-1" gives "(8*12*16+16)-1").
  if (index >= 1550) index = 1551;
  return Period(index);
}

void Replayer::Arpeggio(Channel &ch) {
  // The tracker reads its arpeggio table with the down-counting tick, so a
  // row plays note, y, x from its second tick; past 16 ticks it reads
  // beyond the table.
  const int timer = s_.flow.timer;
  const int phase = timer < 16 ? timer % 3 : timer == 16 ? 0 : 2;
  if (phase == 0)
    ch.outPeriod = ch.realPeriod;
  else
    ch.outPeriod = RelocatedPeriod(ch, ch.realPeriod, phase == 1 ? ch.param >> 4 : ch.param & 0x0F);
}

void Replayer::TonePorta(Channel &ch) {
  if (ch.portaDirection == 0) return;
  if (ch.portaDirection == 2) {
    ch.realPeriod -= ch.portaSpeed;
    if (ch.realPeriod <= ch.wantPeriod) {
      ch.portaDirection = 1;
      ch.realPeriod = ch.wantPeriod;
    }
  } else {
    ch.realPeriod += ch.portaSpeed;
    if (ch.realPeriod >= ch.wantPeriod) {
      ch.portaDirection = 1;
      ch.realPeriod = ch.wantPeriod;
    }
  }
  ch.outPeriod = ch.glissando ? RelocatedPeriod(ch, ch.realPeriod, 0) : ch.realPeriod;
}

void Replayer::VolumeSlide(Channel &ch) {
  const uint8_t speed = ch.param ? ch.param : ch.volumeSlide;
  ch.volumeSlide = speed;
  ch.realVolume = speed & 0xF0 ? SlideUp(ch.realVolume, speed >> 4, 64) : SlideDown(ch.realVolume, speed);
  ch.outVolume = ch.realVolume;
}

void Replayer::VibratoNoChange(Channel &ch) {
  const int depth = (Wave(ch.waveControl, ch.vibratoPos, ch.vibratoPos) * ch.vibratoDepth) / 32;
  ch.outPeriod = ch.vibratoPos >= 128 ? ch.realPeriod - depth : ch.realPeriod + depth;
  ch.vibratoPos = uint8_t(ch.vibratoPos + ch.vibratoSpeed);
}

void Replayer::Vibrato(Channel &ch) {
  if (ch.param & 0x0F) ch.vibratoDepth = ch.param & 0x0F;
  if (ch.param & 0xF0) ch.vibratoSpeed = uint8_t((ch.param >> 4) * 4);
  VibratoNoChange(ch);
}

void Replayer::Tremolo(Channel &ch) {
  if (ch.param & 0x0F) ch.tremoloDepth = ch.param & 0x0F;
  if (ch.param & 0xF0) ch.tremoloSpeed = uint8_t((ch.param >> 4) * 4);
  // The ramp's direction follows the vibrato's position: the tracker's own.
  const int depth = (Wave(uint8_t(ch.waveControl >> 4), ch.tremoloPos, ch.vibratoPos) * ch.tremoloDepth) / 64;
  ch.outVolume = ch.tremoloPos >= 128 ? std::max(ch.realVolume - depth, 0) : std::min(ch.realVolume + depth, 64);
  ch.tremoloPos = uint8_t(ch.tremoloPos + ch.tremoloSpeed);
}

void Replayer::Tremor(Channel &ch) {
  const uint8_t param = ch.param ? ch.param : ch.tremor;
  ch.tremor = param;
  uint8_t on = ch.tremorPos & 0x80;
  uint8_t count = uint8_t((ch.tremorPos & 0x7F) - 1);
  if (count & 0x80) {
    on ^= 0x80;
    count = on ? param >> 4 : param & 0x0F;
  }
  ch.tremorPos = uint8_t(count | on);
  ch.outVolume = on ? ch.realVolume : 0;
  ch.status |= kQuickVolume;
}

void Replayer::MultiRetrig(Channel &ch) {
  if (++ch.retrigCount < ch.retrigSpeed) return;
  ch.retrigCount = 0;
  int v = ch.realVolume;
  switch (ch.retrigVolume) {
    case 0x1: v -= 1; break;
    case 0x2: v -= 2; break;
    case 0x3: v -= 4; break;
    case 0x4: v -= 8; break;
    case 0x5: v -= 16; break;
    case 0x6: v = (v >> 1) + (v >> 3) + (v >> 4); break;
    case 0x7: v >>= 1; break;
    case 0x9: v += 1; break;
    case 0xA: v += 2; break;
    case 0xB: v += 4; break;
    case 0xC: v += 8; break;
    case 0xD: v += 16; break;
    case 0xE: v = (v >> 1) + v; break;
    case 0xF: v += v; break;
    default: break;
  }
  ch.realVolume = ch.outVolume = std::min(std::max(v, 0), 64);
  // A volume or a pan in the volume column is set again with each retrigger.
  if (ch.volumeColumn >= 0x10 && ch.volumeColumn <= 0x50)
    ch.realVolume = ch.outVolume = ch.volumeColumn - 0x10;
  else if (ch.volumeColumn >= 0xC0 && ch.volumeColumn <= 0xCF)
    ch.outPan = (ch.volumeColumn & 0x0F) << 4;
  StartNote(ch, 0, 0, 0);
}

void Replayer::GlobalVolumeSlide(Channel &ch) {
  const uint8_t speed = ch.param ? ch.param : ch.globalSlide;
  ch.globalSlide = speed;
  int &g = s_.flow.globalVolume;
  g = speed & 0xF0 ? SlideUp(g, speed >> 4, 64) : SlideDown(g, speed);
}

void Replayer::PanSlide(Channel &ch) {
  const uint8_t speed = ch.param ? ch.param : ch.panSlide;
  ch.panSlide = speed;
  ch.outPan = speed & 0xF0 ? SlideUp(ch.outPan, speed >> 4, 255) : SlideDown(ch.outPan, speed);
}

void Replayer::PatternLoop(Channel &ch) {
  Flow &f = s_.flow;
  if ((ch.param & 0x0F) == 0) {
    ch.loopRow = uint8_t(f.row);
    return;
  }
  if (ch.loopCount == 0)
    ch.loopCount = ch.param & 0x0F;
  else if (--ch.loopCount == 0)
    return;
  // The loop's target shares the break row with Dxx.
  f.breakRow = ch.loopRow;
  f.breakFlag = true;
  // Rows played again inside a loop are not the song repeating.
  for (int r = ch.loopRow; r <= f.row && r < kMaxRows; r++) f.visited.reset(size_t(f.order) * kMaxRows + size_t(r));
}

void Replayer::VolumeColumnTickZero(Channel &ch, uint8_t &retrigLevel) {
  const uint8_t v = ch.volumeColumn;
  retrigLevel = v;
  if (v >= 0x10 && v <= 0x50) {
    retrigLevel = uint8_t(v - 0x10);
    ch.realVolume = ch.outVolume = v - 0x10;
    ch.status |= kQuickVolume;
    return;
  }
  switch (v >> 4) {
    case 0x8:  // fine volume down
      retrigLevel = v & 0x0F;
      ch.realVolume = ch.outVolume = SlideDown(ch.realVolume, v & 0x0F);
      break;
    case 0x9:  // fine volume up
      retrigLevel = v & 0x0F;
      ch.realVolume = ch.outVolume = SlideUp(ch.realVolume, v & 0x0F, 64);
      break;
    case 0xA:  // vibrato speed
      retrigLevel = uint8_t((v & 0x0F) << 2);
      ch.vibratoSpeed = retrigLevel;
      break;
    case 0xC:  // pan
      retrigLevel = uint8_t(v << 4);
      ch.outPan = retrigLevel;
      break;
    default: break;
  }
}

void Replayer::VolumeColumnTicks(Channel &ch) {
  const uint8_t v = ch.volumeColumn, x = v & 0x0F;
  switch (v >> 4) {
    case 0x6: ch.realVolume = ch.outVolume = SlideDown(ch.realVolume, x); break;
    case 0x7: ch.realVolume = ch.outVolume = SlideUp(ch.realVolume, x, 64); break;
    case 0xB:  // vibrato, with its depth
      if (x) ch.vibratoDepth = x;
      VibratoNoChange(ch);
      break;
    case 0xD: ch.outPan = x == 0 ? 0 : SlideDown(ch.outPan, x); break;  // a zero slides all the way left
    case 0xE: ch.outPan = SlideUp(ch.outPan, x, 255); break;
    case 0xF: TonePorta(ch); break;
    default: break;
  }
}

void Replayer::TickZeroEffects(Channel &ch) {
  uint8_t retrigLevel = 0;
  VolumeColumnTickZero(ch, retrigLevel);
  if (ch.effect == 0 && ch.param == 0) return;
  const uint8_t x = ch.param & 0x0F;
  switch (ch.effect) {
    case kVolume:
      ch.realVolume = ch.outVolume = std::min<int>(ch.param, 64);
      ch.status |= kQuickVolume;
      break;
    case kPan: ch.outPan = ch.param; break;
    case kMultiRetrig:
      ch.retrigSpeed = x ? x : ch.retrigSpeed;
      ch.retrigVolume = (ch.param >> 4) ? ch.param >> 4 : ch.retrigVolume;
      if (retrigLevel == 0) MultiRetrig(ch);
      break;
    case kExtraFine:
      if ((ch.param & 0xF0) == 0x10) {
        ch.extraFineUp = x ? x : ch.extraFineUp;
        ch.realPeriod = ch.outPeriod = std::max(ch.realPeriod - ch.extraFineUp, 1);
      } else if ((ch.param & 0xF0) == 0x20) {
        ch.extraFineDown = x ? x : ch.extraFineDown;
        ch.realPeriod = ch.outPeriod = std::min(ch.realPeriod + ch.extraFineDown, kMaxPeriod);
      }
      break;
    default: TickZeroMoreEffects(ch); break;
  }
}

void Replayer::TickZeroMoreEffects(Channel &ch) {
  Flow &f = s_.flow;
  switch (ch.effect) {
    case kJump:
      // The order is set at once; the row's end moves on from it.
      if (ch.param == 0 || ch.param > x_.songLength)
        f.jumpOverflow = true;
      else
        f.order = ch.param - 1;
      f.breakRow = 0;
      f.jumpFlag = true;
      break;
    case kBreak: {
      f.jumpFlag = true;
      const int row = (ch.param >> 4) * 10 + (ch.param & 0x0F);
      f.breakRow = row <= 63 ? row : 0;
      break;
    }
    case kExtended: ExtendedTickZero(ch); break;
    case kSpeed:
      // F00 is passed over: the tracker itself would hold the row for good
      // at speed 0, and both libxmp and libopenmpt play on at the speed
      // before it.
      if (ch.param >= 32)
        f.bpm = ch.param;
      else if (ch.param > 0)
        f.speed = f.timer = ch.param;
      break;
    case kGlobalVolume: f.globalVolume = std::min<int>(ch.param, 64); break;
    case kEnvelopePosition: SetEnvelopePosition(ch); break;
    default: break;
  }
}

void Replayer::ExtendedTickZero(Channel &ch) {
  Flow &f = s_.flow;
  const uint8_t x = ch.param & 0x0F;
  switch (ch.param >> 4) {
    case 0x1:
      ch.finePortaUp = x ? x : ch.finePortaUp;
      ch.realPeriod = ch.outPeriod = std::max(ch.realPeriod - ch.finePortaUp * 4, 1);
      break;
    case 0x2:
      ch.finePortaDown = x ? x : ch.finePortaDown;
      ch.realPeriod = ch.outPeriod = std::min(ch.realPeriod + ch.finePortaDown * 4, kMaxPeriod);
      break;
    case 0x3: ch.glissando = x; break;
    case 0x4: ch.waveControl = uint8_t((ch.waveControl & 0xF0) | x); break;
    case 0x6: PatternLoop(ch); break;
    case 0x7: ch.waveControl = uint8_t((x << 4) | (ch.waveControl & 0x0F)); break;
    case 0xA:
      ch.fineVolumeUp = x ? x : ch.fineVolumeUp;
      ch.realVolume = ch.outVolume = SlideUp(ch.realVolume, ch.fineVolumeUp, 64);
      break;
    case 0xB:
      ch.fineVolumeDown = x ? x : ch.fineVolumeDown;
      ch.realVolume = ch.outVolume = SlideDown(ch.realVolume, ch.fineVolumeDown);
      break;
    case 0xC:
      if (x == 0) {
        ch.realVolume = ch.outVolume = 0;
        ch.status |= kQuickVolume;
      }
      break;
    case 0xE:
      // Each channel's EEx overwrites the one before: the rightmost wins.
      if (f.delayLeft == 0) f.delay = x + 1;
      break;
    default: break;  // E5x is read where the note starts; E9x, EDx act on later ticks
  }
}

void Replayer::ExtendedTicks(Channel &ch) {
  const uint8_t x = ch.param & 0x0F;
  const int tick = TickInRow() & 0xFF;
  switch (ch.param >> 4) {
    case 0x9:
      if (x && TickInRow() % x == 0) {
        StartNote(ch, 0, 0, 0);
        RetrigInstrument(ch);
      }
      break;
    case 0xC:
      if (tick == x) {
        ch.realVolume = ch.outVolume = 0;
        ch.status |= kQuickVolume;
      }
      break;
    case 0xD:
      if (tick == x) {
        StartNote(ch, ch.note, 0, 0);
        if (ch.instrumentCell) RetrigVolume(ch);
        RetrigInstrument(ch);
        if (ch.volumeColumn >= 0x10 && ch.volumeColumn <= 0x50)
          ch.realVolume = ch.outVolume = ch.volumeColumn - 0x10;
        else if (ch.volumeColumn >= 0xC0 && ch.volumeColumn <= 0xCF)
          ch.outPan = (ch.volumeColumn & 0x0F) << 4;
      }
      break;
    default: break;
  }
}

void Replayer::TickEffects(Channel &ch) {
  VolumeColumnTicks(ch);
  if ((ch.effect == 0 && ch.param == 0) || ch.effect >= 36) return;
  switch (ch.effect) {
    case kArpeggio: Arpeggio(ch); break;
    case kPortaUp:
      ch.portaUpSpeed = ch.param ? ch.param : ch.portaUpSpeed;
      ch.realPeriod = ch.outPeriod = std::max(ch.realPeriod - ch.portaUpSpeed * 4, 1);
      break;
    case kPortaDown:
      ch.portaDownSpeed = ch.param ? ch.param : ch.portaDownSpeed;
      ch.realPeriod = ch.outPeriod = std::min(ch.realPeriod + ch.portaDownSpeed * 4, kMaxPeriod);
      break;
    case kTonePorta: TonePorta(ch); break;
    case kVibrato: Vibrato(ch); break;
    case kTonePortaSlide:
      TonePorta(ch);
      VolumeSlide(ch);
      break;
    case kVibratoSlide:
      VibratoNoChange(ch);
      VolumeSlide(ch);
      break;
    case kTremolo: Tremolo(ch); break;
    case kVolumeSlide: VolumeSlide(ch); break;
    case kExtended: ExtendedTicks(ch); break;
    case kGlobalSlide: GlobalVolumeSlide(ch); break;
    case kKeyOff:
      if ((TickInRow() & 31) == (ch.param & 0x0F)) KeyOff(ch);
      break;
    case kPanSlide: PanSlide(ch); break;
    case kMultiRetrig: MultiRetrig(ch); break;
    case kTremor: Tremor(ch); break;
    default: break;
  }
}

}  // namespace ft2
