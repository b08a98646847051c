// MOD: the Amiga tracker format. 4, 6 or 8 channels, 31 samples (15 in the
// oldest files, which carry no signature), 64-row patterns of 4-byte cells,
// big-endian words counting 16-bit words.
#include <cstring>
#include <vector>

#include "engine/Panning.h"
#include "engine/PitchTables.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"

namespace {

constexpr uint64_t kSignatureOffset = 1080;
constexpr size_t kSampleRecordBytes = 30;

struct Signature {
  char text[5];
  uint8_t channels;
};
const Signature kSignatures[] = {
    {"FLT8", 8}, {"FLT4", 4}, {"8CHN", 8}, {"6CHN", 6}, {"M.K.", 4},
};

struct ModSampleRecord {
  std::string name;
  uint16_t lengthWords, repeatStartWords, repeatLengthWords;
  uint8_t finetune, volume;

  explicit ModSampleRecord(const uint8_t *raw)
      : name(FieldText(raw, 22)),
        lengthWords(LoadU16BE(raw + 22)),
        repeatStartWords(LoadU16BE(raw + 26)),
        repeatLengthWords(LoadU16BE(raw + 28)),
        finetune(raw[24] & 0x0F),
        volume(raw[25]) {}
};

// A period stored in the file names the note two octaves below the table
// entry it matches (table periods are four Amiga periods). The last entry
// within 1 wins; no match is no note.
uint16_t MatchPeriod(unsigned period) {
  int match = 0;
  for (int i = 0; i < kPeriodTableSize; i++) {
    unsigned entry = PeriodTable[i];
    if (entry < period + 2 && period < entry + 2) match = i + 1;
  }
  return match ? uint16_t(match - 24) : kNoNote;
}

// Cells hold 12-bit periods and a song uses few of them, so each answer is
// looked up the first time its period occurs and kept for the rest of the
// load (one cache per load: loads in other threads share nothing).
class PeriodNotes {
 public:
  uint16_t operator()(unsigned period) {
    if (period >= kPeriods) return MatchPeriod(period);
    if (!(notes_[period] & kKnown)) notes_[period] = kKnown | MatchPeriod(period);
    return uint16_t(notes_[period]);
  }

 private:
  static constexpr unsigned kPeriods = 4096;
  static constexpr uint32_t kKnown = 1u << 16;
  std::vector<uint32_t> notes_ = std::vector<uint32_t>(kPeriods, 0);  // kKnown | note, once looked up
};

_QAVSample ConvertSample(const ModSampleRecord &record) {
  _QAVSample sample;
  sample.name = record.name;
  sample.length = uint32_t(record.lengthWords) * 2;
  sample.finetune = record.finetune;
  sample.volume = record.volume == 0 ? 64 : record.volume;
  sample.loopStart = uint32_t(record.repeatStartWords) * 2;
  // A repeat of 0 or 1 word is the format's way of saying "no loop".
  if (record.repeatLengthWords > 1)
    sample.loopEnd = (uint32_t(record.repeatStartWords) + record.repeatLengthWords) * 2;
  sample.c4Speed = FinetoHz(record.finetune);
  sample.bits = 8;
  return sample;
}

}  // namespace

void LoaderMOD::Decode(ByteReader &file, _QAVTransfer *transfer) {
  _QAVSong &song = *transfer->song;

  uint8_t signature[4] = {};
  file.seek(kSignatureOffset);
  file.read(signature, 4);
  unsigned numSamples = 15, numChannels = 4;
  for (const Signature &known : kSignatures) {
    if (std::memcmp(signature, known.text, 4) == 0) {
      numSamples = 31;
      numChannels = known.channels;
    }
  }

  // Title, sample records, then song length, restart byte, order table and,
  // in the 31-sample layout, the signature: the file is then at the patterns.
  uint8_t MODHeader[154] = {};
  std::vector<uint8_t> rawSamples(numSamples * kSampleRecordBytes, 0);
  file.seek(0);
  file.read(MODHeader, 20);
  file.read(rawSamples.data(), rawSamples.size());
  file.read(MODHeader + 20, numSamples == 31 ? 134 : 130);
  const uint8_t songLength = MODHeader[20];
  const uint8_t *orderTable = MODHeader + 22;

  // The pattern count covers every entry of the order table, also those
  // behind the song length; 255 cannot be a pattern number.
  unsigned numPatterns = 0;
  for (int i = 0; i < 128; i++)
    if (orderTable[i] != kOrderEnd && orderTable[i] >= numPatterns) numPatterns = orderTable[i] + 1u;
  if (numPatterns == 0) numPatterns = 1;

  song.name = FieldText(MODHeader, 20);
  song.numSamples = uint8_t(numSamples);
  song.numChannels = uint8_t(numChannels);
  song.numPatterns = uint8_t(numPatterns);
  song.numOrders = songLength;
  song.initialSpeed = 6;
  song.initialTempo = 125;
  std::memcpy(song.orders, orderTable, 128);
  // The file stores no placement: the Amiga's channels are wired L R R L.
  song.channelPan.clear();
  for (unsigned c = 0; c < numChannels; c++) song.channelPan.push_back(AmigaPan(c));

  transfer->samples.clear();
  for (unsigned i = 0; i < numSamples; i++)
    transfer->samples.push_back(ConvertSample(ModSampleRecord(&rawSamples[i * kSampleRecordBytes])));

  transfer->patterns.assign(numPatterns, _QAVPattern{});
  PeriodNotes NoteFromPeriod;
  uint8_t b[4] = {};  // a short read keeps the bytes of the last cell read
  for (_QAVPattern &pattern : transfer->patterns) {
    pattern = MakeEmptyPattern(numChannels, 64);
    for (unsigned r = 0; r < 64; r++) {
      for (unsigned c = 0; c < numChannels; c++) {
        file.read(b, 4);
        _QAVNote &cell = pattern.tracks[c].notes[r];
        cell.note = NoteFromPeriod((b[0] & 0x0Fu) << 8 | b[1]);
        cell.sample = uint8_t((b[0] & 0xF0) | (b[2] >> 4));
        cell.volume = kNoVolume;
        cell.effect = b[2] & 0x0F;
        cell.data = b[3];
      }
    }
  }

  // Sample bytes the file does not hold stay 0.
  for (_QAVSample &sample : transfer->samples) {
    sample.data.assign(sample.length, 0);
    file.read(sample.data.data(), sample.length);
  }

  if (source) ReadModSource(file, *source);
}
