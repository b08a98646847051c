// MTM: every channel's 64 rows are stored once as a track of 3-byte cells,
// and each pattern names the track each of its channels plays, so patterns
// share track data. Protracker effect numbering, sample data stored
// unsigned. The loader prints nothing.
#include <cstring>
#include <string>

#include "engine/Panning.h"
#include "engine/PitchTables.h"
#include "engine/Song.h"
#include "loaders/FileTable.h"
#include "loaders/Loaders.h"
#include "loaders/SampleData.h"

namespace {

constexpr size_t kHeaderBytes = 66;
constexpr size_t kSampleRecordBytes = 37;
constexpr size_t kOrderEntries = 128;
constexpr size_t kPanOffset = 34;
constexpr unsigned kRows = 64;
constexpr size_t kCellBytes = 3;
constexpr size_t kTrackBytes = kRows * kCellBytes;
// The sequencing table names 32 tracks per pattern; channels beyond them
// play empty tracks.
constexpr unsigned kSequencedChannels = 32;
constexpr size_t kSequenceBytes = kSequencedChannels * 2;
// A last pattern number of 255 would make 256 patterns, one more than the
// song's 8-bit count holds: no pattern is built and no sequencing table read.
constexpr uint8_t kUnbuildableLastPattern = 255;
// Pitch 24 is the sample's reference pitch, which the song model keeps at
// note 49, where a MOD's period 428 plays.
constexpr unsigned kNoteOffset = 25;

struct MTMHeaderFields {
  std::string name;
  uint16_t trackCount, commentBytes;
  uint8_t lastPattern, lastOrder, sampleCount, channelCount;

  explicit MTMHeaderFields(const uint8_t *raw)
      : name(FieldText(raw + 4, 20)),
        trackCount(LoadU16LE(raw + 24)),
        commentBytes(LoadU16LE(raw + 28)),
        lastPattern(raw[26]),
        lastOrder(raw[27]),
        sampleCount(raw[30]),
        channelCount(raw[33]) {}
};

struct MTMSampleRecord {
  std::string name;
  uint32_t length, loopStart, loopEnd;
  uint8_t finetune, volume;

  explicit MTMSampleRecord(const uint8_t *raw)
      : name(FieldText(raw, 22)),
        length(LoadU32LE(raw + 22)),
        loopStart(LoadU32LE(raw + 26)),
        loopEnd(LoadU32LE(raw + 30)),
        finetune(raw[34]),
        volume(raw[35]) {}
};

_QAVSample ConvertSample(const MTMSampleRecord &record) {
  _QAVSample sample;
  sample.name = record.name;
  sample.length = record.length;
  sample.loopStart = record.loopStart;
  sample.loopEnd = record.loopEnd;
  sample.finetune = record.finetune;
  sample.volume = record.volume;
  sample.c4Speed = FinetoHz(record.finetune);
  sample.bits = 8;
  return sample;
}

// b0: a 6-bit pitch (0: none) and the high two bits of the sample number;
// b1: the low four bits of the sample number and the effect; b2: its data.
_QAVNote DecodeCell(const uint8_t b[kCellBytes]) {
  _QAVNote cell;
  const unsigned pitch = b[0] >> 2;
  cell.note = pitch == 0 ? kNoNote : uint16_t(pitch + kNoteOffset);
  cell.sample = uint8_t(((b[0] & 0x03) << 4) | (b[1] >> 4));
  cell.volume = kNoVolume;
  cell.effect = b[1] & 0x0F;
  cell.data = b[2];
  // A volume slide upwards keeps only its up speed.
  if (cell.effect == kVolSlide && (b[2] & 0xF0) != 0) cell.data = b[2] & 0xF0;
  return cell;
}

// Track numbers count from 1; 0 and numbers past the stored tracks leave
// the track empty.
void FillTrack(const FileTable &tracks, unsigned trackNumber, unsigned storedTracks,
               _QAVTrack &track) {
  if (trackNumber == 0 || trackNumber > storedTracks) return;
  const uint64_t start = uint64_t(trackNumber - 1) * kTrackBytes;
  uint8_t b[kCellBytes];
  for (unsigned r = 0; r < kRows; r++) {
    tracks.Copy(start + r * kCellBytes, b, kCellBytes);
    track.notes[r] = DecodeCell(b);
  }
}

}  // namespace

void LoaderMTM::Decode(ByteReader &file, _QAVTransfer *transfer) {
  _QAVSong &song = *transfer->song;

  uint8_t MTMHeader[kHeaderBytes] = {};
  file.read(MTMHeader, kHeaderBytes);
  const MTMHeaderFields header(MTMHeader);
  const bool buildPatterns = header.lastPattern != kUnbuildableLastPattern;
  const unsigned patternRecords = header.lastPattern + 1u;

  song.name = header.name;
  song.numSamples = header.sampleCount;
  song.numChannels = header.channelCount;
  song.numPatterns = uint8_t(patternRecords);
  song.numOrders = uint8_t(header.lastOrder + 1u);
  song.initialSpeed = 6;
  song.initialTempo = 125;
  // Pan positions 0..15 for the first 32 channels, at header offset 34.
  song.channelPan.clear();
  for (unsigned c = 0; c < header.channelCount && c < kSequencedChannels; c++)
    song.channelPan.push_back(PanFromNibble(MTMHeader[kPanOffset + c]));

  const FileTable records(file, uint64_t(header.sampleCount) * kSampleRecordBytes);
  transfer->samples.clear();
  uint8_t raw[kSampleRecordBytes];
  for (unsigned i = 0; i < header.sampleCount; i++) {
    records.Copy(i * kSampleRecordBytes, raw, kSampleRecordBytes);
    transfer->samples.push_back(ConvertSample(MTMSampleRecord(raw)));
  }

  file.read(song.orders, kOrderEntries);
  const FileTable tracks(file, uint64_t(header.trackCount) * kTrackBytes);
  const FileTable sequence(file, buildPatterns ? uint64_t(patternRecords) * kSequenceBytes : 0);

  transfer->patterns.assign(patternRecords, _QAVPattern{});
  if (buildPatterns) {
    for (unsigned p = 0; p < patternRecords; p++) {
      _QAVPattern &pattern = transfer->patterns[p];
      pattern = MakeEmptyPattern(header.channelCount, kRows);
      for (unsigned c = 0; c < header.channelCount && c < kSequencedChannels; c++) {
        const unsigned trackNumber = sequence.U16LE(p * kSequenceBytes + c * 2);
        FillTrack(tracks, trackNumber, header.trackCount, pattern.tracks[c]);
      }
    }
  }

  // The comment keeps only the bytes the file holds.
  song.comment = ReadAvailable(file, header.commentBytes);

  SampleBudget budget(file.size());
  for (_QAVSample &sample : transfer->samples)
    sample.length = ReadUnsignedSample(file, sample.length, budget, sample.data);

  if (source) ReadMTMSource(file, *source);
}
