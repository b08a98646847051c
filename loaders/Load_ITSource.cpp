// The IT file as Impulse Tracker loads it, for the tracker rules
// (loaders/ITSource.h). Every record is found through the offsets the file
// gives and read through the bounded reader: an offset past the end reads
// as zeros, a count past what a cell can name is cut, and sample data are
// never more than the file holds (or, compressed, than its bits can carry).
//
//   header (192) | orders | instrument, sample and pattern offsets (4 each) |
//   [edit history] [MIDI configuration] ... records where the offsets say
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loaders/FileTable.h"
#include "loaders/ITCompression.h"
#include "loaders/ITSource.h"
#include "loaders/Loaders.h"
#include "loaders/SampleData.h"
#include "loaders/SourceSong.h"

namespace it {
namespace {

constexpr size_t kHeaderBytes = 192;
constexpr size_t kInstrumentBytes = 554;
constexpr size_t kSampleBytes = 80;
constexpr size_t kEnvelopeBytes = 82;
constexpr size_t kMidiStringBytes = 32;
constexpr unsigned kMidiStrings = 9 + 16 + 128;
constexpr uint16_t kNewInstrumentFormat = 0x200;
// IT's editor writes 32..200 rows; OpenMPT writes up to 1024 into the same
// format. A count past that is cut, so that a pattern header cannot make
// a pass of millions of empty rows.
constexpr uint16_t kMaxRows = 1024;

enum Special : uint16_t { kMessage = 1, kEditHistory = 2, kMidiConfig = 8 };

// A record at `offset`, zeros where the file ends.
void ReadRecord(ByteReader &file, uint64_t offset, uint8_t *record, size_t bytes) {
  std::memset(record, 0, bytes);
  file.seek(offset);
  file.read(record, bytes);
}

uint32_t U32At(ByteReader &file, uint64_t offset) {
  uint8_t word[4];
  ReadRecord(file, offset, word, 4);
  return LoadU32LE(word);
}

void ReadEnvelope(const uint8_t *e, Envelope &env) {
  env.flags = e[0];
  env.count = std::min<uint8_t>(e[1], kEnvelopeNodes);
  env.loopBegin = e[2];
  env.loopEnd = e[3];
  env.sustainBegin = e[4];
  env.sustainEnd = e[5];
  for (unsigned n = 0; n < kEnvelopeNodes; n++) {
    env.nodes[n].value = int8_t(e[6 + 3 * n]);
    env.nodes[n].tick = LoadU16LE(e + 7 + 3 * n);
  }
}

void ReadKeyboard(const uint8_t *k, Instrument &ins) {
  for (unsigned n = 0; n < kKeyboardNotes; n++) ins.keyboard[n] = {k[2 * n], k[2 * n + 1]};
}

void ReadNewInstrument(const uint8_t *r, Instrument &ins) {
  ins.fileName = FieldText(r + 0x04, 12);
  ins.nna = r[0x11];
  ins.dct = r[0x12];
  ins.dca = r[0x13];
  ins.fadeOut = LoadU16LE(r + 0x14);
  ins.pitchPanSeparation = int8_t(r[0x16]);
  ins.pitchPanCentre = r[0x17];
  ins.globalVolume = r[0x18];
  ins.pan = r[0x19];
  ins.randomVolume = r[0x1A];
  ins.randomPan = r[0x1B];
  ins.name = FieldText(r + 0x20, 26);
  ins.filterCutoff = r[0x3A];
  ins.filterResonance = r[0x3B];
  ins.midiChannel = r[0x3C];
  ins.midiProgram = r[0x3D];
  ins.midiBank = LoadU16LE(r + 0x3E);
  ReadKeyboard(r + 0x40, ins);
  ReadEnvelope(r + 0x130, ins.volumeEnvelope);
  ReadEnvelope(r + 0x130 + kEnvelopeBytes, ins.panEnvelope);
  ReadEnvelope(r + 0x130 + 2 * kEnvelopeBytes, ins.pitchEnvelope);
}

// The pan and pitch envelopes an old instrument lacks: off, level from
// tick 0 to 99.
Envelope FlatEnvelope() {
  Envelope env;
  env.count = 2;
  env.nodes[1].tick = 99;
  return env;
}

// IT 1.xx's layout: only a volume envelope, as tick/value byte pairs ended
// by 0xFFFF; its fade-out counts in half the new steps; duplicate checks by
// note only.
void ReadOldInstrument(const uint8_t *r, Instrument &ins) {
  ins.fileName = FieldText(r + 0x04, 12);
  Envelope &env = ins.volumeEnvelope;
  env.flags = r[0x11] & (kEnvOn | kEnvLoop | kEnvSustain);
  env.loopBegin = r[0x12];
  env.loopEnd = r[0x13];
  env.sustainBegin = r[0x14];
  env.sustainEnd = r[0x15];
  ins.fadeOut = uint16_t(LoadU16LE(r + 0x18) * 2);
  ins.nna = r[0x1A];
  ins.dct = r[0x1B] ? 1 : 0;
  ins.name = FieldText(r + 0x20, 26);
  ReadKeyboard(r + 0x40, ins);
  const uint8_t *nodes = r + 0x1F8;
  unsigned n = 0;
  for (; n < kEnvelopeNodes; n++) {
    const uint16_t word = LoadU16LE(nodes + 2 * n);
    if (word == 0xFFFF) break;
    env.nodes[n].tick = word & 0xFF;
    env.nodes[n].value = int8_t(word >> 8);
  }
  env.count = uint8_t(n);
  ins.panEnvelope = FlatEnvelope();
  ins.pitchEnvelope = FlatEnvelope();
}

void ReadInstruments(ByteReader &file, uint64_t offsetsAt, Song &song) {
  const unsigned count = std::min<unsigned>(song.instrumentCount, kMaxInstruments);
  song.instruments.resize(count);
  for (unsigned i = 0; i < count; i++) {
    const uint32_t at = U32At(file, offsetsAt + 4 * i);
    if (at == 0 || at >= file.size()) continue;
    uint8_t r[kInstrumentBytes];
    ReadRecord(file, at, r, sizeof r);
    if (song.compatibleWith >= kNewInstrumentFormat)
      ReadNewInstrument(r, song.instruments[i]);
    else
      ReadOldInstrument(r, song.instruments[i]);
  }
}

void ReadSampleHeader(const uint8_t *r, Sample &s) {
  s.fileName = FieldText(r + 0x04, 12);
  s.globalVolume = r[0x11];
  s.flags = r[0x12];
  s.volume = r[0x13];
  s.name = FieldText(r + 0x14, 26);
  s.convert = r[0x2E];
  s.pan = r[0x2F];
  s.length = LoadU32LE(r + 0x30);
  s.loopBegin = LoadU32LE(r + 0x34);
  s.loopEnd = LoadU32LE(r + 0x38);
  s.c5Speed = LoadU32LE(r + 0x3C);
  s.sustainBegin = LoadU32LE(r + 0x40);
  s.sustainEnd = LoadU32LE(r + 0x44);
  s.vibratoSpeed = r[0x4C];
  s.vibratoDepth = r[0x4D];
  s.vibratoRate = r[0x4E];
  s.vibratoType = r[0x4F];
}

// The data of one sample, as IT loads it: only signed or unsigned points
// (Cvt bits 0 and 2), the second integration only with compression; for
// a stereo sample the first channel, which is stored first.
void ReadSampleData(ByteReader &file, uint32_t at, Sample &s, SampleBudget &budget) {
  const bool compressed = s.flags & kSampleCompressed, wide = s.flags & kSample16Bit;
  const bool signedPoints = s.convert & 1, twice = s.convert & 4;
  if (at == 0 || !(s.flags & kSampleData) || s.length == 0) return;
  if ((s.convert & ~5u) != 0 || (twice && !compressed)) return;
  file.seek(at);
  if (compressed) {
    ReadCompressedSample(file, s.length, wide, twice, s.data);
  } else {
    const unsigned bytes = wide ? 2 : 1;
    const uint32_t points = budget.Take(file, s.length, bytes);
    std::vector<uint8_t> raw(size_t(points) * bytes);
    file.read(raw.data(), raw.size());
    s.data.resize(points);
    for (uint32_t i = 0; i < points; i++)
      s.data[i] = wide ? int16_t(LoadU16LE(&raw[2 * i])) : int16_t(int8_t(raw[i]) * 256);
  }
  if (!signedPoints)
    for (int16_t &point : s.data) point = int16_t(uint16_t(point) ^ 0x8000);
}

void ReadSamples(ByteReader &file, uint64_t offsetsAt, Song &song) {
  const unsigned count = std::min<unsigned>(song.sampleCount, kMaxSamples);
  song.samples.resize(count);
  SampleBudget budget(file.size());
  for (unsigned i = 0; i < count; i++) {
    const uint32_t at = U32At(file, offsetsAt + 4 * i);
    if (at == 0 || at >= file.size()) continue;
    uint8_t r[kSampleBytes];
    ReadRecord(file, at, r, sizeof r);
    Sample &s = song.samples[i];
    ReadSampleHeader(r, s);
    ReadSampleData(file, LoadU32LE(r + 0x48), s, budget);
  }
}

// Unpacks a pattern's rows. Each channel remembers its last mask and its
// last note, instrument, volume and command, which the upper mask bits
// repeat; the memories start empty in every pattern.
void Unpack(const std::vector<uint8_t> &packed, Pattern &p) {
  struct Last {
    uint8_t mask = 0, note = 0, instrument = 0, volume = 0, command = 0, param = 0;
  };
  Last last[kChannels];
  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < packed.size() ? packed[at++] : 0; };
  p.rowStart.assign(1, 0);
  for (unsigned row = 0; row < p.rows && at < packed.size(); row++) {
    for (uint8_t b; (b = next()) != 0;) {
      const unsigned ch = (b - 1u) & 63;
      Last &l = last[ch];
      if (b & 0x80) l.mask = next();
      Event e;
      e.channel = uint8_t(ch);
      if (l.mask & 1) l.note = next();
      if (l.mask & 2) l.instrument = next();
      if (l.mask & 4) l.volume = next();
      if (l.mask & 8) {
        l.command = next();
        l.param = next();
      }
      if (l.mask & 0x11) e.fields |= kHasNote, e.note = l.note;
      if (l.mask & 0x22) e.fields |= kHasInstrument, e.instrument = l.instrument;
      if (l.mask & 0x44) e.fields |= kHasVolume, e.volume = l.volume;
      if (l.mask & 0x88) e.fields |= kHasCommand, e.command = l.command, e.param = l.param;
      p.events.push_back(e);
    }
    p.rowStart.push_back(uint32_t(p.events.size()));
  }
}

void ReadPatterns(ByteReader &file, uint64_t offsetsAt, Song &song) {
  song.patterns.assign(kMaxPatterns, Pattern{});
  const unsigned count = std::min<unsigned>(song.patternCount, kMaxPatterns);
  for (unsigned i = 0; i < count; i++) {
    const uint32_t at = U32At(file, offsetsAt + 4 * i);
    if (at == 0 || at >= file.size()) continue;
    uint8_t h[8];
    ReadRecord(file, at, h, sizeof h);
    const uint16_t bytes = LoadU16LE(h), rows = LoadU16LE(h + 2);
    if (bytes == 0 || rows == 0) continue;
    Pattern &p = song.patterns[i];
    p.rows = std::min(rows, kMaxRows);
    file.seek(at + 8);
    Unpack(ReadAvailable(file, bytes), p);
  }
}

void ReadMidiConfig(ByteReader &file, MidiConfig &midi) {
  uint8_t text[kMidiStringBytes];
  for (unsigned n = 0; n < kMidiStrings; n++) {
    std::memset(text, 0, sizeof text);
    file.read(text, sizeof text);
    std::string s = FieldText(text, sizeof text);
    if (n < 9)
      midi.global[n] = std::move(s);
    else if (n < 9 + 16)
      midi.parametered[n - 9] = std::move(s);
    else
      midi.fixed[n - 25] = std::move(s);
  }
}

}  // namespace

MidiConfig DefaultMidiConfig() {
  MidiConfig midi;
  midi.global = {"FF", "FC", "", "9c n v", "9c n 0", "", "", "Bc 0 a 20 b", "Cc p"};
  midi.parametered[0] = "F0F000z";
  for (unsigned n = 0; n < 16; n++) {
    char text[16];
    std::snprintf(text, sizeof text, "F0F001%02X", n * 8);
    midi.fixed[n] = text;
  }
  return midi;
}

std::string TrackerName(uint16_t createdWith) {
  char text[48];
  const unsigned major = (createdWith >> 8) & 0x0F, minor = createdWith & 0xFF;
  switch (createdWith >> 12) {
    case 0: std::snprintf(text, sizeof text, "Impulse Tracker %u.%02X", major, minor); break;
    case 1: std::snprintf(text, sizeof text, "Schism Tracker"); break;
    case 5: std::snprintf(text, sizeof text, "OpenMPT %u.%02X", major, minor); break;
    default: std::snprintf(text, sizeof text, "unknown tracker (Cwt/v 0x%04X)", createdWith); break;
  }
  return text;
}

}  // namespace it

void ReadITSource(ByteReader &file, SourceSong &song) {
  using namespace it;
  song = SourceSong{};
  uint8_t h[kHeaderBytes];
  ReadRecord(file, 0, h, sizeof h);
  if (file.size() < kHeaderBytes || std::memcmp(h, "IMPM", 4) != 0) return;
  auto itSong = std::make_shared<Song>();
  Song &s = *itSong;
  s.title = FieldText(h + 0x04, 26);
  s.orderCount = LoadU16LE(h + 0x20);
  s.instrumentCount = LoadU16LE(h + 0x22);
  s.sampleCount = LoadU16LE(h + 0x24);
  s.patternCount = LoadU16LE(h + 0x26);
  s.createdWith = LoadU16LE(h + 0x28);
  s.compatibleWith = LoadU16LE(h + 0x2A);
  s.flags = LoadU16LE(h + 0x2C);
  s.special = LoadU16LE(h + 0x2E);
  s.globalVolume = h[0x30];
  s.mixVolume = h[0x31];
  s.speed = h[0x32];
  s.tempo = h[0x33];
  s.separation = h[0x34];
  s.pitchWheelDepth = h[0x35];
  const uint16_t messageLength = LoadU16LE(h + 0x36);
  const uint32_t messageAt = LoadU32LE(h + 0x38);
  std::copy(h + 0x40, h + 0x80, s.channelPan.begin());
  std::copy(h + 0x80, h + 0xC0, s.channelVolume.begin());

  // The tracker keeps one order fewer than stored (the last is normally
  // the end marker) and ends the list with end markers.
  s.orders.fill(kEndOrder);
  file.seek(kHeaderBytes);
  const unsigned kept = std::min<unsigned>(s.orderCount > 0 ? s.orderCount - 1u : 0u, kOrders);
  file.read(s.orders.data(), kept);

  const uint64_t instrumentOffsets = kHeaderBytes + uint64_t(s.orderCount);
  const uint64_t sampleOffsets = instrumentOffsets + 4 * uint64_t(s.instrumentCount);
  const uint64_t patternOffsets = sampleOffsets + 4 * uint64_t(s.sampleCount);
  const uint64_t afterOffsets = patternOffsets + 4 * uint64_t(s.patternCount);

  file.seek(afterOffsets);
  if (s.special & kEditHistory) file.skip(8 * uint64_t(file.readU16LE()));
  if (s.special & kMidiConfig)
    ReadMidiConfig(file, s.midi);
  else
    s.midi = DefaultMidiConfig();
  if ((s.special & kMessage) && messageLength > 0 && messageAt > 0) {
    file.seek(messageAt);
    const std::vector<uint8_t> text = ReadAvailable(file, messageLength);
    s.message.assign(text.begin(), text.end());
    s.message = s.message.substr(0, s.message.find('\0'));
  }

  ReadInstruments(file, instrumentOffsets, s);
  ReadSamples(file, sampleOffsets, s);
  ReadPatterns(file, patternOffsets, s);

  song.format = SourceFormat::kIT;
  song.title = s.title;
  song.channels = kChannels;
  song.songLength = uint8_t(std::min<unsigned>(kept, 255));
  song.orders.assign(s.orders.begin(), s.orders.end());
  song.it = std::move(itSong);
}
