// MultiTracker's commands, as the peers read them. Two switches: the row's
// first tick (the settings, jumps, volumes and fine slides) and the ticks
// after it (slides, vibrato, tremolo, arpeggio, the note's restart and cut).
#include <algorithm>

#include "engine/Panning.h"
#include "tracker/multitracker/MultiTrackerReplayer.h"
#include "tracker/protracker/ProTrackerTables.h"

namespace mtm {

namespace {
int High(const Channel &ch) { return ch.param >> 4; }
int Low(const Channel &ch) { return ch.param & 0x0F; }
int ClampPeriod(int period) { return std::min(std::max(period, kMinPeriod), kMaxPeriod); }
// A slide on a channel that has had no note yet moves nothing.
void Slide(Channel &ch, int delta) {
  if (ch.period != 0) ch.period = ClampPeriod(ch.period + delta);
}
}  // namespace

// Fxx: below 32 a speed, from 32 a tempo. Each puts the other back to its
// start value, unless the song sets both on one row somewhere.
void Replayer::SpeedOrTempo(int param, int &speed, int &bpm) const {
  if (param == 0) return;  // nothing
  if (param < 32) {
    speed = param;
    if (!song_.separateSpeedAndTempo) bpm = 125;
  } else {
    bpm = param;
    if (!song_.separateSpeedAndTempo) speed = 6;
  }
}

void Replayer::RowEffect(int c) {
  Channel &ch = s_.channels[size_t(c)];
  Flow &f = s_.flow;
  switch (ch.effect) {
    case 0x3: if (ch.param) ch.portaSpeed = ch.param; return;
    case 0x4:
      if (High(ch)) ch.vibratoSpeed = uint8_t(High(ch));
      if (Low(ch)) ch.vibratoDepth = uint8_t(Low(ch));
      return;
    case 0x7:
      if (High(ch)) ch.tremoloSpeed = uint8_t(High(ch));
      if (Low(ch)) ch.tremoloDepth = uint8_t(Low(ch));
      return;
    case 0x9:  // without a note: the playing sample jumps to the offset
      if (ch.param) ch.offset = ch.param;
      if (!ch.rowNote && ch.period != 0) Trigger(c, uint32_t(ch.offset) << 8);
      return;
    case 0xB:
      f.jump = true;
      f.jumpOrder = ch.param;
      f.breakRow = 0;
      return;
    case 0xC: ch.volume = std::min<int>(ch.param, 64); return;
    case 0xD:  // the row in binary
      f.jump = true;
      f.breakRow = ch.param < song_.rows ? ch.param : 0;
      return;
    case 0xE: ExtendedRowEffect(c); return;
    case 0xF: SpeedOrTempo(ch.param, f.speed, f.bpm); return;
    default: return;  // 0-2, 5, 6, A act on the later ticks; 8 does nothing
  }
}

void Replayer::ExtendedRowEffect(int c) {
  Channel &ch = s_.channels[size_t(c)];
  switch (High(ch)) {
    case 0x1: Slide(ch, -Low(ch)); return;
    case 0x2: Slide(ch, Low(ch)); return;
    case 0x5:  // the sample's finetune, for this note and every later one
      ch.finetune = Low(ch);
      if (ch.sample >= 0) s_.finetunes[size_t(ch.sample)] = Low(ch);
      return;
    case 0x8: ch.pan = PanFromNibble(uint8_t(Low(ch))); return;
    case 0xA: ch.volume = std::min(ch.volume + Low(ch), 64); return;
    case 0xB: ch.volume = std::max(ch.volume - Low(ch), 0); return;
    case 0xC: if (Low(ch) == 0) ch.volume = 0; return;
    case 0xE: if (s_.flow.rowTicks == 0) s_.flow.rowTicks = Low(ch); return;  // the first delay counts
    default: return;  // E0, E3, E4, E6, E7, EF do nothing; E9 and ED act later
  }
}

void Replayer::TickEffect(int c) {
  Channel &ch = s_.channels[size_t(c)];
  ch.outPeriod = ch.period;
  ch.outVolume = -1;
  if (ch.effect == 0 && ch.param == 0) return;
  switch (ch.effect) {
    case 0x0: Arpeggio(ch); return;
    case 0x1: Slide(ch, -ch.param); break;
    case 0x2: Slide(ch, ch.param); break;
    case 0x3: TonePortamento(ch); break;
    case 0x4: Vibrato(ch); return;
    case 0x5: TonePortamento(ch); VolumeSlide(ch); break;
    case 0x6: Vibrato(ch); VolumeSlide(ch); return;
    case 0x7: Tremolo(ch); return;
    case 0xA: VolumeSlide(ch); return;
    case 0xE:
      if (High(ch) == 0xC && s_.flow.tick == Low(ch)) ch.volume = 0;
      // E9x and EDx both start the last note again, once, at tick x.
      if ((High(ch) == 0x9 || High(ch) == 0xD) && s_.flow.tick == Low(ch)) Trigger(c, 0);
      return;
    default: return;
  }
  ch.outPeriod = ch.period;
}

void Replayer::Arpeggio(Channel &ch) {
  const int step = s_.flow.tick % 3;
  if (step == 0 || ch.pitch == 0 || ch.period == 0) return;
  const int add = step == 1 ? High(ch) : Low(ch);
  ch.outPeriod = ClampPeriod(PeriodOf(std::min(ch.pitch + add, 63), ch.finetune));
}

void Replayer::TonePortamento(Channel &ch) {
  if (ch.targetPeriod == 0) return;
  if (ch.period < ch.targetPeriod)
    ch.period = std::min(ch.period + ch.portaSpeed, ch.targetPeriod);
  else
    ch.period = std::max(ch.period - ch.portaSpeed, ch.targetPeriod);
}

// Half ProTracker's depth.
void Replayer::Vibrato(Channel &ch) {
  if (ch.period == 0) return;
  const int depth = (pt23::kVibratoSine[(ch.vibratoPos >> 2) & 0x1F] * ch.vibratoDepth) >> 8;
  ch.outPeriod = ClampPeriod(ch.vibratoPos < 128 ? ch.period + depth : ch.period - depth);
  ch.vibratoPos = uint8_t(ch.vibratoPos + ch.vibratoSpeed * 4);
}

void Replayer::Tremolo(Channel &ch) {
  const int depth = (pt23::kVibratoSine[(ch.tremoloPos >> 2) & 0x1F] * ch.tremoloDepth) >> 6;
  ch.outVolume = ch.tremoloPos < 128 ? std::min(ch.volume + depth, 64) : std::max(ch.volume - depth, 0);
  ch.tremoloPos = uint8_t(ch.tremoloPos + ch.tremoloSpeed * 4);
}

void Replayer::VolumeSlide(Channel &ch) {
  if (High(ch))
    ch.volume = std::min(ch.volume + High(ch), 64);
  else
    ch.volume = std::max(ch.volume - Low(ch), 0);
}

}  // namespace mtm
