// Effects on the ticks after the first of a row.
#include "engine/QAV.h"

void ModulePlayer::TickEffect() {
  ChannelState &ch = Current();
  effectX = ch.data >> 4;
  effectY = ch.data & 0x0F;

  switch (ch.effect) {
    case kArpeggio: Arpeggio(); break;
    case kPortaUp: SlidePeriod(-4 * ch.data); break;
    case kPortaDown: SlidePeriod(4 * ch.data); break;
    case kTonePorta: DoPorta(); break;
    case kVibrato: DoVibrato(); break;
    case kTonePortaVolSlide: DoPorta(); DoVolSlide(); break;
    case kVibratoVolSlide: DoVibrato(); DoVolSlide(); break;
    case kVolSlide: DoVolSlide(); break;
    case kExtended: NoteDelay(); break;
    case kS3MVolSlide: DoS3MVolSlide(); break;
    case kS3MPortaDown: DoS3MPortaDown(); break;
    case kS3MPortaUp: DoS3MPortaUp(); break;
    case kS3MRetrig: Retrigger(); break;
    default: break;
  }
}

void ModulePlayer::RecomputeFrequency(ChannelState &ch) {
  if (const _QAVSample *s = SampleOf(ch)) ch.frequency = PeriodToFrequency(ch.period, s->c4Speed);
}

// Ticks 1, 2, 0 (mod 3) play note + x, note + y, and keep what was playing.
void ModulePlayer::Arpeggio() {
  ChannelState &ch = Current();
  if (ch.data == 0) return;
  unsigned offset;
  switch (tick % 3) {
    case 1: offset = effectX; break;
    case 2: offset = effectY; break;
    default: return;
  }
  if (const _QAVSample *s = SampleOf(ch))
    ch.frequency = PeriodToFrequency(PeriodAt(ch.noteIndex + offset), s->c4Speed);
}

// Portamento up and down, in this engine's period units (four Amiga periods).
void ModulePlayer::SlidePeriod(int delta) {
  ChannelState &ch = Current();
  ch.period = uint16_t(ch.period + delta);
  RecomputeFrequency(ch);
}

void ModulePlayer::NoteDelay() {
  ChannelState &ch = Current();
  if (effectX != 0xD || tick != effectY) return;
  ch.period = ch.delayPeriod;
  RecomputeFrequency(ch);
}

void ModulePlayer::Retrigger() {
  DoS3MRetrig();
  // A count of 0 never restarts the sample.
  if (effectY != 0 && tick % effectY == 0) Current().position = 0;
}
