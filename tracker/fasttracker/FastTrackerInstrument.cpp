// What an instrument adds each tick, after the effects: the fade-out once
// the key is released, the volume and panning envelopes, the auto-vibrato,
// and from them the channel's final volume, pan and period.
//
// An envelope's counter is one tick behind its position: a trigger sets it
// to 0xFFFF so that the first tick's increment lands on point 0's tick.
// Levels are kept x 256 and interpolated with the tracker's integer steps.
#include <algorithm>

#include "tracker/fasttracker/FastTrackerReplayer.h"
#include "tracker/fasttracker/FastTrackerTables.h"

namespace ft2 {

namespace {

uint16_t PointTick(const xm::Envelope &e, int point) {
  return point >= 0 && point < int(xm::kEnvelopePoints) ? e.points[size_t(point)][0] : 0;
}
uint16_t PointValue(const xm::Envelope &e, int point) {
  return point >= 0 && point < int(xm::kEnvelopePoints) ? e.points[size_t(point)][1] : 0;
}

// One tick of an envelope; returns its level, 0..64 x 256.
uint16_t StepEnvelope(const xm::Envelope &e, bool sustained, uint16_t &tick, uint8_t &point, int32_t &level,
                      int32_t &delta) {
  const bool sustain = e.flags & 2, loop = e.flags & 4;
  uint16_t value = 0;
  bool interpolated = false;
  int at = point;
  if (++tick == PointTick(e, at)) {
    level = uint16_t(PointValue(e, at) << 8);
    // Past a point: a loop's end goes back to its start (unless the
    // sustain holds there), and the next segment's step is taken.
    if (loop && at == e.loopEnd && (!sustain || at != e.sustain || sustained)) {
      at = e.loopStart;
      tick = PointTick(e, at);
      level = uint16_t(PointValue(e, at) << 8);
    }
    at++;
    if (at < e.count) {
      if (sustain && sustained && at - 1 == e.sustain) {
        delta = 0;  // held at the sustain point
      } else {
        point = uint8_t(at);
        delta = 0;
        const int span = PointTick(e, at) - PointTick(e, at - 1);
        if (span > 0) {
          delta = int16_t(int16_t((PointValue(e, at) - PointValue(e, at - 1)) * 256) / span);
          value = uint16_t(level);
          interpolated = true;
        }
      }
    } else {
      delta = 0;
    }
  }
  if (!interpolated) {
    level = uint16_t(level + delta);
    value = uint16_t(level);
    if (value > 64 * 256) {
      // A level that left the range by wrapping below 0 reads as full.
      value = value > 128 * 256 ? 64 * 256 : 0;
      delta = 0;
    }
  }
  return value;
}

}  // namespace

void Replayer::SetEnvelopePosition(Channel &ch) {
  const xm::Instrument *ins = p_.Instrument(ch.instrument);
  if (!ins) return;
  const auto set = [&](const xm::Envelope &e, uint16_t &tick, uint8_t &point, int32_t &level, int32_t &delta) {
    tick = uint16_t(ch.param - 1);
    int at = 0;
    bool atPoint = true;
    int target = ch.param;
    if (e.count > 1) {
      at = 1;
      for (int i = 0; i < e.count - 1; i++, at++) {
        if (target >= PointTick(e, at)) continue;
        at--;
        target -= PointTick(e, at);
        if (target == 0) {
          atPoint = false;
          break;
        }
        if (PointTick(e, at + 1) <= PointTick(e, at)) break;
        const int span = PointTick(e, at + 1) - PointTick(e, at);
        delta = int16_t(int16_t(((PointValue(e, at + 1) - PointValue(e, at)) & 0xFF) << 8) / span);
        level = uint16_t(delta * (target - 1) + ((PointValue(e, at) & 0xFF) << 8));
        at++;
        atPoint = false;
        break;
      }
      if (atPoint) at--;
    }
    if (atPoint) {
      delta = 0;
      level = (PointValue(e, at) & 0xFF) << 8;
    }
    if (at >= e.count) at = std::max(e.count - 1, 0);
    point = uint8_t(at);
  };
  if (ins->volume.flags & 1) set(ins->volume, ch.volumeTick, ch.volumePoint, ch.volumeLevel, ch.volumeDelta);
  // The panning envelope moves when the volume envelope's sustain flag is
  // set, as in the tracker.
  if (ins->volume.flags & 2) set(ins->panning, ch.panTick, ch.panPoint, ch.panLevel, ch.panDelta);
}

void Replayer::UpdateInstrument(Channel &ch) {
  const xm::Instrument *ins = p_.Instrument(ch.instrument);
  if (!ch.sustained) {
    if (ch.fadeoutLevel >= ch.fadeoutSpeed) {
      ch.fadeoutLevel -= ch.fadeoutSpeed;
    } else {
      ch.fadeoutLevel = 0;
      ch.fadeoutSpeed = 0;
    }
  }

  const uint32_t level = uint32_t(s_.flow.globalVolume) * uint32_t(ch.outVolume) * uint32_t(ch.fadeoutLevel);
  uint32_t volume;
  if (ins && (ins->volume.flags & 1)) {
    const uint16_t envelope =
        StepEnvelope(ins->volume, ch.sustained, ch.volumeTick, ch.volumePoint, ch.volumeLevel, ch.volumeDelta);
    volume = uint32_t((uint64_t(level) * (uint32_t(envelope) << 7)) >> 32);
  } else {
    volume = level >> 11;
  }
  ch.finalVolume = uint16_t(std::min<uint32_t>(volume, 65535));

  if (ins && (ins->panning.flags & 1)) {
    const uint16_t envelope =
        StepEnvelope(ins->panning, ch.sustained, ch.panTick, ch.panPoint, ch.panLevel, ch.panDelta);
    // The envelope swings the pan by as much room as it has on its nearer side.
    const int room = 128 - std::abs(ch.outPan - 128);
    const int swing = (int16_t(uint16_t(envelope - 32 * 256)) * room) >> 13;
    ch.finalPan = uint8_t(ch.outPan + uint8_t(swing));
  } else {
    ch.finalPan = ch.outPan;
  }

  if (ins && ins->vibratoDepth > 0) {
    uint16_t amplitude;
    if (ch.autoVibratoSweep > 0) {
      // The sweep only grows while the key is held; after key-off the
      // vibrato runs at the sweep's step alone.
      amplitude = ch.autoVibratoSweep;
      if (ch.sustained) {
        amplitude = uint16_t(amplitude + ch.autoVibratoLevel);
        if ((amplitude >> 8) > ins->vibratoDepth) {
          amplitude = uint16_t(ins->vibratoDepth << 8);
          ch.autoVibratoSweep = 0;
        }
        ch.autoVibratoLevel = amplitude;
      }
    } else {
      amplitude = ch.autoVibratoLevel;
    }
    ch.autoVibratoPos = uint8_t(ch.autoVibratoPos + ins->vibratoRate);
    const uint8_t pos = ch.autoVibratoPos;
    int wave;
    switch (ins->vibratoType) {
      case 1: wave = pos > 127 ? 64 : -64; break;                       // square
      case 2: wave = (((pos >> 1) + 64) & 127) - 64; break;             // ramp up
      case 3: wave = (((0 - (pos >> 1)) + 64) & 127) - 64; break;       // ramp down
      default: wave = AutoVibratoSine(pos); break;
    }
    const int16_t offset = int16_t((wave * 4 * int16_t(amplitude)) >> 16);
    uint16_t period = uint16_t(ch.outPeriod + offset);
    if (period > kMaxPeriod) period = 0;
    ch.finalPeriod = period;
  } else {
    ch.finalPeriod = ch.outPeriod;
  }
}

}  // namespace ft2
