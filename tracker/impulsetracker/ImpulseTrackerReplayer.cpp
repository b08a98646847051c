#include "tracker/impulsetracker/ImpulseTrackerReplayer.h"

#include <algorithm>

#include "tracker/impulsetracker/ImpulseTrackerTables.h"

namespace it214 {
namespace {

constexpr int kAfterJump = 0xFFFE;  // a jump or break: the next row starts a new order
constexpr int kMaxOrderSteps = 2 * it::kOrders + 2;

}  // namespace

void Replayer::Reset(const PreparedSong &song, State &state) {
  const it::Song &s = *song.song;
  state.flow = Flow{};
  Flow &f = state.flow;
  f.speed = std::max<int>(s.speed, 1);
  f.tempo = std::max<int>(s.tempo, kMinTempo);
  f.globalVolume = std::min<int>(s.globalVolume, 128);
  f.processRow = kAfterJump;
  state.channels.assign(kHostChannels, HostChannel{});
  for (int c = 0; c < kHostChannels; c++) {
    HostChannel &ch = state.channels[size_t(c)];
    const uint8_t pan = s.channelPan[size_t(c)];
    ch.muted = pan & 128;
    ch.pan = (pan & 127) == 100 ? 100 : std::min(pan & 127, 64);
    ch.channelVolume = std::min<int>(s.channelVolume[size_t(c)], 64);
  }
  // One voice a host channel to start with (sample mode uses no more);
  // instrument mode adds voices as new note actions need them.
  state.slaves.assign(kHostChannels, Slave{});
  state.voices.assign(kHostChannels, MixVoice{});
  state.pass = PassState{};
}

NextRow Replayer::Next(const PreparedSong &song, const Flow &f) {
  NextRow n;
  n.order = f.processOrder;
  n.pattern = f.pattern;
  n.rows = f.rows;
  n.row = f.processRow + 1;
  if (n.row < f.rows) return n;
  const std::array<uint8_t, it::kOrders> &orders = song.song->orders;
  n.newOrder = true;
  int order = f.processOrder + 1;
  for (int step = 0; step < kMaxOrderSteps; step++) {
    if (order >= int(it::kOrders)) order = 0, n.wrapped = true;
    const uint8_t p = orders[size_t(order)];
    if (p == it::kSkipOrder) {
      order++;
      continue;
    }
    if (p >= it::kMaxPatterns) {  // the end, or a pattern IT does not have: the song starts again
      order = 0;
      n.wrapped = true;
      continue;
    }
    break;
  }
  n.order = order;
  n.pattern = std::min<int>(orders[size_t(order)], it::kMaxPatterns - 1);
  n.rows = song.song->patterns[size_t(n.pattern)].rows;
  n.row = f.breakRow < n.rows ? f.breakRow : 0;
  return n;
}

uint64_t Replayer::RowKey(const NextRow &next, const State &state) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(uint64_t(next.order) << 32 | uint64_t(next.row));
  for (const HostChannel &ch : state.channels) mix(uint64_t(ch.loopRow) << 8 | uint64_t(ch.loopCount));
  return h;
}

bool Replayer::Tick() {
  Flow &f = s_.flow;
  for (size_t v = 0; v < s_.slaves.size(); v++) {
    Slave &sl = s_.slaves[v];
    if (sl.on && !s_.voices[v].on) {  // the sample ended while mixing
      sl.on = false;
      if (sl.host >= 0 && !sl.background && s_.channels[size_t(sl.host)].voice == int(v))
        s_.channels[size_t(sl.host)].on = false;
    }
    if (!sl.on) continue;
    sl.vol = sl.volSet;
    sl.frequency = sl.frequencySet;
    sl.pan = sl.panSet;
  }
  if (--f.currentTick == 0) {
    f.currentTick = f.speed;
    if (--f.rowDelay == 0) {
      f.rowDelay = 1;
      f.rowDelayOn = false;
      NewRow();
    } else {
      f.playTick++;
      for (int c = 0; c < kHostChannels; c++) {
        HostChannel &ch = s_.channels[size_t(c)];
        if (!(ch.fields & it::kHasCommand)) continue;
        // The commands again, as if the cell held nothing else; a delayed
        // note still finds the whole cell.
        const uint8_t fields = ch.fields;
        ch.fields &= it::kHasCommand;
        Event(c, true);
        ch.fields = fields;
      }
    }
  } else {
    f.playTick++;
    // Most of the 64 channels have nothing to run on a tick; CommandTick's
    // own first test, made here, spares them the call.
    for (int c = 0; c < kHostChannels; c++) {
      const HostChannel &ch = s_.channels[size_t(c)];
      if (ch.effectAlways || (ch.on && (ch.volumeEffectOn || ch.effectIfOn))) CommandTick(c);
    }
  }
  UpdateVoices();
  // The last tick of a row: does the next row end the pass?
  if (f.currentTick != 1 || f.rowDelay != 1) return true;
  const NextRow next = Next(song_, f);
  return !next.wrapped && !f.visited.count(RowKey(next, s_));
}

void Replayer::NewRow() {
  Flow &f = s_.flow;
  const NextRow next = Next(song_, f);
  f.visited.insert(RowKey(next, s_));
  f.processOrder = next.order;
  f.pattern = next.pattern;
  f.rows = next.rows;
  f.processRow = next.row;
  f.breakRow = 0;
  f.patternLooping = false;
  f.playOrder = next.order;
  f.playPattern = next.pattern;
  f.playRow = next.row;
  f.playTick = 0;
  if (next.newOrder && console_ && f.lastPrintedOrder != next.order) {
    console_->Print("Processing order [%i/%i]\n", next.order, int(song_.song->orderCount));
    f.lastPrintedOrder = next.order;
  }
  ReadEvents();
}

void Replayer::ReadEvents() {
  for (HostChannel &ch : s_.channels) {
    ch.fields = 0;
    ch.effectIfOn = ch.effectAlways = ch.volumeEffectOn = false;
    ch.cutTick = ch.delayTick = -1;
  }
  const it::Pattern &p = song_.song->patterns[size_t(s_.flow.pattern)];
  const it::Event *first, *last;
  p.RowEvents(unsigned(s_.flow.processRow), first, last);
  for (const it::Event *e = first; e != last; e++) {
    HostChannel &ch = s_.channels[e->channel];
    ch.fields = e->fields;
    if (e->fields & it::kHasNote) ch.note = e->note;
    if (e->fields & it::kHasInstrument) ch.instrument = e->instrument;
    if (e->fields & it::kHasVolume) ch.volume = e->volume;
    ch.command = e->fields & it::kHasCommand ? e->command : 0;
    ch.param = e->fields & it::kHasCommand ? e->param : 0;
  }
  for (int c = 0; c < kHostChannels; c++)
    if (s_.channels[size_t(c)].fields) Event(c, false);
}

// The keyboard: which note and sample the channel's last note and
// instrument play. False when the instrument maps the note to no sample:
// the tracker then skips the whole event.
bool Replayer::Translate(HostChannel &ch) {
  if (!(ch.fields & (it::kHasNote | it::kHasInstrument))) return true;
  // The cell's instrument byte replaces the channel's, 0 included: a note
  // then has no instrument to play.
  if (ch.fields & it::kHasNote) ch.lastNote = ch.note;
  if (ch.fields & it::kHasInstrument) ch.lastInstrument = ch.instrument;
  // Sample mode, a note off/cut/fade or no instrument: the note as written
  // and the instrument's number as the sample (as IT's PreInitCommand has
  // it: a Gxx beside a note off still finds a "sample").
  if (!song_.instrumentMode || ch.lastNote >= 120 || ch.lastInstrument == 0) {
    ch.translated = ch.lastNote;
    ch.sample = ch.lastInstrument;
    return true;
  }
  // An instrument the file lacks maps every key to no sample.
  const it::Instrument *ins = song_.InstrumentAt(ch.lastInstrument);
  if (!ins) return false;
  ch.translated = ins->keyboard[ch.lastNote][0];
  ch.sample = ins->keyboard[ch.lastNote][1];
  if (ch.translated >= 120) ch.translated = ch.lastNote;
  return ch.sample != 0;
}

void Replayer::Event(int c, bool commandsOnly) {
  HostChannel &ch = s_.channels[size_t(c)];
  if (!commandsOnly && !Translate(ch)) {
    ch.fields = 0;
    return;
  }
  CommandInit(c);
}

Slave *Replayer::VoiceOf(const HostChannel &ch) { return ch.on ? &s_.slaves[size_t(ch.voice)] : nullptr; }

uint32_t Replayer::NoteFrequency(int sample, int note) const {
  const uint64_t c5 = song_.StoredSample(sample).c5Speed;
  return uint32_t(std::min<uint64_t>((c5 * kPitchTable[std::min(note, 119)]) >> 16, 0xFFFFFFFFu));
}

// The note, instrument and volume column of the event (IT's InitNoCommand):
// a note off, cut or fade; a new note, or an instrument number restarting
// the last one; then the volume or pan the cell sets.
void Replayer::InitNote(int c, bool porta) {
  HostChannel &ch = s_.channels[size_t(c)];
  if (ch.fields & (it::kHasNote | it::kHasInstrument)) {
    if (ch.translated >= 120) {
      if (Slave *v = VoiceOf(ch)) {
        if (ch.translated == it::kNoteOff) {
          NoteOff(*v);
        } else if (ch.translated == it::kNoteCut) {
          CutVoice(ch.voice);
        } else {
          NoteFade(*v);
        }
        // Old effects: an instrument with the note off restarts it.
        if (ch.translated == it::kNoteOff && song_.instrumentMode && song_.oldEffects &&
            (ch.fields & it::kHasInstrument)) {
          v->fade = 1024;
          ResetEnvelopes(*v);
        }
      }
    } else {
      const Slave *v = VoiceOf(ch);
      const bool sameNote = v && !(ch.fields & it::kHasNote) && v->key == ch.lastNote &&
                            v->instrument == (song_.instrumentMode ? ch.lastInstrument : 0) && v->sample == ch.sample;
      const bool volumePorta = (ch.fields & it::kHasVolume) && ch.volume >= 193 && ch.volume <= 202 && v;
      if (!sameNote && !(porta && v)) {
        if (volumePorta) {
          VolumeColumnInit(c);
          return;
        }
        StartNote(c);
      }
    }
  }
  VolumeAndPan(c);
}

// The volume a cell sets (the volume column, or the sample's default with
// an instrument number) and its pan; then the volume column's effect.
void Replayer::VolumeAndPan(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  Slave *v = VoiceOf(ch);
  const bool volumeSet = (ch.fields & it::kHasVolume) && ch.volume <= 64;
  int volume = ch.volume;
  if (!volumeSet) {
    if ((ch.fields & it::kHasVolume) && (ch.volume & 0x7F) < 65) SetPan(ch, v, ch.volume - 128);
    if ((ch.fields & it::kHasInstrument) && ch.sample != 0 && size_t(ch.sample) <= song_.song->samples.size())
      volume = song_.StoredSample(ch.sample).volume;
    else
      volume = -1;
  }
  if (volume >= 0) {
    volume = std::min(volume, 64);
    ch.volSet = volume;
    if (v) v->vol = v->volSet = volume;
  }
  VolumeColumnInit(c);
}

void Replayer::SetPan(HostChannel &ch, Slave *v, int pan) {
  ch.pan = pan;
  if (v) v->pan = v->panSet = pan;
}

void Replayer::StartNote(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  // Without an instrument a note in instrument mode allocates nothing and
  // leaves the voice playing.
  if (song_.instrumentMode && ch.lastInstrument == 0) return;
  const PreparedSample *ps = song_.SampleAt(ch.sample);
  if (!ps) {
    if (ch.on) CutVoice(ch.voice);
    return;
  }
  // The channel's last voice of the same instrument, whose envelopes a
  // carrying envelope goes on from.
  Slave previous;
  if (ch.on && s_.slaves[size_t(ch.voice)].instrument == ch.lastInstrument) previous = s_.slaves[size_t(ch.voice)];
  const int voice = song_.instrumentMode ? AllocateVoice(c) : c;
  if (voice < 0) return;
  const it::Sample &smp = song_.StoredSample(ch.sample);
  const it::Instrument *ins = song_.instrumentMode ? song_.InstrumentAt(ch.lastInstrument) : nullptr;
  Slave &v = s_.slaves[size_t(voice)];
  v = Slave{};
  v.on = true;
  v.host = c;
  v.instrument = ins ? ch.lastInstrument : 0;
  v.sample = ch.sample;
  v.key = ch.lastNote;
  v.note = ch.translated;
  v.vol = v.volSet = ch.volSet;
  v.channelVolume = ch.channelVolume;
  v.sampleVolume = ins ? (smp.globalVolume * ins->globalVolume) >> 6 : smp.globalVolume * 2;
  v.sampleVolume = std::min(v.sampleVolume, 128);
  int pan = ch.pan;
  if (ins && !(ins->pan & 128)) pan = std::min(ins->pan & 127, 64);
  if (smp.pan & 128) {
    pan = std::min(smp.pan & 127, 64);
    if (!ins) ch.pan = pan;
  }
  if (ins && pan != 100) pan = std::clamp(pan + (((int(v.note) - ins->pitchPanCentre) * ins->pitchPanSeparation) >> 3), 0, 64);
  v.pan = v.panSet = pan;
  v.frequency = v.frequencySet = NoteFrequency(ch.sample, ch.translated);
  if (ins) {
    v.nna = ins->nna;
    v.dct = ins->dct;
    v.dca = ins->dca;
    v.fade = 1024;
    ResetEnvelopes(v);
    // Carry: an envelope that carries goes on where the channel's last
    // voice of the same instrument stood.
    const auto carry = [&](EnvelopeState &e, const EnvelopeState &from, const it::Envelope &env) {
      if ((env.flags & it::kEnvCarry) && previous.on && previous.instrument == v.instrument) e = from;
    };
    carry(v.volumeEnvelope, previous.volumeEnvelope, ins->volumeEnvelope);
    carry(v.panEnvelope, previous.panEnvelope, ins->panEnvelope);
    carry(v.pitchEnvelope, previous.pitchEnvelope, ins->pitchEnvelope);
    // Random variation of the volume and pan, from IT's own generator.
    if (ins->randomVolume) {
      const int r = int8_t(Random());
      const int d = ((ins->randomVolume * r) >> 6) + 1;
      v.sampleVolume = std::clamp(v.sampleVolume + d * v.sampleVolume / 199, 0, 128);
    }
    if (ins->randomPan && v.pan != 100) {
      const int r = int8_t(Random());
      v.pan = v.panSet = std::clamp(v.pan + ((ins->randomPan * r) >> 7), 0, 64);
    }
    if (ins->filterCutoff & 128) ch.cutoff = ins->filterCutoff & 127;
    if (ins->filterResonance & 128) ch.resonance = ins->filterResonance & 127;
  }
  ch.voice = voice;
  ch.on = true;
  ch.portaOn = false;
  if (ch.translated < 120) ch.vibratoPosition = 0;
  SetPosition(voice, 0);
}

void Replayer::NoteOff(Slave &v) {
  v.released = true;
  const it::Instrument *ins = song_.InstrumentAt(v.instrument);
  if (ins && !(ins->volumeEnvelope.flags & it::kEnvOn && v.volumeEnvelope.on)) v.fading = true;
  if (!v.sustainReleased) {
    v.sustainReleased = true;
    ReselectLoop(int(&v - s_.slaves.data()));
  }
}

void Replayer::NoteFade(Slave &v) { v.fading = true; }

void Replayer::CutVoice(int voice) {
  Slave &v = s_.slaves[size_t(voice)];
  v.on = false;
  s_.voices[size_t(voice)].on = false;
  if (v.host >= 0 && !v.background && s_.channels[size_t(v.host)].voice == voice) s_.channels[size_t(v.host)].on = false;
}

// Points the mixer's voice at sample point `point` of the loop in use (the
// sustain loop while the note is held, else the normal loop, else none).
void Replayer::SetPosition(int voice, uint32_t point) {
  Slave &v = s_.slaves[size_t(voice)];
  MixVoice &m = s_.voices[size_t(voice)];
  const PreparedSample *ps = song_.SampleAt(v.sample);
  if (!ps) {
    CutVoice(voice);
    return;
  }
  const bool held = !v.sustainReleased && ps->sustain.mode != LoopMode::kNone;
  const PlayedLoop &loop = held ? ps->sustain : ps->loop;
  VoiceBlock current, next;
  switch (loop.mode) {
    case LoopMode::kNone:
      if (point >= ps->length) {
        CutVoice(voice);
        return;
      }
      current = {ps->bank, point, ps->length - point};
      next = {ps->bank, 0, 0};
      break;
    case LoopMode::kForward:
      if (point >= loop.end) point = loop.begin + (point - loop.end) % loop.Length();
      current = {loop.bank, point, loop.end - point};
      next = {loop.bank, loop.begin, loop.Length()};
      break;
    case LoopMode::kPingPong: {
      // The laid-out loop: forwards to its end, then backwards from there.
      uint32_t at = point;
      if (point >= loop.end) {
        const uint32_t k = (point - loop.end) % (2 * loop.Length());
        at = k >= loop.Length() ? loop.begin + (k - loop.Length()) : loop.end + k;
      }
      current = {loop.bank, at, loop.end + loop.Length() - at};
      next = {loop.bank, loop.begin, 2 * loop.Length()};
      break;
    }
  }
  const uint64_t fraction = m.position & 0xFFFFFFFFu;
  const uint64_t step = m.step;
  m.Trigger(current, next);
  m.position = point == 0 ? 0 : fraction;
  m.step = step;
}

// ---- Pitch ----

void Replayer::LinearSlide(Slave &v, int amount, bool set) {
  uint64_t f = v.frequency;
  if (amount >= 0)
    f = (f * SlideUpFactor(unsigned(amount))) >> 16;
  else
    f = (f * SlideDownFactor(unsigned(-amount))) >> 16;
  if (f > 0xFFFFFFFFull) {  // past what the tracker's frequency holds: the voice stops
    v.on = false;
    f = 0;
  }
  v.frequency = uint32_t(f);
  if (set) v.frequencySet = v.frequency;
}

// Amiga slides move the period 1712 x 8363 / f by `amount` (one step a
// quarter of a ProTracker period), computed in frequency.
void Replayer::SlideUp(Slave &v, unsigned amount, bool set) {
  if (song_.linearSlides) {
    LinearSlide(v, int(amount), set);
    return;
  }
  constexpr int64_t kClock = 1712ll * 8363;
  const int64_t f = v.frequency;
  const int64_t denominator = kClock - f * int64_t(amount);
  if (denominator <= 0) {
    v.on = false;
    v.frequency = 0;
  } else {
    const int64_t result = kClock * f / denominator;
    if (result > 0xFFFFFFFFll) v.on = false;
    v.frequency = uint32_t(std::min<int64_t>(result, 0xFFFFFFFFll));
  }
  if (set) v.frequencySet = v.frequency;
}

void Replayer::SlideDown(Slave &v, unsigned amount, bool set) {
  if (song_.linearSlides) {
    LinearSlide(v, -int(amount), set);
    return;
  }
  constexpr int64_t kClock = 1712ll * 8363;
  const int64_t f = v.frequency;
  v.frequency = uint32_t(kClock * f / (kClock + f * int64_t(amount)));
  if (set) v.frequencySet = v.frequency;
}

}  // namespace it214
