// DisorderTracker 2's effects, by its own numbers, as its peer plays them:
// slides in ST3's periods (x 4 a step; parameters from E0 up are fine
// slides on the row's first tick), one memory shared by both slides and
// the tone portamento, volume slides with both nibbles meaning a fine
// slide, and the flow effects aimed at the grid's blocks.
#include <algorithm>

#include "tracker/disordertracker/DisorderTrackerReplayer.h"

namespace dt2 {

namespace {

constexpr int8_t kSine[32] = {0,   12,  25,  37,  49,  60,  71,  81,  90,  98,  106, 112, 117, 122, 125, 126,
                              127, 126, 125, 122, 117, 112, 106, 98,  90,  81,  71,  60,  49,  37,  25,  12};

// Retrigger's volume change by x: added steps, or a factor in 16ths.
constexpr int8_t kRetrigAdd[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
constexpr uint8_t kRetrigTimes16[16] = {0, 0, 0, 0, 0, 0, 10, 8, 0, 0, 0, 0, 0, 0, 24, 32};

int ClampPeriod(int period) { return std::min(std::max(period, 1), 0xFFFF); }
int ClampVolume(int volume) { return std::min(std::max(volume, 0), 256); }

// A slide by `delta` periods; a channel without a note has nothing to slide.
void Slide(Channel &ch, int delta) {
  if (ch.period) ch.period = ClampPeriod(ch.period + delta);
}

}  // namespace

int Waveform(uint8_t wave, uint8_t position) {
  position &= 63;
  switch (wave & 3) {
    case 1:  // ramp down, from the top
      return 127 - 4 * position;
    case 2:  // square: the top, then the middle (as the peer renders it)
      return position < 32 ? 127 : 0;
    default:  // sine (and the random wave, which the rules leave to the sine)
      return position < 32 ? kSine[position] : -kSine[position - 32];
  }
}

void Replayer::Effect(int c) {
  Channel &ch = s_.channels[size_t(c)];
  const uint8_t p = ch.cell.param;
  const bool first = FirstTick();
  switch (ch.cell.effect) {
    case kSlideUp: SlideUp(ch, p); break;
    case kSlideDown: SlideDown(ch, p); break;
    case kTonePorta: TonePortamento(ch, p); break;
    case kVolumeSlide: VolumeSlide(ch, p); break;
    case kTremolo: Tremolo(ch, p); break;
    case kVibrato: Vibrato(ch, p, 4); break;
    case kTremoloWave: ch.tremoloWave = p & 3; break;
    case kVibratoWave: ch.vibratoWave = p & 3; break;
    case kTempo: Tempo(p); break;
    case kSpeed: if (first && p) s_.flow.speed = p; break;
    case kJumpToItem:
    case kBreakToItemEnd: if (first) Jump(p); break;
    case kOffset: break;  // with the note (Replayer::TakeCell)
    case kGusPan: if (first) ch.pan = ((p & 15) * 256 + 8) / 15; break;
    case kRetrigger: Retrigger(c, p); break;
    case kNoteDelay: break;  // the note waits for it (Replayer::Tick)
    case kNoteCut: NoteCut(ch, p); break;
    case kRowDelay: RowDelay(p); break;
    case kFineVibrato: Vibrato(ch, p, 1); break;
    case kVibratoVolumeSlide: Vibrato(ch, 0, 4); VolumeSlide(ch, p); break;
    case kPortaVolumeSlide: TonePortamento(ch, 0); VolumeSlide(ch, p); break;
    case kOffsetPercent: break;  // with the note
    default: break;
  }
}

// 1xx: up by xx x 4 periods a tick after the first; Fx on the first tick by
// x x 4, Ex by x. A tone portamento that follows without a note of its own
// goes on upwards.
void Replayer::SlideUp(Channel &ch, uint8_t param) {
  if (param) ch.portaMemory = param; else param = ch.portaMemory;
  ch.portaTarget = 1;
  if (param >= 0xE0) {
    if ((param & 0x0F) && FirstTick()) Slide(ch, -(param & 0x0F) * (param >= 0xF0 ? 4 : 1));
    return;
  }
  if (!FirstTick()) Slide(ch, -param * 4);
}

void Replayer::SlideDown(Channel &ch, uint8_t param) {
  if (param) ch.portaMemory = param; else param = ch.portaMemory;
  ch.portaTarget = 0xFFFF;
  if (param >= 0xE0) {
    if ((param & 0x0F) && FirstTick()) Slide(ch, (param & 0x0F) * (param >= 0xF0 ? 4 : 1));
    return;
  }
  if (!FirstTick()) Slide(ch, param * 4);
}

// 3xx: towards the target by xx x 4 a tick after the first; from F0 up by
// (xx - F0) x 4 on the first tick only.
void Replayer::TonePortamento(Channel &ch, uint8_t param) {
  if (param == 0) param = ch.portaMemory;
  ch.portaMemory = param;
  bool now = !FirstTick();
  if (param >= 0xF0) {
    param = uint8_t(param - 0xF0);
    now = FirstTick();
  }
  if (param) ch.portaSlide = param * 4;
  if (!ch.period || !ch.portaTarget || !now) return;
  if (ch.period < ch.portaTarget)
    ch.period = std::min(ch.period + ch.portaSlide, ch.portaTarget);
  else if (ch.period > ch.portaTarget)
    ch.period = std::max(ch.period - ch.portaSlide, ch.portaTarget);
}

// 4xy: x up or y down a tick after the first; xF (x set) and Fy (y set)
// fine, on the first tick only; 0F and F0 slide on every tick.
void Replayer::VolumeSlide(Channel &ch, uint8_t param) {
  if (param) ch.volumeSlideMemory = param; else param = ch.volumeSlideMemory;
  const bool first = FirstTick();
  const int up = param >> 4, down = param & 0x0F;
  int volume = ch.volume;
  if (down == 0x0F && up) {
    if (first) ch.volume = ClampVolume(volume + up * 4);
    return;
  }
  if (up == 0x0F && down) {
    if (first) ch.volume = ClampVolume(volume - down * 4);
    return;
  }
  if (first && down == 0x0F) volume -= 15 * 4;
  if (first && up == 0x0F) volume += 15 * 4;
  if (!first) volume += down ? -down * 4 : up * 4;
  ch.volume = ClampVolume(volume);
}

// 6xy (depth y x 4) and 13xy (depth y): speed x, each kept while 0.
void Replayer::Vibrato(Channel &ch, uint8_t param, int depthScale) {
  if (param & 0x0F) ch.vibratoDepth = uint8_t((param & 0x0F) * depthScale);
  if (param >> 4) ch.vibratoSpeed = param >> 4;
  ch.vibrato = true;
}

void Replayer::Tremolo(Channel &ch, uint8_t param) {
  if (param & 0x0F) ch.tremoloDepth = uint8_t((param & 0x0F) * 4);
  if (param >> 4) ch.tremoloSpeed = param >> 4;
  ch.tremolo = true;
}

// 9xx: from 32 up the tempo, on the first tick; below it a slide on the
// other ticks, 1x up by x and 0x down by x.
void Replayer::Tempo(uint8_t param) {
  Flow &f = s_.flow;
  if (param >= 32) {
    if (FirstTick()) f.tempo = param;
  } else if (!FirstTick()) {
    const int delta = param & 0x0F;
    f.tempo = std::min(std::max(f.tempo + ((param & 0xF0) == 0x10 ? delta : -delta), 32), 255);
  }
}

void Replayer::Jump(uint8_t block) { s_.flow.jumpBlock = block; }

// 0Dxx: xx x 256 points; 00 takes the last one.
void Replayer::Offset(int c, uint8_t param) {
  Channel &ch = s_.channels[size_t(c)];
  if (param) ch.offsetMemory = uint32_t(param) << 8;
  SampleOffset(c, ch.offsetMemory);
}

// 16xx: xx / 256 of the sample's length.
void Replayer::OffsetPercent(int c, uint8_t param) {
  const Channel &ch = s_.channels[size_t(c)];
  if (ch.playing < 0 || size_t(ch.playing) >= song_.samples.size()) return;
  SampleOffset(c, uint32_t(uint64_t(song_.samples[size_t(ch.playing)].length) * param / 256));
}

// 0Fxy: the note again every y ticks (0 as 1), its volume changed by x as
// the ST3 family's table has it. The ticks count from the last note on,
// across rows, while the effect runs: a row without a note may begin with
// a retrigger; the note's own tick never has one.
void Replayer::Retrigger(int c, uint8_t param) {
  Channel &ch = s_.channels[size_t(c)];
  if (param) ch.retrigMemory = param; else param = ch.retrigMemory;
  const int every = std::max(param & 0x0F, 1);
  const bool due = ch.retrigCount % every == 0 && !ch.triggered;
  ch.retrigCount++;
  if (!due) return;
  const int x = param >> 4;
  if (x) ch.volume = ClampVolume(kRetrigTimes16[x] ? ch.volume * kRetrigTimes16[x] / 16 : ch.volume + kRetrigAdd[x] * 4);
  StartVoice(c, 0);
}

// 11x: silent from tick x of the row (0 too).
void Replayer::NoteCut(Channel &ch, uint8_t param) {
  if (s_.flow.tick == param) ch.volume = 0;
}

// 12x: the row x times more. Of several in a row the last channel's counts,
// as the peer plays it (its length scan takes the first).
void Replayer::RowDelay(uint8_t param) {
  Flow &f = s_.flow;
  if (f.tick == 0) f.rowDelay = param;
}

}  // namespace dt2
