#include "tracker/RowCycle.h"
#include "tracker/fasttracker/FastTrackerReplayer.h"

#include <algorithm>
#include <cmath>

#include "tracker/fasttracker/FastTrackerTables.h"

namespace ft2 {

namespace {

constexpr uint16_t kPlaceholderFadeout = 128;

}  // namespace

void Replayer::Reset(const PreparedSong &p, State &s, int firstOrder) {
  const xm::Song &x = *p.song;
  s.flow = Flow{};
  Flow &f = s.flow;
  f.speed = x.speed;
  f.bpm = x.bpm;
  f.timer = 1;  // the first tick reads the first row
  f.order = firstOrder;
  f.playOrder = firstOrder;
  f.pattern = x.orders[size_t(firstOrder)];
  f.playPattern = f.pattern;
  f.rows = size_t(f.pattern) < x.rows.size() ? x.rows[size_t(f.pattern)] : 64;
  s.channels.assign(x.channels, Channel{});
  s.voices.assign(x.channels, MixVoice{});
  for (size_t c = 0; c < x.channelPans.size() && c < s.channels.size(); c++)
    s.channels[c].outPan = s.channels[c].finalPan = s.voices[c].pan = x.channelPans[c];
  s.tickFraction = 0;
  s.pass.frames = 0;
  s.pass.ended = s.pass.limitReached = false;
}

uint64_t Replayer::TickLength(int bpm, uint32_t rate) { return (uint64_t(rate) * 5 << 32) / (2 * uint64_t(bpm)); }

int Replayer::Period(int index) const {
  index = std::min(std::max(index, 0), kPeriodSteps - 1);
  return x_.linear ? LinearPeriod(index) : AmigaPeriod(index);
}

bool Replayer::Tick(bool timeOnly) {
  Flow &f = s_.flow;
  const unsigned n = x_.channels;
  bool tickZero = false;
  if (--f.timer <= 0) {
    f.timer = f.speed;
    tickZero = true;
  }
  if (tickZero && f.delayLeft == 0) {
    f.visited.set(size_t(f.order) * kMaxRows + size_t(f.row));
    f.playOrder = f.order;
    f.playPattern = f.pattern;
    f.playRow = f.row;
    f.playTick = 0;
    if (f.rowStates.Add(RowState()) >= 3) f.cycling = true;
    if (f.orderStarted) {
      if (console_) console_->Print("Processing order [%i/%i]\n", f.order, int(x_.songLength));
      f.orderStarted = false;
    }
    const std::vector<xm::Cell> &cells = x_.patterns[size_t(f.pattern)];
    for (unsigned c = 0; c < n; c++) {
      const size_t at = size_t(f.row) * n + c;
      ReadCell(int(c), at < cells.size() ? cells[at] : xm::Cell{});
      if (!timeOnly) UpdateInstrument(s_.channels[c]);
    }
  } else {
    f.playTick++;
    for (unsigned c = 0; c < n; c++) {
      TickEffects(s_.channels[c]);
      if (!timeOnly) UpdateInstrument(s_.channels[c]);
    }
  }
  if (f.timer == 1) NextPosition();
  // Envelopes, fade-outs and the voices' pitch, level and pan never time a
  // tick: a length scan leaves them.
  if (!timeOnly)
    for (unsigned c = 0; c < n; c++) UpdateVoice(int(c));
  if (f.cycling) return false;
  return EndCheck();
}

uint64_t Replayer::RowState() const { return RowLoopState(s_.flow.order, s_.flow.row, s_.channels); }

void Replayer::EnterOrder(int order) {
  Flow &f = s_.flow;
  f.order = order;
  f.pattern = x_.orders[size_t(order)];
  f.rows = x_.rows[size_t(f.pattern)];
  f.orderStarted = true;
}

void Replayer::NextPosition() {
  Flow &f = s_.flow;
  f.row++;
  if (f.delay > 0) {
    f.delayLeft = f.delay;
    f.delay = 0;
  }
  if (f.delayLeft > 0 && --f.delayLeft > 0) f.row--;  // the row again
  if (f.breakFlag) {
    f.breakFlag = false;
    f.row = f.breakRow;
  }
  if (f.row >= f.rows || f.jumpFlag) {
    // The break row is kept by a pattern loop as well: a loop that ended
    // leaves its start as the next pattern's first row.
    f.row = f.breakRow;
    f.breakRow = 0;
    f.jumpFlag = false;
    int order = f.order + 1;
    if (f.jumpOverflow) {
      order = 0;
      f.jumpOverflow = false;
    } else if (order >= x_.songLength) {
      order = x_.restart;
    }
    EnterOrder(order);
    if (f.row >= f.rows) f.row = 0;  // a break past a shorter pattern's end
  }
}

// A pass ends where the next row read is one this pass has played: the
// order list running out ends it only when the restart lands on such a row
// (a D03 on a song's only order plays on from row 3 to the end).
bool Replayer::EndCheck() const {
  const Flow &f = s_.flow;
  if (f.timer != 1 || f.delayLeft != 0) return true;  // the next tick reads no row
  return !f.visited.test(size_t(f.order) * kMaxRows + size_t(f.row));
}

void Replayer::RetrigVolume(Channel &ch) {
  ch.realVolume = ch.outVolume = ch.oldVolume;
  ch.status |= kQuickVolume;
  if (x_.channelPans.empty()) ch.outPan = ch.oldPan;  // a MOD's channel keeps its pan
}

void Replayer::RetrigInstrument(Channel &ch) {
  if (!(ch.waveControl & 0x04)) ch.vibratoPos = 0;
  if (!(ch.waveControl & 0x40)) ch.tremoloPos = 0;
  ch.retrigCount = 0;
  ch.tremorPos = 0;
  ch.sustained = true;
  const xm::Instrument *ins = p_.Instrument(ch.instrument);
  if (!ins) {
    // The tracker's placeholder is a new instrument of its default set-up:
    // envelopes and auto-vibrato off, fade-out 128.
    ch.fadeoutSpeed = kPlaceholderFadeout;
    ch.fadeoutLevel = 32768;
    return;
  }
  if (ins->volume.flags & 1) {
    ch.volumeTick = 0xFFFF;
    ch.volumePoint = 0;
  }
  if (ins->panning.flags & 1) {
    ch.panTick = 0xFFFF;
    ch.panPoint = 0;
  }
  ch.fadeoutSpeed = ins->fadeout;
  ch.fadeoutLevel = 32768;
  if (ins->vibratoDepth > 0) {
    ch.autoVibratoPos = 0;
    if (ins->vibratoSweep > 0) {
      ch.autoVibratoLevel = 0;
      ch.autoVibratoSweep = uint16_t((ins->vibratoDepth << 8) / ins->vibratoSweep);
    } else {
      ch.autoVibratoLevel = uint16_t(ins->vibratoDepth << 8);
      ch.autoVibratoSweep = 0;
    }
  }
}

void Replayer::KeyOff(Channel &ch) {
  ch.sustained = false;
  const xm::Instrument *ins = p_.Instrument(ch.instrument);
  const auto pointTick = [](const xm::Envelope &e, uint8_t point) {
    return e.points[std::min<size_t>(point, xm::kEnvelopePoints - 1)][0];
  };
  // The panning envelope's counter is pulled back when that envelope is
  // off, not on: the tracker's own test, kept.
  if (ins && !(ins->panning.flags & 1)) {
    const uint16_t at = pointTick(ins->panning, ch.panPoint);
    if (ch.panTick >= at) ch.panTick = uint16_t(at - 1);
  }
  if (ins && (ins->volume.flags & 1)) {
    const uint16_t at = pointTick(ins->volume, ch.volumePoint);
    if (ch.volumeTick >= at) ch.volumeTick = uint16_t(at - 1);
  } else {
    ch.realVolume = ch.outVolume = 0;
    ch.status |= kQuickVolume;
  }
}

void Replayer::StartNote(Channel &ch, uint8_t note, uint8_t effect, uint8_t param) {
  if (note == xm::kKeyOff) {
    KeyOff(ch);
    return;
  }
  if (note == 0) {  // a retrigger: the channel's last note
    note = ch.lastNote;
    if (note == 0) return;
  }
  ch.lastNote = note;
  ch.instrument = p_.Instrument(ch.instrumentNumber) ? ch.instrumentNumber : 0;
  const xm::Instrument *ins = p_.Instrument(ch.instrument);
  ch.sample = ins ? ins->noteSample[size_t(std::min<uint8_t>(note, 96) - 1)] & 0x0F : 0;
  const xm::Sample *s = p_.Sample(ch.instrument, ch.sample);
  // A slot the instrument does not fill plays nothing at volume 64; the
  // placeholder instrument's sample has volume 0.
  ch.relativeNote = s ? s->relativeNote : 0;
  const uint8_t played = uint8_t(note + ch.relativeNote);
  if (played >= 120) return;
  ch.oldVolume = s ? s->volume : (ins ? 64 : 0);
  ch.oldPan = s ? s->pan : 128;
  ch.finetune = effect == 0x0E && (param & 0xF0) == 0x50 ? int8_t(((param & 0x0F) << 4) - 128) : (s ? s->finetune : 0);
  if (played != 0) {
    const int index = ((played - 1) << 4) + (((ch.finetune >> 3) + 16) & 0xFF);
    if (index < kPeriodSteps) ch.outPeriod = ch.realPeriod = Period(index);
  }
  ch.status |= kTrigger;
  if (effect == 9) {
    if (param) ch.sampleOffset = param;
    ch.startPos = uint32_t(ch.sampleOffset) * 256;
  } else {
    ch.startPos = 0;
  }
}

void Replayer::PrepareTonePorta(Channel &ch, const xm::Cell &cell, bool instrument) {
  if (cell.note == xm::kKeyOff) {
    KeyOff(ch);
  } else if (cell.note > 0) {
    const int index = (uint8_t(cell.note - 1 + ch.relativeNote) << 4) + (((ch.finetune >> 3) + 16) & 0xFF);
    if (index < kPeriodSteps) {
      ch.wantPeriod = Period(index);
      ch.portaDirection = ch.wantPeriod == ch.realPeriod ? 0 : ch.wantPeriod > ch.realPeriod ? 1 : 2;
    }
  }
  if (instrument) {
    RetrigVolume(ch);
    if (cell.note != xm::kKeyOff) RetrigInstrument(ch);
  }
}

void Replayer::ReadCell(int c, const xm::Cell &cell) {
  Channel &ch = s_.channels[size_t(c)];
  ch.volumeColumn = cell.volume;
  // An arpeggio or a vibrato that ends here leaves the period where the
  // slides put it.
  if (ch.effect == 0 ? ch.param > 0 : (ch.effect == 4 || ch.effect == 6) && cell.effect != 4 && cell.effect != 6)
    ch.outPeriod = ch.realPeriod;
  ch.effect = cell.effect;
  ch.param = cell.param;
  ch.note = cell.note;
  ch.instrumentCell = cell.instrument;
  const bool instrument = cell.instrument > 0;
  if (instrument) ch.instrumentNumber = cell.instrument;

  if (cell.effect == 0x0E && cell.param >= 0xD1 && cell.param <= 0xDF) return;  // the note waits for its tick
  if (!(cell.effect == 0x0E && cell.param == 0x90)) {  // E90 retriggers whatever the cell holds
    if ((ch.volumeColumn & 0xF0) == 0xF0) {
      if (ch.volumeColumn & 0x0F) ch.portaSpeed = (ch.volumeColumn & 0x0F) << 6;
      PrepareTonePorta(ch, cell, instrument);
      TickZeroEffects(ch);
      return;
    }
    if (cell.effect == 3 || cell.effect == 5) {
      if (cell.effect == 3 && cell.param != 0) ch.portaSpeed = cell.param << 2;
      PrepareTonePorta(ch, cell, instrument);
      TickZeroEffects(ch);
      return;
    }
    if (cell.effect == 0x14 && cell.param == 0) {  // K00: key-off on the row's first tick
      KeyOff(ch);
      if (instrument) RetrigVolume(ch);
      TickZeroEffects(ch);
      return;
    }
    if (cell.note == 0) {
      if (instrument) {
        RetrigVolume(ch);
        RetrigInstrument(ch);
      }
      TickZeroEffects(ch);
      return;
    }
  }
  if (cell.note == xm::kKeyOff)
    KeyOff(ch);
  else
    StartNote(ch, cell.note, cell.effect, cell.param);
  if (instrument) {
    RetrigVolume(ch);
    if (cell.note != xm::kKeyOff) RetrigInstrument(ch);
  }
  TickZeroEffects(ch);
}

void Replayer::UpdateVoice(int c) {
  Channel &ch = s_.channels[size_t(c)];
  MixVoice &v = s_.voices[size_t(c)];
  const MixVoice before = v;
  const bool started = ch.status & kTrigger;
  const bool quick = ch.status & kQuickVolume;
  ch.status &= uint8_t(~kQuickVolume);
  if (ch.status & kTrigger) {
    ch.status &= uint8_t(~kTrigger);
    v.on = false;
    const SampleLayout *l = nullptr;
    if (size_t(ch.instrument) < p_.layouts.size() && ch.sample >= 0 &&
        size_t(ch.sample) < p_.layouts[size_t(ch.instrument)].size())
      l = &p_.layouts[size_t(ch.instrument)][size_t(ch.sample)];
    const xm::Sample *s = p_.Sample(ch.instrument, ch.sample);
    // A start at or past the sample's end leaves the voice silent, as the
    // tracker's mixer does, and a looped sample ends where its loop does: a
    // 9xx between the loop's end and the sample's plays nothing
    // (ft2-clone, ft2_audio.c voiceTrigger: "if position overflows, shut
    // down voice").
    const uint32_t end = s && s->loop != xm::Loop::kNone ? s->loopStart + s->loopLength : s ? s->length : 0;
    if (l && s && l->bank >= 0 && ch.startPos < end) {
      const uint32_t start = ch.startPos;
      const VoiceBlock first{l->bank, start, l->playEnd - start};
      const VoiceBlock loop = l->loopLength ? VoiceBlock{l->bank, l->loopStart, l->loopLength} : VoiceBlock{};
      v.Trigger(first, loop);
    }
  }
  const double hz = PeriodToHz(ch.finalPeriod, x_.linear);
  v.step = hz <= 0 || rate_ == 0 ? 0 : uint64_t(hz * 4294967296.0 / rate_);
  v.volume = (ch.finalVolume * 64 + 32768) >> 16;
  // The tracker's mixer ramps every change of level: one set outright over
  // 5 ms, the others over a tick, a note's start in from silence with what
  // played fading out over 5 ms (ft2-clone, ft2_audio.c voiceUpdateVolumes).
  const uint32_t quickFrames = (rate_ + 100) / 200;
  const uint32_t tickFrames = uint32_t(std::lround(rate_ * 2.5 / std::max(s_.flow.bpm, 1)));
  v.RampTo(ch.finalVolume, uint8_t(ch.finalPan), started, quick ? quickFrames : tickFrames, quickFrames, before);
  v.fineVolume = ch.finalVolume;
  v.pan = uint8_t(ch.finalPan);
  v.squareRootPan = x_.channelPans.empty();
}

}  // namespace ft2
