// 669: eight channels, 64-row patterns of 3-byte cells, sample data stored
// unsigned. Only notes, samples and volumes are carried over; the command
// byte of each cell is printed but not played, so every song runs at speed 6
// and tempo 125.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Panning.h"
#include "engine/Song.h"
#include "loaders/FileTable.h"
#include "loaders/Loaders.h"
#include "loaders/SampleData.h"

namespace {

constexpr size_t kHeaderBytes = 497;
constexpr size_t kSongNameOffset = 2, kSongNameBytes = 108;
constexpr size_t kSampleCountOffset = 110, kPatternCountOffset = 111;
constexpr size_t kOrderListOffset = 113, kOrderEntries = 128;
constexpr size_t kSampleRecordBytes = 25;
constexpr unsigned kChannels = 8, kRows = 64;
constexpr uint8_t kEmptyMarker = 0xFF, kVolumeOnlyMarker = 0xFE, kNoCommand = 0xFF;
// The note value 24 is the sample's reference pitch, which the song model
// keeps at note 49, where a MOD's period 428 plays.
constexpr unsigned kNoteOffset = 25;

struct Sample669Record {
  std::string name;
  uint32_t length;  // the record's loop points are not used

  explicit Sample669Record(const uint8_t *raw) : name(FieldText(raw, 13)), length(LoadU32LE(raw + 13)) {}
};

// b0 holds a 6-bit note and the high two bits of the sample number, b1 the
// low four bits of the sample number and a volume in steps of 4.
_QAVNote DecodeCell(const uint8_t b[3]) {
  _QAVNote cell;  // effect 255, data 0: the command byte is not stored
  if (b[0] == kEmptyMarker) return cell;
  cell.volume = uint8_t((b[1] & 0x0F) * 4);
  if (b[0] == kVolumeOnlyMarker) return cell;
  cell.note = uint16_t((b[0] >> 2) + kNoteOffset);
  cell.sample = uint8_t((((b[0] & 0x03) << 4) | (b[1] >> 4)) + 1);
  return cell;
}

void PrintCell(const _QAVNote &cell, uint8_t command, Console &console) {
  if (command == kNoCommand) command = 0;
  console.Print("Period: %i  Sample: %i  Volume: %i  Command: %i  Data: %i\n", int(cell.note),
              int(cell.sample), int(cell.volume), command >> 4, command & 0x0F);
}

_QAVSample ConvertSample(const Sample669Record &record) {
  // The format has no default volume, finetune or loop: zeros give an
  // unlooped sample, and every cell that names a sample sets its volume.
  _QAVSample sample;
  sample.name = record.name;
  sample.length = record.length;
  sample.finetune = 0;
  sample.volume = 0;
  sample.loopStart = 0;
  sample.loopEnd = 0;
  sample.c4Speed = 8363;
  sample.bits = 8;
  return sample;
}

}  // namespace

void Loader669::Decode(ByteReader &file, _QAVTransfer *transfer) {
  _QAVSong &song = *transfer->song;
  console.Print("Reading data...\n");

  uint8_t Header669[kHeaderBytes] = {};
  file.read(Header669, kHeaderBytes);
  const unsigned numSamples = Header669[kSampleCountOffset];
  const unsigned numPatterns = Header669[kPatternCountOffset];
  const uint8_t *orderList = Header669 + kOrderListOffset;
  const FileTable records(file, numSamples * kSampleRecordBytes);

  // Entries behind the first end marker count too; playback still stops
  // at that marker.
  unsigned numOrders = 0;
  for (size_t i = 0; i < kOrderEntries; i++)
    if (orderList[i] != kOrderEnd) numOrders++;

  song.name = FieldText(Header669 + kSongNameOffset, kSongNameBytes);
  song.numChannels = kChannels;
  song.numSamples = uint8_t(numSamples);
  song.numPatterns = uint8_t(numPatterns);
  song.numOrders = uint8_t(numOrders);
  song.initialSpeed = 6;
  song.initialTempo = 125;
  std::memcpy(song.orders, orderList, kOrderEntries);
  // The header stores no placement: the channels alternate left and right.
  song.channelPan.clear();
  for (unsigned c = 0; c < kChannels; c++) song.channelPan.push_back(AlternatingPan(c));

  transfer->samples.clear();
  uint8_t raw[kSampleRecordBytes];
  for (unsigned i = 0; i < numSamples; i++) {
    records.Copy(i * kSampleRecordBytes, raw, kSampleRecordBytes);
    transfer->samples.push_back(ConvertSample(Sample669Record(raw)));
  }

  transfer->patterns.assign(numPatterns, _QAVPattern{});
  uint8_t b[3] = {};  // a short read keeps the bytes of the last cell read
  for (_QAVPattern &pattern : transfer->patterns) {
    pattern = MakeEmptyPattern(kChannels, kRows);
    for (unsigned r = 0; r < kRows; r++) {
      for (unsigned c = 0; c < kChannels; c++) {
        file.read(b, 3);
        const _QAVNote cell = DecodeCell(b);
        PrintCell(cell, b[2], console);
        pattern.tracks[c].notes[r] = cell;
      }
    }
  }

  SampleBudget budget(file.size());
  for (_QAVSample &sample : transfer->samples)
    sample.length = ReadUnsignedSample(file, sample.length, budget, sample.data);

  if (source) Read669Source(file, *source);
}
