// Effects at the first tick of a row.
#include <cstdio>

#include "engine/QAV.h"

void ModulePlayer::RowEffect() {
  ChannelState &ch = Current();
  effectX = ch.data >> 4;
  effectY = ch.data & 0x0F;
  ch.vibratoPos = 0;  // every row restarts the vibrato waveform

  switch (ch.effect) {
    case kTonePorta: SetPortaSpeed(); break;
    case kVibrato: SetVibrato(); break;
    case kSampleOffset: SetSampleOffset(); break;
    case kSetVolume: SetVolume(); break;
    case kPatternBreak: PatternBreak(); break;
    case kExtended: ExtendedRowEffect(); break;
    case kSetSpeedTempo: SetSpeedTempo(); break;
    case kS3MVolSlide: DoS3MVolSlide(); break;
    case kS3MPortaDown: DoS3MPortaDown(); break;
    case kS3MPortaUp: DoS3MPortaUp(); break;
    case kSetPan: Current().pan = Current().data; break;  // 00 left .. 80 middle .. FF right
    case kArpeggio:
    case kPortaUp:
    case kPortaDown:
    case kTonePortaVolSlide:
    case kVibratoVolSlide:
    case kVolSlide:
    case kPositionJump:
    case kS3MRetrig:
    case kNoEffect: break;  // these act on later ticks, or not at all
    default: ReportUnsupported(); break;
  }
}

void ModulePlayer::SetPortaSpeed() {
  ChannelState &ch = Current();
  if (ch.data != 0) ch.portaSpeed = ch.data;
}

void ModulePlayer::SetVibrato() {
  ChannelState &ch = Current();
  if (effectX != 0) ch.vibratoSpeed = effectX;
  if (effectY != 0) ch.vibratoDepth = effectY;
}

void ModulePlayer::SetSampleOffset() { Current().position = uint32_t(Current().data) * 256; }

void ModulePlayer::SetVolume() { Current().volume = Current().data; }

void ModulePlayer::PatternBreak() {
  order++;
  if (order == song.numOrders) {
    songEnd = 1;
    return;
  }
  row = Current().data;  // the parameter byte itself is the row: 0x10 is row 16
  breakPending = 1;
}

void ModulePlayer::ExtendedRowEffect() {
  ChannelState &ch = Current();
  switch (effectX) {
    case 0x0:
    case 0xD: break;  // the note delay acts on its tick
    case 0x8: ch.pan = PanFromNibble(effectY); break;  // S8x and E8x: 16 steps left to right
    case 0xA: ch.volume = SlideUp(ch.volume, effectY); break;
    case 0xB: ch.volume = SlideDown(ch.volume, effectY); break;
    case 0xE: console.Print("I got here\n"); break;
    default: console.Print("Unsupported effect 14 command variation %i.\n", int(effectX)); break;
  }
}

void ModulePlayer::SetSpeedTempo() {
  uint8_t data = Current().data;
  if (data > 31)
    tickRate = (2u * data) / 5;
  else if (data != 0)
    speed = data;  // a speed of 0 would never end the row, so it changes nothing
  ResizeTickBuffers();
}

void ModulePlayer::ReportUnsupported() {
  console.Print("Unsupported Protracker effect #%i, data %i\n", int(Current().effect),
              int(Current().data));
}
