// Impulse Tracker's voices: which voice a new note takes (new note actions,
// duplicate checks, the free voice, IT's stealing order), and what every
// voice does on each tick after the effects: envelopes, fade-out,
// auto-vibrato, the final volume and pan, and the mixer's voice.
#include <algorithm>
#include <cstdlib>

#include "tracker/impulsetracker/ImpulseTrackerReplayer.h"
#include "tracker/impulsetracker/ImpulseTrackerTables.h"

namespace it214 {
namespace {

enum Nna : uint8_t { kNnaCut = 0, kNnaContinue = 1, kNnaOff = 2, kNnaFade = 3 };
enum Dct : uint8_t { kDctOff = 0, kDctNote = 1, kDctSample = 2, kDctInstrument = 3 };

// The final volume on IT's 0..128 scale, by which stealing picks the quietest.
int Loudness(const Slave &v) { return v.finalVolume >> 8; }

// One envelope tick; true when its last node is reached.
bool StepEnvelope(const it::Envelope &env, EnvelopeState &e, bool released) {
  if (e.tick < e.nextTick) {
    e.tick++;
    e.value += e.delta;
    return false;
  }
  const int count = std::max<int>(env.count, 1);
  const int node = std::min(e.node, count - 1);
  e.value = int32_t(env.nodes[size_t(node)].value) * 65536;
  const int next = node + 1;
  if (env.flags & (it::kEnvLoop | it::kEnvSustain)) {
    int begin = env.loopBegin, end = env.loopEnd;
    bool looping = true;
    if (env.flags & it::kEnvSustain) {
      if (!released)
        begin = env.sustainBegin, end = env.sustainEnd;
      else if (!(env.flags & it::kEnvLoop))
        looping = false;
    }
    if (looping && next > end) {
      e.node = std::min(begin, count - 1);
      e.tick = e.nextTick = env.nodes[size_t(e.node)].tick;
      return false;
    }
  }
  if (next >= count) return true;
  e.nextTick = env.nodes[size_t(next)].tick;
  e.tick = env.nodes[size_t(node)].tick + 1;
  int span = e.nextTick - int(env.nodes[size_t(node)].tick);
  if (span == 0) span = 1;
  e.delta = (int32_t(env.nodes[size_t(next)].value - env.nodes[size_t(node)].value) * 65536) / span;
  e.node = next;
  return false;
}

}  // namespace

uint16_t Replayer::Random() {
  Flow &f = s_.flow;
  uint16_t a = f.random1, b = f.random2, c = f.random2, d = f.random2;
  a = uint16_t(a + b);
  const unsigned turn = c & 15;
  a = uint16_t((a << turn) | (a >> ((16 - turn) & 15)));
  a ^= d;
  c = uint16_t((c >> 8) | (c << 8));
  b = uint16_t(b + c);
  d = uint16_t(d + b);
  c = uint16_t(c + a);
  a = uint16_t(a - (d + (b & 1)));
  f.random2 = d;
  f.random1 = a;
  return uint8_t(a);
}

void Replayer::ResetEnvelopes(Slave &v) {
  const it::Instrument *ins = song_.InstrumentAt(v.instrument);
  v.volumeEnvelope = EnvelopeState{};
  v.panEnvelope = EnvelopeState{};
  v.pitchEnvelope = EnvelopeState{};
  v.volumeEnvelope.value = 64 << 16;
  if (!ins) return;
  v.volumeEnvelope.on = ins->volumeEnvelope.flags & it::kEnvOn;
  v.panEnvelope.on = ins->panEnvelope.flags & it::kEnvOn;
  v.pitchEnvelope.on = ins->pitchEnvelope.flags & it::kEnvOn;
}

// A note off re-selects the loop: the sustain loop is left for the normal
// loop (or none), the voice going on from where it stands.
void Replayer::ReselectLoop(int voice) {
  Slave &v = s_.slaves[size_t(voice)];
  MixVoice &m = s_.voices[size_t(voice)];
  const PreparedSample *ps = song_.SampleAt(v.sample);
  if (!ps || !m.on || ps->sustain.mode == LoopMode::kNone) return;
  // Where the voice stands in the sample, from its place in the laid-out data.
  uint64_t at = m.current.start + (m.position >> 32);
  const PlayedLoop &held = ps->sustain;
  if (held.mode == LoopMode::kPingPong && at >= held.end) at = held.end - 1 - std::min<uint64_t>(at - held.end, held.Length() - 1);
  SetPosition(voice, uint32_t(at));
}

// The voice a new note of channel `c` takes (IT's AllocateChannel): the
// channel's voice gets its new note action, duplicates are dealt with, then
// the first free voice, else one stolen in IT's order. -1: none.
int Replayer::AllocateVoice(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  const it::Instrument *ins = song_.InstrumentAt(ch.lastInstrument);
  if (!ins) return -1;
  int old = ch.on ? ch.voice : -1;
  uint8_t nna = old >= 0 ? s_.slaves[size_t(old)].nna : uint8_t(kNnaCut);
  if (old >= 0) s_.slaves[size_t(old)].background = nna != kNnaCut;
  ch.on = false;
  for (int guard = 0; guard <= kVoices; guard++) {
    if (old >= 0) {
      Slave &o = s_.slaves[size_t(old)];
      if (nna != kNnaCut && o.volSet > 0 && o.channelVolume > 0 && o.sampleVolume > 0) {
        if (nna == kNnaOff)
          NoteOff(o);
        else if (nna >= kNnaFade)
          NoteFade(o);
      } else {
        o.background = false;
        CutVoice(old);
        if (ins->dct == kDctOff) return old;
      }
    }
    if (ins->dct == kDctOff) break;
    int duplicate = -1;
    for (int i = 0; i < Voices() && duplicate < 0; i++) {
      const Slave &d = s_.slaves[size_t(i)];
      if (!d.on || !d.background || d.host != c || d.instrument != ch.lastInstrument || d.dca != ins->dca) continue;
      const bool same = ins->dct == kDctNote     ? d.key == ch.lastNote
                        : ins->dct == kDctSample ? d.sample == ch.sample
                                                 : true;
      if (same) duplicate = i;
    }
    if (duplicate < 0) break;
    Slave &d = s_.slaves[size_t(duplicate)];
    if (ins->dca == 0) {
      nna = kNnaCut;
    } else {
      d.dct = kDctOff;
      d.dca = 0;
      nna = uint8_t(ins->dca + 1);
    }
    old = duplicate;
  }
  const int free = FreeVoice();
  if (free >= 0) return free;
  // Stealing: a sample playing on more than two voices gives up its
  // quietest background voice.
  int counts[256] = {}, quietest[256], quietVolume[256];
  std::fill(std::begin(quietest), std::end(quietest), -1);
  std::fill(std::begin(quietVolume), std::end(quietVolume), 255);
  for (int i = 0; i < Voices(); i++) {
    const Slave &v = s_.slaves[size_t(i)];
    if (v.sample < 1 || v.sample > 255) continue;
    counts[v.sample]++;
    if (v.background && Loudness(v) < quietVolume[v.sample]) quietest[v.sample] = i, quietVolume[v.sample] = Loudness(v);
  }
  int most = 2, chosen = -1;
  for (int n = 1; n < 256; n++)
    if (counts[n] > most) most = counts[n], chosen = quietest[n];
  if (chosen >= 0) return chosen;
  // Else the channel with the most voices gives up its quietest background
  // voice whose sample is the new one's or sounds on another voice too.
  int perChannel[kHostChannels] = {};
  for (const Slave &v : s_.slaves)
    if (v.host >= 0) perChannel[v.host]++;
  while (true) {
    int host = 0, count = 1;
    for (int h = 0; h < kHostChannels; h++)
      if (perChannel[h] > count) count = perChannel[h], host = h;
    if (count <= 1) {
      int lowest = 255;
      chosen = -1;
      for (int i = 0; i < Voices(); i++) {
        const Slave &v = s_.slaves[size_t(i)];
        if (v.background && Loudness(v) <= lowest) chosen = i, lowest = Loudness(v);
      }
      return chosen;
    }
    int lowest = 255;
    for (int i = 0; i < Voices(); i++) {
      const Slave &v = s_.slaves[size_t(i)];
      if (!v.background || v.host != host || Loudness(v) >= lowest) continue;
      bool shared = v.sample == ch.sample;
      for (int j = 0; j < Voices() && !shared; j++)
        shared = j != i && (s_.slaves[size_t(j)].sample == ch.sample || s_.slaves[size_t(j)].sample == v.sample);
      if (shared) chosen = i, lowest = Loudness(v);
    }
    if (chosen >= 0) break;
    perChannel[host] = 0;
  }
  int lowest = 255;
  const int sample = s_.slaves[size_t(chosen)].sample;
  for (int i = 0; i < Voices(); i++) {
    const Slave &v = s_.slaves[size_t(i)];
    if (v.sample == sample && v.background && Loudness(v) < lowest) chosen = i, lowest = Loudness(v);
  }
  return chosen;
}

// The first free voice; the voices grow by one up to IT's 256 when none
// is, so that a song of few voices loops over few.
int Replayer::FreeVoice() {
  for (int i = 0; i < Voices(); i++)
    if (!s_.slaves[size_t(i)].on) return i;
  if (Voices() >= kVoices) return -1;
  s_.slaves.emplace_back();
  s_.voices.emplace_back();
  return Voices() - 1;
}

void Replayer::AutoVibrato(Slave &v) {
  const it::Sample &smp = song_.StoredSample(v.sample);
  if (smp.vibratoDepth == 0) return;
  v.vibratoDepth += smp.vibratoRate;
  if ((v.vibratoDepth >> 8) > smp.vibratoDepth) v.vibratoDepth = (smp.vibratoDepth << 8) | (v.vibratoDepth & 0xFF);
  if (smp.vibratoSpeed == 0) return;
  int value;
  if ((smp.vibratoType & 3) == 3) {
    value = (Random() & 127) - 64;
  } else {
    v.vibratoPosition = uint8_t(v.vibratoPosition + smp.vibratoSpeed);
    value = Waveform(smp.vibratoType, v.vibratoPosition);
  }
  value = (value * (v.vibratoDepth >> 8)) >> 6;
  if (value != 0) LinearSlide(v, value, false);
}

void Replayer::UpdateEnvelopes(Slave &v, const it::Instrument &ins) {
  const bool released = v.released;
  if (v.pitchEnvelope.on && StepEnvelope(ins.pitchEnvelope, v.pitchEnvelope, released)) v.pitchEnvelope.on = false;
  if (!(ins.pitchEnvelope.flags & it::kEnvFilter)) {
    const int value = int16_t(uint32_t(v.pitchEnvelope.value) >> 8) >> 3;
    if (value != 0) LinearSlide(v, value, false);
  } else {
    // The filter envelope scales the cutoff by 0..255 (its 256 taken as 255).
    int value = (int16_t(uint32_t(v.pitchEnvelope.value) >> 8) >> 6) + 128;
    if (value & 0xFF00) value--;
    v.filterEnvelope = value & 0xFF;
  }
  if (v.panEnvelope.on && StepEnvelope(ins.panEnvelope, v.panEnvelope, released)) v.panEnvelope.on = false;
  bool fade = false, stop = false;
  if (v.volumeEnvelope.on) {
    if (StepEnvelope(ins.volumeEnvelope, v.volumeEnvelope, released)) {
      v.volumeEnvelope.on = false;
      if ((v.volumeEnvelope.value & 0x00FF0000) == 0)
        stop = true;
      else
        v.fading = fade = true;
    } else if (!v.fading) {
      if (released && (ins.volumeEnvelope.flags & it::kEnvLoop)) v.fading = fade = true;
    } else {
      fade = true;
    }
  } else if (v.fading) {
    fade = true;
  } else if (v.released) {
    v.fading = fade = true;
  }
  if (fade) {
    v.fade -= ins.fadeOut;
    if (v.fade <= 0) {
      v.fade = 0;
      stop = true;
    }
  }
  if (stop) v.on = false;
}

// The filter's coefficients whenever the volume is worked out: none while
// the cutoff is wide open without resonance, unless the voice has had some.
void Replayer::FilterCoefficientsFor(Slave &v, int voice) {
  if (v.host >= 0 && !v.background && s_.channels[size_t(v.host)].voice == voice) {
    v.cutoff = s_.channels[size_t(v.host)].cutoff;
    v.resonance = s_.channels[size_t(v.host)].resonance;
  }
  const int frequency = v.cutoff * v.filterEnvelope;
  if (frequency == 127 * 255 && v.resonance == 0) return;
  // Worked out again only when the cutoff or resonance moved.
  if (v.filter.on && v.filter.frequency == frequency && v.filter.resonance == v.resonance) return;
  v.filter.on = true;
  v.filter.frequency = frequency;
  v.filter.resonance = v.resonance;
  v.filter.k = ResonantFilter(v.cutoff, v.filterEnvelope, v.resonance, rate_);
}

void Replayer::FinalVolume(Slave &v, int voice) {
  MixVoice &m = s_.voices[size_t(voice)];
  FilterCoefficientsFor(v, voice);
  const int sep = song_.song->separation;
  if (song_.instrumentMode) {
    uint32_t volume = (uint32_t(v.vol) * uint32_t(v.channelVolume) * uint32_t(v.fade)) >> 7;
    volume = (volume * uint32_t(v.sampleVolume)) >> 7;
    volume = (volume * uint16_t(uint32_t(v.volumeEnvelope.value) >> 8)) >> 14;
    volume = (volume * uint32_t(s_.flow.globalVolume)) >> 7;
    v.finalVolume = int(std::min<uint32_t>(volume, 32768));
    if (v.pan == 100) {
      v.finalPan = 100;
    } else {
      const int room = 32 - std::abs(v.pan - 32);
      const int envelope = int8_t(uint32_t(v.panEnvelope.value) >> 16);
      const int p = v.pan + ((room * envelope) >> 5) - 32;
      v.finalPan = ((p * (sep >> 1)) >> 6) + 32;
    }
  } else {
    const uint32_t volume = (((uint32_t(v.vol) * uint32_t(v.channelVolume) * uint32_t(v.sampleVolume)) >> 4) *
                             uint32_t(s_.flow.globalVolume)) >> 7;
    v.finalVolume = int(std::min<uint32_t>(volume, 32768));
    v.finalPan = v.pan == 100 ? 100 : (((v.pan - 32) * (sep >> 1)) >> 6) + 32;
  }
  const bool muted = v.host >= 0 && s_.channels[size_t(v.host)].muted;
  m.fineVolume = muted ? 0 : std::min(65535, v.finalVolume * 2);
  m.volume = muted ? 0 : (v.finalVolume + 256) >> 9;
  // Surround plays in the middle; a song without the stereo flag is mono.
  m.pan = !song_.stereo || v.finalPan == 100 ? 128 : uint8_t(std::min(255, std::clamp(v.finalPan, 0, 64) * 4));
  // IT steps a voice by frequency / rate in 16.16; a voice at or above the
  // rate x 65536 stops.
  const uint64_t step = (uint64_t(v.frequency) << 16) / rate_;
  if (step >> 32) {
    v.on = false;
    return;
  }
  m.step = step << 16;
}

void Replayer::UpdateVoices() {
  for (int i = 0; i < Voices(); i++) {
    Slave &v = s_.slaves[size_t(i)];
    if (!v.on) continue;
    if (song_.instrumentMode)
      if (const it::Instrument *ins = song_.InstrumentAt(v.instrument)) UpdateEnvelopes(v, *ins);
    if (v.on) AutoVibrato(v);
    if (v.on) FinalVolume(v, i);
    if (!v.on) CutVoice(i);
  }
}

}  // namespace it214
