// The continuous effects shared by the row and tick effects.
#include "engine/QAV.h"

const uint8_t SineTable[32] = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24,
};

void ModulePlayer::DoPorta() {
  ChannelState &ch = Current();
  const int step = ch.portaSpeed * 4;
  if (ch.period < ch.portaTarget) {
    int raised = ch.period + step;
    ch.period = uint16_t(raised > ch.portaTarget ? ch.portaTarget : raised);
  } else if (ch.period > ch.portaTarget) {
    int lowered = ch.period - step;
    ch.period = uint16_t(lowered < ch.portaTarget ? ch.portaTarget : lowered);
  }
  RecomputeFrequency(ch);
}

// The positive half of the wave lowers the pitch, the negative half raises it.
void ModulePlayer::DoVibrato() {
  ChannelState &ch = Current();
  const int offset = ((SineTable[ch.vibratoPos & 31] * ch.vibratoDepth) >> 7) * 4;
  if (const _QAVSample *s = SampleOf(ch)) {
    const int64_t scaled = ScaledPeriod(ch.period, s->c4Speed);
    if (s->c4Speed != 0)
      ch.frequency = ScaledPeriodToFrequency(ch.vibratoPos < 0 ? scaled - offset : scaled + offset);
    else
      ch.frequency = 0;
  }
  int next = ch.vibratoPos + ch.vibratoSpeed;
  if (next > 31) next -= 64;
  ch.vibratoPos = int8_t(next);
}

// Protracker volume slide: down by y first, then up by x.
void ModulePlayer::DoVolSlide() {
  ChannelState &ch = Current();
  if (effectY != 0) ch.volume = SlideDown(ch.volume, effectY);
  if (effectX != 0) ch.volume = SlideUp(ch.volume, effectX);
}

void ModulePlayer::DoS3MVolSlide() {
  ChannelState &ch = Current();
  if (ch.data != 0) ch.volSlideMemory = ch.data;
  const int hi = ch.volSlideMemory >> 4;
  const int lo = ch.volSlideMemory & 0x0F;
  if (tick == 0) {
    // Only the fine forms act on the first tick.
    if (lo == 0xF)
      ch.volume = SlideUp(ch.volume, hi);
    else if (hi == 0xF)
      ch.volume = SlideDown(ch.volume, lo);
    return;
  }
  if (hi == 0) ch.volume = SlideDown(ch.volume, lo);
  if (lo == 0) ch.volume = SlideUp(ch.volume, hi);
}

namespace {
// The S3M portamento amount for this tick, or -1 for no slide. The first
// tick takes the fine (Fx) and extra fine (Ex) forms from the memory; later
// ticks slide by the current parameter unless it is a fine form.
int S3MPortaAmount(uint32_t tick, uint8_t memory, uint8_t data) {
  if (tick == 0) {
    switch (memory >> 4) {
      case 0xF: return (memory & 0x0F) * 4;
      case 0xE: return memory & 0x0F;
      default: return -1;
    }
  }
  return data >= 0xE0 ? -1 : data * 4;
}
}  // namespace

// Down raises the period, up lowers it; unsigned 16-bit, no bounds.
void ModulePlayer::S3MPortamento(int direction) {
  ChannelState &ch = Current();
  if (ch.data != 0) ch.portaMemory = ch.data;
  const int amount = S3MPortaAmount(tick, ch.portaMemory, ch.data);
  if (amount < 0) return;
  ch.period = uint16_t(ch.period + direction * amount);
  RecomputeFrequency(ch);
}

void ModulePlayer::DoS3MPortaDown() { S3MPortamento(+1); }

void ModulePlayer::DoS3MPortaUp() { S3MPortamento(-1); }

void ModulePlayer::DoS3MRetrig() {
  ChannelState &ch = Current();
  const int v = ch.volume;
  int next;
  switch (effectX) {
    case 0x0:
    case 0x8: return;
    case 0x6: next = (2 * v) / 3; break;
    case 0x7: next = v / 2; break;
    case 0xE: next = (3 * v) / 2; break;
    case 0xF: next = v * 2; break;
    default: {
      static const int kSteps[8] = {0, 1, 2, 4, 8, 16, 0, 0};
      const int amount = kSteps[effectX & 7];
      next = effectX < 8 ? v - amount : v + amount;
    }
  }
  ch.volume = uint8_t(next < 0 ? 0 : next > 64 ? 64 : next);
}
