// S3M: Scream Tracker 3. Up to 32 channels, instruments and packed 64-row
// patterns reached through 16-bit paragraph pointers (offset = value * 16),
// sample data stored unsigned.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/Panning.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "loaders/SampleData.h"

namespace {

constexpr size_t kHeaderBytes = 96;
constexpr size_t kInstrumentBytes = 80;
constexpr uint8_t kNoChannel = 0xFF;
constexpr uint8_t kSkipMarker = 254;  // "+++" in the order list
constexpr size_t kPanTableFlagOffset = 0x35;
constexpr uint8_t kPanTableStored = 0xFC;

struct S3MInstrument {
  std::string name;
  uint32_t dataOffset, length, loopBegin, loopEnd, c4Speed;
  uint8_t volume, flags;

  explicit S3MInstrument(const uint8_t *raw)
      : name(FieldText(raw + 48, 28)),
        dataOffset((uint32_t(raw[13]) << 16 | LoadU16LE(raw + 14)) * 16u),
        length(LoadU32LE(raw + 16)),
        loopBegin(LoadU32LE(raw + 20)),
        loopEnd(LoadU32LE(raw + 24)),
        c4Speed(LoadU32LE(raw + 32)),
        volume(raw[28]),
        flags(raw[31]) {}

  bool looped() const { return (flags & 1) != 0; }
  bool stereo() const { return (flags & 2) != 0; }
  bool sixteenBit() const { return (flags & 4) != 0; }
};

}  // namespace

// Octave in the high nibble, semitone in the low; C-4 (0x40) is note 49,
// the note a MOD period of 428 plays.
uint16_t S3MNoteFromByte(uint8_t byte) {
  if (byte == kNoteCut || byte == kNoNote) return byte;
  unsigned note = (byte >> 4) * 12u + (byte & 0x0F) + 1;
  return note > kMaxNote ? kNoNote : uint16_t(note);
}

// The internal effect code for an S3M command byte (1 = A ... 26 = Z),
// printing what cannot be played.
uint8_t S3MEffectFromCommand(uint8_t command, uint8_t parameter, Console &console) {
  static const uint8_t kCodes[21] = {
      kNoEffect,  // none
      kSetSpeedTempo, kPositionJump, kPatternBreak, kS3MVolSlide, kS3MPortaDown,  // A-E
      kS3MPortaUp, kTonePorta, kVibrato, kTremor, kArpeggio,                      // F-J
      kVibratoVolSlide, kTonePortaVolSlide, kNoEffect, kNoEffect, kSampleOffset,   // K-O
      kNoEffect, kS3MRetrig, kTremolo, kExtended, kSetSpeedTempo,                  // P-T
  };
  const bool mapped = command < 21 && !(command == 13 || command == 14 || command == 16);
  if (!mapped) {
    console.Print("Unsupported S3M effect: %i\n", int(command));
    return kNoEffect;
  }
  if (command == 19) {
    const unsigned x = parameter >> 4;
    if (x != 0 && x != 8 && x != 10 && x != 13) console.Print("Extended S3M effect %i\n", int(x));
  }
  return kCodes[command];
}

namespace {

// Reads one instrument's sample data. 16-bit data keeps the high byte of
// each point; stereo data keeps the left channel, which comes first.
void ReadSampleData(ByteReader &file, const S3MInstrument &ins, _QAVSample &sample,
                    SampleBudget &budget) {
  file.seek(ins.dataOffset);
  if (!ins.sixteenBit()) {
    sample.length = ReadUnsignedSample(file, ins.length, budget, sample.data);
    return;
  }
  const uint32_t points = budget.Take(file, ins.length, 2);
  sample.length = points;
  sample.data.resize(points);
  for (uint32_t i = 0; i < points; i++) {
    file.getc();  // little-endian: the high byte is second
    sample.data[i] = int8_t(uint8_t(file.getc() + 128));
  }
}

_QAVSample ConvertInstrument(const S3MInstrument &ins) {
  _QAVSample sample;
  sample.name = ins.name;
  sample.volume = ins.volume;
  sample.c4Speed = ins.c4Speed;
  sample.bits = 8;
  sample.loopStart = ins.loopBegin;
  // Loop points are kept only where the instrument asks for a loop.
  sample.loopEnd = (ins.looped() && ins.loopEnd > ins.loopBegin) ? ins.loopEnd : 0;
  return sample;
}

// Decodes one packed pattern from the file's current position until its
// 64th row ends or the file does.
void DecodePattern(ByteReader &file, const uint8_t channelMap[32], _QAVPattern &pattern,
                   Console &console) {
  unsigned row = 0;
  while (row < 64) {
    int what = file.getc();
    if (what == EOF) return;
    if (what == 0) {
      row++;
      continue;
    }
    int note = 0, instrument = 0, volume = 0, command = 0, parameter = 0;
    if (what & 0x20) {
      note = file.getc();
      instrument = file.getc();
    }
    if (what & 0x40) volume = file.getc();
    if (what & 0x80) {
      command = file.getc();
      parameter = file.getc();
    }
    if (note == EOF || instrument == EOF || volume == EOF || command == EOF || parameter == EOF)
      return;
    const uint8_t channel = channelMap[what & 0x1F];
    if (channel == kNoChannel) continue;  // a dropped channel's bytes are consumed unread
    _QAVNote &cell = pattern.tracks[channel].notes[row];
    if (what & 0x20) {
      cell.note = S3MNoteFromByte(uint8_t(note));
      cell.sample = uint8_t(instrument);
    }
    if (what & 0x40) cell.volume = uint8_t(volume);
    if (what & 0x80) {
      cell.effect = S3MEffectFromCommand(uint8_t(command), uint8_t(parameter), console);
      cell.data = uint8_t(parameter);
    }
  }
}

// Channel placement: a setting of 0..7 is a left channel and 8..15 a right
// one; where byte 0x35 is 0xFC, the header is followed, behind the order
// list and the instrument and pattern pointers (the header's own counts at
// 32, 34 and 36), by one pan byte per file channel, whose low nibble
// (0..15) holds when bit 0x20 is set.
std::vector<uint8_t> ReadChannelPans(ByteReader &file, const uint8_t header[kHeaderBytes]) {
  uint8_t table[32] = {};
  if (header[kPanTableFlagOffset] == kPanTableStored) {
    file.seek(kHeaderBytes + LoadU16LE(header + 32) + 2u * LoadU16LE(header + 34) + 2u * LoadU16LE(header + 36));
    file.read(table, sizeof table);
  }
  std::vector<uint8_t> pans;
  for (int i = 0; i < 32; i++) {
    const uint8_t setting = header[64 + i];
    if (setting >= 16) continue;  // a dropped channel has no output channel
    pans.push_back((table[i] & 0x20) ? PanFromNibble(table[i] & 0x0F) : setting < 8 ? kPanLeft : kPanRight);
  }
  return pans;
}

}  // namespace

void LoaderS3M::Decode(ByteReader &file, _QAVTransfer *transfer) {
  _QAVSong &song = *transfer->song;
  console.Print("Reading data...\n");

  uint8_t S3MHeader[kHeaderBytes] = {};
  file.read(S3MHeader, kHeaderBytes);
  const uint16_t orderCount = LoadU16LE(S3MHeader + 32);
  const uint16_t instrumentCount = LoadU16LE(S3MHeader + 34);

  // Channels in use (settings below 16) are renumbered densely in file order.
  uint8_t channelMap[32];
  unsigned numChannels = 0;
  for (int i = 0; i < 32; i++)
    channelMap[i] = S3MHeader[64 + i] < 16 ? uint8_t(numChannels++) : kNoChannel;

  // Every order byte is printed and counted; only the first 256 fit `orders`.
  std::vector<uint8_t> orderList(orderCount, 0);
  file.read(orderList.data(), orderCount);
  unsigned numPatterns = 0;
  for (uint8_t entry : orderList) {
    console.Print("%i ", int(entry));
    if (entry != kOrderEnd && entry != kSkipMarker && entry >= numPatterns) numPatterns = entry + 1u;
  }
  console.Print("\n");
  std::copy_n(orderList.begin(), std::min<size_t>(orderList.size(), 256), song.orders);

  song.name = FieldText(S3MHeader, 28);
  song.numSamples = uint8_t(instrumentCount);
  song.numChannels = uint8_t(numChannels);
  song.numPatterns = uint8_t(numPatterns);
  song.numOrders = uint8_t(orderCount);
  song.initialSpeed = S3MHeader[49];
  song.initialTempo = S3MHeader[50];

  // Paragraph pointers are read through one buffer, which keeps its last
  // value where the file ends.
  uint16_t pointer = 0;
  std::vector<uint8_t> raw(kInstrumentBytes);
  SampleBudget sampleBudget(file.size());
  transfer->samples.clear();
  for (unsigned i = 0; i < instrumentCount; i++) {
    pointer = file.readU16LE(pointer);
    const uint64_t resume = file.tell();
    std::fill(raw.begin(), raw.end(), 0);
    file.seek(uint64_t(pointer) * 16);
    file.read(raw.data(), kInstrumentBytes);
    S3MInstrument instrument(raw.data());
    transfer->samples.push_back(ConvertInstrument(instrument));
    // Cells reach only the first numSamples instruments.
    if (i < song.numSamples) ReadSampleData(file, instrument, transfer->samples.back(), sampleBudget);
    file.seek(resume);
  }

  transfer->patterns.clear();
  uint16_t packedLength = 0;
  for (unsigned p = 0; p < numPatterns; p++) {
    transfer->patterns.push_back(MakeEmptyPattern(numChannels, 64));
    pointer = file.readU16LE(pointer);
    const uint64_t resume = file.tell();
    file.seek(uint64_t(pointer) * 16);
    packedLength = file.readU16LE(packedLength);
    console.Print("Pattern length: %i\n", int(packedLength));
    DecodePattern(file, channelMap, transfer->patterns.back(), console);
    file.seek(resume);
  }

  console.Print("We are here: %x\n", unsigned(file.tell()));
  song.channelPan = ReadChannelPans(file, S3MHeader);

  if (source) ReadS3MSource(file, *source);
}
