// Everything Impulse Tracker's replayer carries from one tick to the next,
// as one copyable value: the song's flow, the 64 host channels (pattern
// channels, with their effect memories), the 256 voices that sound (the
// tracker's "slave channels": a note, and the notes it left playing), and
// the mixer's voices that render them.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "tracker/PassState.h"
#include "tracker/impulsetracker/ImpulseTrackerFilter.h"
#include "tracker/mixer/Voice.h"

namespace it214 {

constexpr int kHostChannels = 64;
constexpr int kVoices = 256;
constexpr int kMinTempo = 31;  // the header may name 31; effects go no lower than 32

// One envelope of a voice: its value in 16.16, the slope to the next node
// and where it stands.
struct EnvelopeState {
  int32_t value = 0, delta = 0;
  int tick = 0, nextTick = 0;
  int node = 0;
  bool on = false;     // processing (S77..S7C switch it; the end clears it)
};

enum class LoopMode : uint8_t { kNone, kForward, kPingPong };

struct Slave {
  bool on = false;
  int host = -1;            // the host channel it belongs to
  bool background = false;  // left playing by a newer note (its channel no longer drives it)
  int instrument = 0;       // 1-based, 0 in sample mode
  int sample = 0;           // 1-based
  uint8_t key = 0;          // the note as written, for duplicate checks
  uint8_t note = 0;         // the note played (after the keyboard)
  int vol = 0, volSet = 0;  // 0..64: this tick's, and the one effects set
  int channelVolume = 64;   // 0..64
  int sampleVolume = 128;   // 0..128
  int fade = 1024;          // 0..1024
  bool fading = false, released = false;
  int pan = 32, panSet = 32;  // 0..64, 100 surround
  uint32_t frequency = 0, frequencySet = 0;  // Hz
  int finalVolume = 0;      // 0..32768
  int finalPan = 32;
  uint8_t nna = 0, dct = 0, dca = 0;  // as the instrument set them; a handled duplicate's are cleared
  EnvelopeState volumeEnvelope, panEnvelope, pitchEnvelope;
  int vibratoDepth = 0;     // auto-vibrato's depth, 8.8
  uint8_t vibratoPosition = 0;
  bool sustainReleased = false;  // the sustain loop is left
  // The filter: the cutoff and resonance it follows from its channel while
  // it belongs to it (and keeps when left in the background), the filter
  // envelope's factor, and the stage's state.
  uint8_t cutoff = 127, resonance = 0;
  int filterEnvelope = 255;
  FilterState filter;
};

struct HostChannel {
  // The row's event, as read (fields: it::EventField bits).
  uint8_t fields = 0, note = 0, instrument = 0, volume = 0, command = 0, param = 0;
  // The last note and instrument written, which a lone instrument or note
  // reuses; the keyboard's note and sample for them.
  uint8_t lastNote = 0, lastInstrument = 0, translated = 0, sample = 0;
  int voice = -1;       // the voice this channel drives (valid while `on`)
  bool on = false;      // the voice sounds for this channel
  int volSet = 64;      // 0..64, the volume a new note starts at
  int channelVolume = 64;
  int pan = 32;         // 0..64, 100 surround
  bool muted = false;   // disabled in the header: its voices are silent
  // What runs on the ticks after the first: the command (if the channel
  // sounds, or always), the volume column's effect, a tone portamento.
  bool effectIfOn = false, effectAlways = false, volumeEffectOn = false, portaOn = false;
  uint8_t volumeCommand = 0;  // the volume column's command, 0..9 (A..H and beyond)
  // Effect memories.
  uint8_t dkl = 0, efg = 0, gxx = 0, i = 0, j = 0, n = 0, o = 0, p = 0, q = 0, s = 0, t = 0, w = 0;
  uint8_t highOffset = 0, volumeColumnMemory = 0, macro = 0;
  // The running effect's data: a slide's amount a tick, its direction.
  int slide = 0;
  bool slideUp = false;
  uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoWaveform = 0, vibratoPosition = 0;
  int lastVibrato = 0, lastTremolo = 0;
  uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloWaveform = 0, tremoloPosition = 0;
  uint8_t panbrelloSpeed = 0, panbrelloDepth = 0, panbrelloWaveform = 0, panbrelloPosition = 0;
  int panbrelloHold = 0, panbrelloValue = 0;
  uint8_t tremorCount = 0, tremorOff = 0, tremorOnTicks = 0;
  bool tremorOn = true;
  uint8_t retrigCount = 0;
  int arpeggioTick = 0;
  uint32_t portaTarget = 0;  // Hz
  int portaSpeed = 0;        // G's (and L's) step, fixed when the row starts
  bool portaUp = false;
  int loopRow = 0, loopCount = 0;
  int cutTick = -1;         // SCx
  int delayTick = -1;       // SDx: the event waits for this tick
  uint8_t cutoff = 127, resonance = 0;  // the filter, as the macros set it
};

struct Flow {
  int speed = 6, tempo = 125, globalVolume = 128;
  int currentTick = 1;
  int rowDelay = 1;
  bool rowDelayOn = false;
  int processOrder = -1;   // the order being played
  int processRow = 0;      // the row being played; 0xFFFE after a jump or break
  int breakRow = 0;
  bool patternLooping = false;  // an SBx jump in this row: a later Cxx does nothing
  int pattern = 0, rows = 64;
  uint16_t random1 = 0x1234, random2 = 0x5678;
  // The rows played in this pass, with every channel's loop state.
  std::unordered_set<uint64_t> visited;
  bool wrapped = false;    // the order list ended: the next row starts the song again
  // Where the tick stepped last stands, for Position().
  int playOrder = 0, playPattern = 0, playRow = 0, playTick = 0;
  int lastPrintedOrder = -1;
};

struct State {
  Flow flow;
  std::vector<HostChannel> channels;  // kHostChannels
  std::vector<Slave> slaves;          // 64 up to kVoices, as many as have been needed
  std::vector<MixVoice> voices;       // one per slave, rendering it
  PassState pass;
};

}  // namespace it214
