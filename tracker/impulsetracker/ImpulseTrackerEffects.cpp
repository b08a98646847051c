// Impulse Tracker's commands A-Z and its volume column: what each does on
// the row's first tick (with the note, instrument and volume it comes
// with) and on the ticks after, with the tracker's memories.
#include <algorithm>
#include <cctype>

#include "tracker/impulsetracker/ImpulseTrackerReplayer.h"
#include "tracker/impulsetracker/ImpulseTrackerTables.h"

namespace it214 {
namespace {

// Runs each channel's command in two stages: CommandInit on the row's first tick and CommandTick
// on the ticks after. The first stage refreshes the memories, starts the note through InitNote or
// PitchSlideInit, and leaves the per-tick amount in ch.slide or a similar field. It also sets
// effectIfOn (run while the channel has a voice) or effectAlways (run regardless); without one of
// them CommandTick skips the command. The volume column runs beside this with its own pair of
// methods and its own flag, volumeEffectOn. Lasting changes go to volSet, panSet and frequencySet,
// while passing ones such as tremolo touch only vol, pan or frequency.
enum Command : uint8_t {
  kA = 1, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM, kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ
};

// Tone portamento speeds for volume column values 1 to 9; value 0 never indexes the table, as it
// keeps the memory.
constexpr uint8_t kPortaSpeeds[9] = {1, 4, 8, 16, 32, 64, 96, 128, 255};
// Lies outside the 0..64 pan range, so it can share the pan fields and a clamped pan slide can't
// produce it by accident.
constexpr int kSurround = 100;

// A Dxy-style byte: per-tick slide (x up, y down) or a fine step on the
// first tick (xF up, Fy down); DF0 and D0F act on the first tick too.
struct SlideByte {
  int perTick = 0;   // 0: none
  int fine = 0;      // applied now
  bool nowToo = false;
};

// The order of the tests settles the overlaps: F0 is a slide of 15 and not a fine step, and FF is
// a fine step of +15. Two nonzero digits with no F, such as 25, give no slide at all.
SlideByte ReadSlide(uint8_t value) {
  SlideByte s;
  const int hi = value >> 4, lo = value & 15;
  if (lo == 0) {
    s.perTick = hi;
    s.nowToo = hi == 15;
  } else if (hi == 0) {
    s.perTick = -lo;
    s.nowToo = lo == 15;
  } else if (lo == 15) {
    s.fine = hi;
  } else if (hi == 15) {
    s.fine = -lo;
  }
  return s;
}

// Type 3 is random: the low seven bits of `random` become -64..63. The other types ignore
// `random`, so callers pass 0 for them.
int Wave(unsigned type, uint8_t position, uint16_t random) {
  return (type & 3) == 3 ? int(random & 127) - 64 : Waveform(type, position);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // The cast matters: toupper on a negative char is undefined.
  c = char(std::toupper(static_cast<unsigned char>(c)));
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace

// Each command calls InitNote itself, because the order matters: some must store their memory or
// reset a position before the note starts, while others need the voice that the note brings.
void Replayer::CommandInit(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  Flow &f = s_.flow;
  const uint8_t x = ch.param;
  switch (ch.command) {
    case kA:
      if (x != 0) {
        // Shifts the running count by the change in speed instead of restarting it, so ticks that
        // S6x added on an earlier channel survive: at speed 6 with S62 the count is 8, and A03
        // makes it 8 - 6 + 3 = 5.
        f.currentTick = f.currentTick - f.speed + x;
        f.speed = x;
      }
      InitNote(c, false);
      break;
    case kB:
      // Stored one below the wanted order, so B00 leaves -1 here.
      f.processOrder = x - 1;
      f.processRow = 0xFFFE;
      InitNote(c, false);
      break;
    case kC:
      // Once SBx on an earlier channel has jumped back, a break must not overwrite the row it put
      // in processRow.
      if (!f.patternLooping) {
        f.breakRow = x;
        f.processRow = 0xFFFE;
      }
      InitNote(c, false);
      break;
    case kD:
    case kK:
    case kL: {
      if (ch.command == kD) InitNote(c, false);
      // D, K and L share one memory, so D00, K00 and L00 repeat whichever of the three last had a
      // parameter.
      if (x != 0 || ch.command == kD) ch.dkl = x ? x : ch.dkl;
      if (ch.command == kK) {
        InitNote(c, false);
        if (!ch.on) break;
        Vibrato(ch, VoiceOf(ch), !song_.oldEffects);
        ch.effectAlways = true;
      }
      if (ch.command == kL) {
        if (!ch.on) break;
        PitchSlideInit(ch, VoiceOf(ch), true);
      }
      if (!ch.on) break;
      Slave *v = VoiceOf(ch);
      const SlideByte s = ReadSlide(ch.dkl);
      // Must be set before VolumeSlide below, which takes its amount from ch.slide and not from
      // its arguments.
      ch.slide = s.perTick;
      if (s.perTick) ch.effectIfOn = true;
      if (s.nowToo) VolumeSlide(ch, v, 0, true);
      if (s.fine) {
        // A fine step happens here only: D4F adds 4 once and, with perTick at 0, asks for no later
        // ticks.
        const int vol = std::clamp(v->volSet + s.fine, 0, 64);
        v->vol = v->volSet = ch.volSet = vol;
      }
      break;
    }
    case kE:
    case kF: {
      InitNote(c, false);
      // E and F share this memory with each other, with the volume column's pitch slides and,
      // unless compatibleGxx is set, with G.
      if (x) ch.efg = x;
      if (!ch.on || ch.efg == 0) break;
      Slave *v = VoiceOf(ch);
      const bool up = ch.command == kF;
      // Below E0 the parameter is a slide for the later ticks, four units per step: E10 moves 64 a
      // tick. EEx and EFx act once, now: EE2 moves 2 and EF2 moves 8.
      if ((ch.efg & 0xF0) < 0xE0) {
        ch.slide = ch.efg << 2;
        ch.slideUp = up;
        ch.effectIfOn = true;
        break;
      }
      const unsigned amount = (ch.efg & 0xF0) == 0xE0 ? ch.efg & 15u : (ch.efg & 15u) << 2;
      if (amount == 0) break;
      if (up)
        SlideUp(*v, amount, true);
      else
        SlideDown(*v, amount, true);
      break;
    }
    case kG:
      if (x) (song_.compatibleGxx ? ch.gxx : ch.efg) = x;
      // A sounding voice is kept and given a target; only a channel without one starts the note
      // normally.
      if (!ch.on)
        InitNote(c, false);
      else
        PitchSlideInit(ch, VoiceOf(ch), false);
      break;
    case kH:
    case kU: {
      // A new note restarts the waveform. Note-offs, cuts and the like, from 120 up, leave the
      // position alone.
      if ((ch.fields & it::kHasNote) && ch.lastNote < 120) ch.vibratoPosition = 0, ch.lastVibrato = 0;
      const int speed = (x >> 4) << 2;
      // U is four times finer than H: H84 stores depth 16 and U84 stores 4. Old effects double
      // either.
      int depth = ch.command == kH ? (x & 15) << 2 : x & 15;
      if (speed) ch.vibratoSpeed = uint8_t(speed);
      if (depth) {
        if (song_.oldEffects) depth <<= 1;
        ch.vibratoDepth = uint8_t(depth);
      }
      InitNote(c, false);
      if (ch.on) {
        ch.effectIfOn = true;
        Vibrato(ch, VoiceOf(ch), !song_.oldEffects);
      }
      break;
    }
    case kI:
      InitNote(c, false);
      if (x) ch.i = x;
      if (ch.on) {
        ch.effectIfOn = true;
        // Old effects make both phases a tick longer: I43 is 4 ticks on and 3 off, or 5 and 4 with
        // old effects.
        ch.tremorOff = uint8_t((ch.i & 15) + (song_.oldEffects ? 1 : 0));
        ch.tremorOnTicks = uint8_t((ch.i >> 4) + (song_.oldEffects ? 1 : 0));
        Tremor(ch, VoiceOf(ch));
      }
      break;
    case kJ:
      InitNote(c, false);
      // Arpeggio advances this before using it, so the first tick has the plain note, the second
      // adds x, the third y, and then the cycle repeats.
      ch.arpeggioTick = 0;
      if (x) ch.j = x;
      if (ch.on) ch.effectIfOn = true;
      break;
    case kM:
      InitNote(c, false);
      // Values above 64 are ignored, not clamped.
      if (x <= 64) {
        ch.channelVolume = x;
        if (Slave *v = VoiceOf(ch)) v->channelVolume = x;
      }
      break;
    case kN:
    case kW: {
      if (x) (ch.command == kN ? ch.n : ch.w) = x;
      InitNote(c, false);
      const SlideByte s = ReadSlide(ch.command == kN ? ch.n : ch.w);
      ch.slide = s.perTick;
      // The channel or global volume must slide even when no voice sounds, hence effectAlways.
      // Unlike D, nowToo isn't used here, so NF0 begins on the next tick.
      if (s.perTick) ch.effectAlways = true;
      if (s.fine) {
        if (ch.command == kN) {
          ch.channelVolume = std::clamp(ch.channelVolume + s.fine, 0, 64);
          if (Slave *v = VoiceOf(ch)) v->channelVolume = ch.channelVolume;
        } else {
          f.globalVolume = std::clamp(f.globalVolume + s.fine, 0, 128);
        }
      }
      break;
    }
    case kO: {
      if (x) ch.o = x;
      InitNote(c, false);
      // The offset applies only when the cell brings a note or instrument, the note is a playable
      // one and a voice is sounding.
      if (!(ch.fields & (it::kHasNote | it::kHasInstrument)) || ch.translated >= 120 || !ch.on) break;
      const Slave &v = s_.slaves[size_t(ch.voice)];
      const PreparedSample *ps = song_.SampleAt(v.sample);
      if (!ps) break;
      // While the key is held the sustain loop, if there is one, bounds the offset; otherwise the
      // ordinary loop does, or the sample's length when it has none.
      const PlayedLoop &loop = !v.sustainReleased && ps->sustain.mode != LoopMode::kNone ? ps->sustain : ps->loop;
      const uint32_t end = loop.mode == LoopMode::kNone ? ps->length : loop.end;
      // SAx supplies bits 16 and up: SA1 with O80 gives 0x18000, or 98304.
      uint32_t offset = (uint32_t(ch.highOffset) << 16) | (uint32_t(ch.o) << 8);
      if (offset >= end) {
        // An offset past the end is dropped, leaving the sample where InitNote started it; with
        // old effects it goes to the last point instead.
        if (!song_.oldEffects) break;
        offset = end - 1;
      }
      s_.voices[size_t(ch.voice)].position = 0;
      SetPosition(ch.voice, offset);
      break;
    }
    case kP: {
      if (x) ch.p = x;
      InitNote(c, false);
      Slave *v = VoiceOf(ch);
      const int pan = v ? v->panSet : ch.pan;
      // Surround isn't a position, so there is nothing to slide from.
      if (pan == kSurround) break;
      const SlideByte s = ReadSlide(ch.p);
      // P slides the other way round: x left, y right.
      ch.slide = -s.perTick;
      if (s.perTick) ch.effectAlways = true;
      if (s.fine) SetPan(ch, v, std::clamp(pan - s.fine, 0, 64));
      break;
    }
    case kQ:
      InitNote(c, false);
      if (x) ch.q = x;
      if (!ch.on) break;
      ch.effectIfOn = true;
      // A new note loads the full count, so Q03 first retriggers three ticks later. Without a note
      // the count runs on from the previous row, and this tick counts too.
      if (ch.fields & it::kHasNote)
        ch.retrigCount = ch.q & 15;
      else
        Retrigger(ch, VoiceOf(ch), ch.voice);
      break;
    case kR: {
      if (x >> 4) ch.tremoloSpeed = uint8_t((x >> 4) << 2);
      if (x & 15) ch.tremoloDepth = uint8_t((x & 15) << 1);
      InitNote(c, false);
      if (ch.on) {
        ch.effectIfOn = true;
        Tremolo(ch, VoiceOf(ch), !song_.oldEffects);
      }
      break;
    }
    case kS:
      SpecialInit(c);
      break;
    case kT:
      if (x) ch.t = x;
      // From 20 hex up the value is the tempo itself; below that it is a slide, which CommandTick
      // applies on the later ticks.
      if (ch.t >= 0x20) {
        f.tempo = ch.t;
      } else {
        ch.effectAlways = true;
      }
      InitNote(c, false);
      break;
    case kV:
      InitNote(c, false);
      if (x <= 0x80) f.globalVolume = x;
      break;
    case kX:
      InitNote(c, false);
      // Scales 0..255 to 0..64 with rounding: 80 hex gives 130 >> 2 = 32 and FF gives 257 >> 2 =
      // 64.
      SetPan(ch, VoiceOf(ch), (x + 2) >> 2);
      break;
    case kY:
      if (x >> 4) ch.panbrelloSpeed = x >> 4;
      if (x & 15) ch.panbrelloDepth = uint8_t((x & 15) << 1);
      InitNote(c, false);
      if (ch.on) {
        ch.effectIfOn = true;
        Panbrello(ch, VoiceOf(ch));
      }
      break;
    case kZ:
      // The macro runs after the note has been started.
      InitNote(c, false);
      RunMacro(ch, VoiceOf(ch), x);
      break;
    default:
      InitNote(c, false);
      break;
  }
}

void Replayer::SpecialInit(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  Flow &f = s_.flow;
  // One memory holds the whole byte, so S00 repeats the last S command, kind and value alike.
  if (ch.param) ch.s = ch.param;
  const int kind = ch.s >> 4, x = ch.s & 15;
  // Returns before InitNote: the cell's note waits until CommandTick sees delayTick. effectAlways
  // is needed because the channel may have no voice until then.
  if (kind == 0xD) {
    // The event waits x ticks (SD0 as SD1), counted from this tick: a row
    // that ends first never plays it, and each repeat of a row delay starts
    // the count again.
    ch.delayTick = f.playTick + std::max(x, 1);
    ch.effectAlways = true;
    return;
  }
  InitNote(c, false);
  Slave *v = VoiceOf(ch);
  switch (kind) {
    case 0x3:
      if (x <= 3) ch.vibratoWaveform = uint8_t(x);
      break;
    case 0x4:
      if (x <= 3) ch.tremoloWaveform = uint8_t(x);
      break;
    case 0x5:
      if (x <= 3) ch.panbrelloWaveform = uint8_t(x), ch.panbrelloPosition = 0;
      break;
    case 0x6:
      // Adds to the running count, so S6x on several channels accumulates within a row.
      f.currentTick += x;
      break;
    case 0x7:
      // 0 to 2 act on the background voices this channel has left behind, and need no current
      // voice. The rest change the current voice: 3 to 6 choose its nna 0 to 3, then come pairs of
      // off and on for the volume (7, 8), pan (9, A) and pitch (B, C) envelopes.
      if (x <= 2) {
        for (int i = 0; i < Voices(); i++) {
          Slave &b = s_.slaves[size_t(i)];
          if (!b.on || !b.background || b.host != c) continue;
          if (x == 0)
            CutVoice(i);
          else if (x == 1)
            NoteOff(b);
          else
            NoteFade(b);
        }
      } else if (v && x <= 6) {
        v->nna = uint8_t(x - 3);
      } else if (v && x <= 0xC) {
        EnvelopeState &e = x <= 8 ? v->volumeEnvelope : x <= 0xA ? v->panEnvelope : v->pitchEnvelope;
        e.on = (x & 1) == 0;
      }
      break;
    case 0x8:
      // Multiplying by 17 spreads 0..15 over 0..255, and the rest is X's scaling: S88 gives 138 >>
      // 2 = 34, S8F gives 64.
      SetPan(ch, v, ((x * 17) + 2) >> 2);
      break;
    case 0x9:
      if (x == 1) SetPan(ch, v, kSurround);
      break;
    case 0xA:
      ch.highOffset = uint8_t(x);
      break;
    case 0xB:
      if (x == 0) {
        ch.loopRow = f.processRow;
      } else if (ch.loopCount == 0 || --ch.loopCount != 0) {
        if (ch.loopCount == 0) ch.loopCount = x;
        f.processRow = ch.loopRow - 1;
        f.patternLooping = true;
      } else {
        // The finished loop moves its start past this row, so a later SBx without its own SB0
        // doesn't reach back into it.
        ch.loopRow = f.processRow + 1;
      }
      break;
    case 0xC:
      if (ch.on) {
        // Counted from this tick; SC0 cuts on the next tick, like SC1.
        ch.cutTick = f.playTick + std::max(x, 1);
        ch.effectIfOn = true;
      }
      break;
    case 0xE:
      // The first SEx read on the row wins; others are ignored while the flag stands. SE2 stores
      // 3.
      if (!f.rowDelayOn) {
        f.rowDelay = x + 1;
        f.rowDelayOn = true;
      }
      break;
    case 0xF:
      ch.macro = uint8_t(x);
      break;
    default:
      break;
  }
}

// The volume column goes first and has its own flag, so it runs even when the command itself has
// nothing to do on this tick.
void Replayer::CommandTick(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  Flow &f = s_.flow;
  if (ch.on && ch.volumeEffectOn) VolumeColumnTick(c);
  if (!ch.effectAlways && !(ch.effectIfOn && ch.on)) return;
  Slave *v = VoiceOf(ch);
  switch (ch.command) {
    case kD:
      if (v) VolumeSlide(ch, v, 0, false);
      break;
    case kE:
    case kF:
      if (!v) break;
      if (ch.slideUp)
        SlideUp(*v, unsigned(ch.slide), true);
      else
        SlideDown(*v, unsigned(ch.slide), true);
      break;
    case kG:
      TonePortamento(ch, v, ch.portaSpeed);
      break;
    case kH:
    case kU:
      if (v) Vibrato(ch, v, true);
      break;
    case kI:
      if (v) Tremor(ch, v);
      break;
    case kJ:
      if (v) Arpeggio(ch, v);
      break;
    case kK:
      if (v) Vibrato(ch, v, true), VolumeSlide(ch, v, 0, false);
      break;
    case kL:
      TonePortamento(ch, v, ch.portaSpeed);
      if (v) VolumeSlide(ch, v, 0, false);
      break;
    case kN:
      ch.channelVolume = std::clamp(ch.channelVolume + ch.slide, 0, 64);
      if (v) v->channelVolume = ch.channelVolume;
      break;
    case kP:
      if (v) SetPan(ch, v, std::clamp(v->panSet + ch.slide, 0, 64));
      else SetPan(ch, v, std::clamp(ch.pan + ch.slide, 0, 64));
      break;
    case kQ:
      if (v) Retrigger(ch, v, ch.voice);
      break;
    case kR:
      if (v) Tremolo(ch, v, true);
      break;
    case kS:
      // A tick of -1 means nothing is pending; both waits are put back to it once they fire, so
      // each happens once.
      if (ch.cutTick >= 0 && f.playTick == ch.cutTick && v) {
        CutVoice(ch.voice);
        ch.cutTick = -1;
      }
      if (ch.delayTick >= 0 && f.playTick == ch.delayTick) {
        ch.delayTick = -1;
        // Cleared before InitNote, as the delayed event has nothing further to run on this row.
        ch.effectAlways = false;
        InitNote(c, false);
      }
      break;
    case kT:
      // 1y raises the tempo by y a tick and 0y lowers it: T13 adds 3, T03 takes 3 away, within
      // 32..255.
      f.tempo = std::clamp(f.tempo + ((ch.t & 0xF0) == 0x10 ? (ch.t & 15) : -(ch.t & 15)), 32, 255);
      break;
    case kW:
      f.globalVolume = std::clamp(f.globalVolume + ch.slide, 0, 128);
      break;
    case kY:
      if (v) Panbrello(ch, v);
      break;
    default:
      break;
  }
}

// The volume column's effect byte: 65..74 fine up, 75..84 fine down, 85..94
// up, 95..104 down, 105..114 pitch down, 115..124 pitch up, 193..202 tone
// portamento, 203..212 vibrato depth (IT decodes the rest into these too).
void Replayer::VolumeColumnInit(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  if (!(ch.fields & it::kHasVolume)) return;
  int code = (ch.volume & 0x7F) - 65;
  if (code < 0) return;
  // Bytes with the top bit set continue the numbering after the first six groups: 193 gives 65 -
  // 65 + 60 = 60, command 6 with value 0. Bytes 128..192 are pans and have already returned above.
  if (ch.volume & 0x80) code += 60;
  const int cmd = code / 10, value = code % 10;
  ch.volumeCommand = uint8_t(cmd);
  // Value 0 keeps the memory. The four volume commands share one; pitch slides store value x 4 in
  // E and F's memory, and the tick multiplies by 4 again, so value 3 moves 48 a tick.
  if (value > 0) {
    if (cmd < 4)
      ch.volumeColumnMemory = uint8_t(value);
    else if (cmd < 6)
      ch.efg = uint8_t(value << 2);
    else if (cmd == 6)
      (song_.compatibleGxx ? ch.gxx : ch.efg) = kPortaSpeeds[value - 1];
  }
  Slave *v = VoiceOf(ch);
  if (!v) {
    // Without a voice the vibrato depth is still remembered, but no effect is switched on.
    if (cmd == 7 && value) ch.vibratoDepth = uint8_t(value << 2);
    return;
  }
  if (cmd > 1) {
    // Must be set before PitchSlideInit, which calls back here while the flag is clear; the flag
    // ends that mutual recursion.
    ch.volumeEffectOn = true;
    if (cmd > 6) {
      if (value) ch.vibratoDepth = uint8_t(value << 2);
      Vibrato(ch, v, !song_.oldEffects);
    } else if (cmd == 6) {
      PitchSlideInit(ch, v, false);
    }
  } else {
    // The fine steps are complete now, so volumeEffectOn stays as it was and no later tick repeats
    // them.
    const int step = cmd == 1 ? -ch.volumeColumnMemory : ch.volumeColumnMemory;
    v->vol = v->volSet = ch.volSet = std::clamp(v->volSet + step, 0, 64);
  }
}

void Replayer::VolumeColumnTick(int c) {
  HostChannel &ch = s_.channels[size_t(c)];
  Slave *v = VoiceOf(ch);
  if (!v) return;
  switch (ch.volumeCommand & 7) {
    case 2:
    case 3: {
      const int vol = v->volSet + (ch.volumeCommand == 2 ? ch.volumeColumnMemory : -ch.volumeColumnMemory);
      // The slide switches itself off only when a step would overshoot; landing exactly on 0 or 64
      // leaves it on for one more tick.
      if (vol < 0 || vol > 64) ch.volumeEffectOn = false;
      v->vol = v->volSet = ch.volSet = std::clamp(vol, 0, 64);
      break;
    }
    case 4: SlideDown(*v, unsigned(ch.efg) << 2, true); break;
    case 5: SlideUp(*v, unsigned(ch.efg) << 2, true); break;
    case 6: TonePortamento(ch, v, (song_.compatibleGxx ? ch.gxx : ch.efg) << 2); break;
    case 7: Vibrato(ch, v, true); break;
    default: break;
  }
}

// D (and K, L) on the voice's volume.
void Replayer::VolumeSlide(HostChannel &ch, Slave *v, uint8_t, bool) {
  if (!v) return;
  // Works from volSet, so tremolo or tremor on vol doesn't build up in the slide. The voice and
  // the channel are kept at the same volume.
  v->vol = v->volSet = ch.volSet = std::clamp(v->volSet + ch.slide, 0, 64);
}

void Replayer::ChannelVolumeSlide(HostChannel &, Slave *, bool) {}
void Replayer::GlobalVolumeSlide(HostChannel &, bool) {}
void Replayer::PanSlide(HostChannel &, Slave *, bool) {}

// G (and L, the volume column's G): the target from the cell's note, the
// sample or instrument a number in the cell brings, the volume and the
// slide's direction.
void Replayer::PitchSlideInit(HostChannel &ch, Slave *v, bool) {
  if (!v) return;
  const int voice = ch.voice;
  // A number in the cell doesn't restart the note. With compatibleGxx the voice keeps its sample
  // and only its instrument state is renewed; otherwise a different sample takes over from its
  // first point, and an unchanged instrument and sample leave the voice alone.
  if ((ch.fields & it::kHasInstrument) && ch.sample > 0 && song_.SampleAt(ch.sample)) {
    bool changeInstrument = false;
    if (song_.compatibleGxx) {
      changeInstrument = true;
      v->sampleVolume = song_.StoredSample(v->sample).globalVolume * 2;
    } else {
      const int instrument = song_.instrumentMode ? ch.lastInstrument : 0;
      v->key = ch.lastNote;
      if (v->instrument != instrument || v->sample != ch.sample) {
        if (v->sample != ch.sample) {
          v->sample = ch.sample;
          v->vibratoDepth = 0;
          v->sampleVolume = song_.StoredSample(v->sample).globalVolume * 2;
          s_.voices[size_t(voice)].position = 0;
          SetPosition(voice, 0);
        }
        v->instrument = instrument;
        changeInstrument = true;
      }
    }
    const it::Instrument *ins = song_.InstrumentAt(ch.lastInstrument);
    if (song_.instrumentMode && changeInstrument && ins) {
      // Makes the voice as if its key had just been pressed: full fade level, not released,
      // envelopes from the start.
      v->fade = 1024;
      v->fading = v->released = false;
      ResetEnvelopes(*v);
      v->nna = ins->nna, v->dct = ins->dct, v->dca = ins->dca;
      // Scales by the instrument's volume out of 128: a sample volume of 64 doubles to 128, and an
      // instrument at 64 then halves it to 64.
      v->sampleVolume = (ins->globalVolume * v->sampleVolume) >> 7;
    }
  }
  // In instrument mode the channel's translated note is used even when the cell has none;
  // otherwise the cell must hold a note. Only notes up to 119 give a target; the others act on the
  // voice as off, cut or fade.
  if (song_.instrumentMode || (ch.fields & it::kHasNote)) {
    if (ch.translated <= 119) {
      v->note = ch.translated;
      ch.portaTarget = NoteFrequency(v->sample, ch.translated);
      ch.portaOn = true;
    } else if (ch.translated == it::kNoteOff) {
      NoteOff(*v);
    } else if (ch.translated == it::kNoteCut) {
      CutVoice(voice);
      // The voice has been cut, so no volume or slide is set up for it.
      return;
    } else {
      NoteFade(*v);
    }
  }
  const bool volumeSet = (ch.fields & it::kHasVolume) && ch.volume <= 64;
  // What remains below 65 without the top bit is a pan, 128..192: 160 sets pan 32.
  if ((ch.fields & it::kHasVolume) && !volumeSet && (ch.volume & 0x7F) < 65) SetPan(ch, v, ch.volume - 128);
  if (volumeSet || (ch.fields & it::kHasInstrument)) {
    // The cell's own volume beats the sample's default, which is read only now so that it belongs
    // to any sample just swapped in.
    const int vol = volumeSet ? ch.volume : song_.StoredSample(v->sample).volume;
    v->vol = v->volSet = ch.volSet = std::min(vol, 64);
  }
  // portaOn may still stand from an earlier row, so a G without a note carries on towards the old
  // target.
  if (ch.portaOn) {
    const int speed = (song_.compatibleGxx ? ch.gxx : ch.efg) << 2;
    if (speed > 0 && v->frequencySet != ch.portaTarget) {
      ch.portaSpeed = speed;
      ch.portaUp = v->frequencySet < ch.portaTarget;
      // When the volume column asked for the slide, volumeEffectOn already drives it; setting
      // effectIfOn as well would also run the tick part of whatever command the cell holds.
      if (!ch.volumeEffectOn) ch.effectIfOn = true;
    }
  }
  // Recovers the channel's index from its address, so `ch` must be an element of s_.channels.
  if (!ch.volumeEffectOn) VolumeColumnInit(int(&ch - s_.channels.data()));
}

// One tick of tone portamento by `speed`: G and L keep the step their row
// began with, the volume column's G takes the memory as it is now.
void Replayer::TonePortamento(HostChannel &ch, Slave *v, int speed) {
  if (!ch.portaOn || !v || speed <= 0) return;
  if (ch.portaUp) {
    SlideUp(*v, unsigned(speed), true);
    // A voice switched off by SlideUp counts as having passed the target: it is switched on again
    // and placed exactly there.
    if (v->frequency >= ch.portaTarget || !v->on) {
      v->on = true;
      v->frequency = v->frequencySet = ch.portaTarget;
      ch.portaOn = false;
      // Arrival ends only the volume column's portamento; another volume column effect on the row
      // keeps running.
      ch.volumeEffectOn = ch.volumeEffectOn && ch.volumeCommand != 6;
    }
  } else {
    SlideDown(*v, unsigned(speed), true);
    if (v->frequency <= ch.portaTarget) {
      v->frequency = v->frequencySet = ch.portaTarget;
      ch.portaOn = false;
      ch.volumeEffectOn = ch.volumeEffectOn && ch.volumeCommand != 6;
    }
  }
}

// Vibrato (H, U, K, the volume column's H): the waveform's value at the
// next position, on this tick's pitch only. Old effects: the first tick
// re-applies the last value instead, negated.
void Replayer::Vibrato(HostChannel &ch, Slave *v, bool advance) {
  if (!v) return;
  if (advance) {
    // Wraps at 256: a speed of 32 returns to the same point after 8 ticks.
    ch.vibratoPosition = uint8_t(ch.vibratoPosition + ch.vibratoSpeed);
    // A random number is drawn only for the random waveform, so the other waveforms don't advance
    // the generator.
    const int wave = Wave(ch.vibratoWaveform, ch.vibratoPosition, (ch.vibratoWaveform & 3) == 3 ? Random() : 0);
    // Divides by 64 with rounding: wave 64 at depth 16 gives (4096 + 128) >> 8 = 16.
    ch.lastVibrato = ((wave * ch.vibratoDepth) * 4 + 128) >> 8;
    if (song_.oldEffects) ch.lastVibrato = -ch.lastVibrato;
  }
  const int value = ch.lastVibrato;
  if (value > 0) SlideUp(*v, unsigned(value), false);
  if (value < 0) SlideDown(*v, unsigned(-value), false);
}

void Replayer::Tremolo(HostChannel &ch, Slave *v, bool advance) {
  if (!v) return;
  if (advance) {
    ch.tremoloPosition = uint8_t(ch.tremoloPosition + ch.tremoloSpeed);
    const int wave = Wave(ch.tremoloWaveform, ch.tremoloPosition, (ch.tremoloWaveform & 3) == 3 ? Random() : 0);
    ch.lastTremolo = ((wave * ch.tremoloDepth) * 4 + 128) >> 8;
  }
  // Only vol changes; volSet keeps the volume that slides and retriggers start from.
  v->vol = std::clamp(v->vol + ch.lastTremolo, 0, 64);
}

void Replayer::Panbrello(HostChannel &ch, Slave *v) {
  if (!v || v->panSet == kSurround) return;
  int wave;
  if ((ch.panbrelloWaveform & 3) == 3) {
    // The random waveform holds each value for `speed` ticks.
    if (--ch.panbrelloHold <= 0) {
      ch.panbrelloHold = ch.panbrelloSpeed;
      ch.panbrelloValue = int(Random() & 127) - 64;
    }
    wave = ch.panbrelloValue;
  } else {
    ch.panbrelloPosition = uint8_t(ch.panbrelloPosition + ch.panbrelloSpeed);
    wave = Waveform(ch.panbrelloWaveform, ch.panbrelloPosition);
  }
  const int value = ((wave * ch.panbrelloDepth) * 4 + 128) >> 8;
  // Measured from panSet each time, so the swings don't accumulate.
  v->pan = std::clamp(v->panSet + value, 0, 64);
}

void Replayer::Tremor(HostChannel &ch, Slave *v) {
  if (!v) return;
  // The count carries over between rows, as CommandInit doesn't reset it. At zero the phase flips,
  // and a phase of length 0 still lasts one tick.
  if (ch.tremorCount == 0) {
    ch.tremorOn = !ch.tremorOn;
    ch.tremorCount = std::max<uint8_t>(ch.tremorOn ? ch.tremorOnTicks : ch.tremorOff, 1);
  }
  ch.tremorCount--;
  if (!ch.tremorOn) v->vol = 0;
}

void Replayer::Arpeggio(HostChannel &ch, Slave *v) {
  ch.arpeggioTick = (ch.arpeggioTick + 1) % 3;
  if (ch.arpeggioTick == 0) return;
  const int semitones = ch.arpeggioTick == 1 ? ch.j >> 4 : ch.j & 15;
  // The table's factors are 16.16 fixed point with entry 60 as the unshifted pitch. The product
  // needs 64 bits; a result beyond 32 bits becomes frequency 0.
  const uint64_t f = (uint64_t(v->frequency) * kPitchTable[60 + semitones]) >> 16;
  v->frequency = f > 0xFFFFFFFFull ? 0 : uint32_t(f);
}

// Q: every y ticks the sample starts again, its volume changed by x.
void Replayer::Retrigger(HostChannel &ch, Slave *v, int voice) {
  if (!v) return;
  // Counts on every call and acts only on reaching zero, then reloads from Q's low digit.
  if (--ch.retrigCount != 0) return;
  ch.retrigCount = ch.q & 15;
  int vol = v->volSet;
  // Digits 0 and 8 leave the volume as it is. The result is clamped below: 48 with E gives 72,
  // stored as 64.
  switch (ch.q >> 4) {
    case 1: vol -= 1; break;
    case 2: vol -= 2; break;
    case 3: vol -= 4; break;
    case 4: vol -= 8; break;
    case 5: vol -= 16; break;
    case 6: vol = vol * 2 / 3; break;
    case 7: vol >>= 1; break;
    case 9: vol += 1; break;
    case 0xA: vol += 2; break;
    case 0xB: vol += 4; break;
    case 0xC: vol += 8; break;
    case 0xD: vol += 16; break;
    case 0xE: vol = vol * 3 / 2; break;
    case 0xF: vol *= 2; break;
    default: break;
  }
  v->vol = v->volSet = ch.volSet = std::clamp(vol, 0, 64);
  s_.voices[size_t(voice)].position = 0;
  SetPosition(voice, 0);
}

// Zxx: the parametered macro the channel's SFx chose (xx below 0x80) or a
// fixed one. Of what a macro sends, IT itself acts on F0 F0 00 xx (the
// channel's filter cutoff) and F0 F0 01 xx (its resonance).
void Replayer::RunMacro(HostChannel &ch, Slave *, uint8_t value) {
  const it::MidiConfig &midi = song_.song->midi;
  // Values from 80 hex up choose a fixed macro by their low seven bits: Z85 takes number 5.
  const std::string &text = value < 0x80 ? midi.parametered[ch.macro & 15] : midi.fixed[value & 0x7F];
  uint8_t bytes[16];
  size_t count = 0;
  int high = -1;
  for (char c : text) {
    if (count == sizeof bytes) break;
    // A z sends the parameter as a whole byte and drops any single digit waiting for its partner.
    // Other non-hex characters are skipped without breaking a pair, so "F 0" still reads as F0.
    if (c == 'z' || c == 'Z') {
      bytes[count++] = value;
      high = -1;
      continue;
    }
    const int digit = HexDigit(c);
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes[count++] = uint8_t(high << 4 | digit);
      high = -1;
    }
  }
  // Needs all four bytes before looking at them, and a value of at most 7F. "F0F000z" with Z40
  // sends F0 F0 00 40 and sets the cutoff to 64.
  if (count >= 4 && bytes[0] == 0xF0 && bytes[1] == 0xF0 && bytes[3] <= 0x7F) {
    if (bytes[2] == 0) ch.cutoff = bytes[3];
    if (bytes[2] == 1) ch.resonance = bytes[3];
  }
}

}  // namespace it214
