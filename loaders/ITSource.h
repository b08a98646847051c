// An IT file as Impulse Tracker loads it, for the tracker rules: the header
// fields the replayer plays by, the order list as the tracker keeps it (one
// entry fewer than stored, the rest 255), the instruments in the new layout
// whatever format the file used (old ones converted as the tracker converts
// them), the samples with their data decoded to 16-bit points (8-bit data
// scaled by 256, the left channel of a stereo sample), every pattern's
// events unpacked, the song message and the MIDI configuration.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace it {

constexpr unsigned kChannels = 64;  // host channels
constexpr unsigned kOrders = 256;
// Order entries from 200 up, but the skip marker, end the song: no pattern
// past 199 can be played.
constexpr unsigned kMaxPatterns = 200;
// A cell's instrument byte names at most 255; IT itself edits 99, other
// trackers write more into the same format.
constexpr unsigned kMaxInstruments = 255;
constexpr unsigned kMaxSamples = 255;
constexpr unsigned kEnvelopeNodes = 25;
constexpr unsigned kKeyboardNotes = 120;
constexpr uint8_t kSkipOrder = 254, kEndOrder = 255;
constexpr uint8_t kNoteOff = 255, kNoteCut = 254;  // notes 120..253 fade the note

// Header flags (offset 0x2C).
enum SongFlag : uint16_t {
  kStereo = 1,
  kInstruments = 4,
  kLinearSlides = 8,
  kOldEffects = 16,
  kCompatibleGxx = 32,
};

// Which fields an event holds, whether stored in the cell or repeated from
// the channel's last value.
enum EventField : uint8_t { kHasNote = 1, kHasInstrument = 2, kHasVolume = 4, kHasCommand = 8 };

struct Event {
  uint8_t channel = 0;  // 0..63
  uint8_t fields = 0;   // EventField bits
  uint8_t note = 0;     // 0..119 C-0..B-9, 255 off, 254 cut, 120..253 fade
  uint8_t instrument = 0;
  uint8_t volume = 0;   // the volume column byte
  uint8_t command = 0;  // 1 = A .. 26 = Z; 0 none
  uint8_t param = 0;
};

// A pattern as a list of events, row by row: the events of row r are
// events[rowStart[r] .. rowStart[r + 1]). Rows past the packed data hold
// none, so rowStart may be shorter than rows + 1.
struct Pattern {
  uint16_t rows = 64;
  std::vector<uint32_t> rowStart{0};
  std::vector<Event> events;

  // The events of `row`: [first, last).
  void RowEvents(unsigned row, const Event *&first, const Event *&last) const {
    if (row + 1 >= rowStart.size()) {
      first = last = nullptr;
      return;
    }
    first = events.data() + rowStart[row];
    last = events.data() + rowStart[row + 1];
  }
};

struct EnvelopeNode {
  int8_t value = 0;
  uint16_t tick = 0;
};

// Envelope flags.
enum EnvelopeFlag : uint8_t { kEnvOn = 1, kEnvLoop = 2, kEnvSustain = 4, kEnvCarry = 8, kEnvFilter = 128 };

struct Envelope {
  uint8_t flags = 0;
  uint8_t count = 0;  // nodes in use, at most kEnvelopeNodes
  uint8_t loopBegin = 0, loopEnd = 0, sustainBegin = 0, sustainEnd = 0;
  std::array<EnvelopeNode, kEnvelopeNodes> nodes{};
};

struct Instrument {
  std::string name, fileName;
  uint8_t nna = 0;  // 0 cut, 1 continue, 2 note off, 3 note fade
  uint8_t dct = 0;  // duplicate check type: 0 off, 1 note, 2 sample, 3 instrument
  uint8_t dca = 0;  // duplicate check action: 0 cut, 1 note off, 2 note fade
  uint16_t fadeOut = 0;  // 0..1024 a tick (old instruments' values doubled)
  int8_t pitchPanSeparation = 0;
  uint8_t pitchPanCentre = 60;
  uint8_t globalVolume = 128;  // 0..128
  uint8_t pan = 32 + 128;      // bit 7 set: not used
  uint8_t randomVolume = 0, randomPan = 0;
  uint8_t filterCutoff = 0, filterResonance = 0;  // bit 7: set on each new note
  uint8_t midiChannel = 0, midiProgram = 0;
  uint16_t midiBank = 0;
  // Per key: the note it plays and the 1-based sample (0 none).
  std::array<std::array<uint8_t, 2>, kKeyboardNotes> keyboard{};
  Envelope volumeEnvelope, panEnvelope, pitchEnvelope;
};

// Sample flags.
enum SampleFlag : uint8_t {
  kSampleData = 1,
  kSample16Bit = 2,
  kSampleStereo = 4,
  kSampleCompressed = 8,
  kSampleLoop = 16,
  kSampleSustain = 32,
  kSamplePingPong = 64,
  kSampleSustainPingPong = 128,
};

struct Sample {
  std::string name, fileName;
  uint8_t globalVolume = 64;  // 0..64
  uint8_t flags = 0;
  uint8_t volume = 64;  // 0..64
  uint8_t convert = 1;  // Cvt as stored
  uint8_t pan = 32;     // bit 7 set: used
  uint32_t length = 0;  // points as stored
  uint32_t loopBegin = 0, loopEnd = 0, sustainBegin = 0, sustainEnd = 0;
  uint32_t c5Speed = 8363;
  uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoRate = 0, vibratoType = 0;
  // The points the file holds, at most `length`: what IT would not load
  // (conversions it does not know, data past the file's end) is not here.
  std::vector<int16_t> data;
};

// The MIDI configuration: 9 global strings, 16 parametered macros (SF0..SFF)
// and 128 fixed ones (Z80..ZFF), each up to 32 characters.
struct MidiConfig {
  std::array<std::string, 9> global;
  std::array<std::string, 16> parametered;
  std::array<std::string, 128> fixed;
};

// The configuration IT uses when a file embeds none.
MidiConfig DefaultMidiConfig();

struct Song {
  std::string title;
  uint16_t orderCount = 0, instrumentCount = 0, sampleCount = 0, patternCount = 0;  // as stored
  uint16_t createdWith = 0, compatibleWith = 0;  // Cwt/v, Cmwt
  uint16_t flags = 0, special = 0;
  uint8_t globalVolume = 128, mixVolume = 48, speed = 6, tempo = 125, separation = 128, pitchWheelDepth = 0;
  std::array<uint8_t, kChannels> channelPan{};     // 0..64, 100 surround, +128 disabled
  std::array<uint8_t, kChannels> channelVolume{};  // 0..64
  std::array<uint8_t, kOrders> orders{};
  std::vector<Instrument> instruments;  // instrument n is instruments[n - 1]
  std::vector<Sample> samples;          // sample n is samples[n - 1]
  std::vector<Pattern> patterns;        // kMaxPatterns of them; a missing one is 64 empty rows
  std::string message;                  // lines ended by CR, as stored
  MidiConfig midi;

  bool Has(SongFlag flag) const { return (flags & flag) != 0; }
};

// The name of the tracker that saved a file, from its Cwt/v field.
std::string TrackerName(uint16_t createdWith);

}  // namespace it
