// The S3M file as stored, for the tracker rules (loaders/SourceSong.h): the
// header's fields that the classic song drops (tracker version, sample
// format, flags, global and master volume, the raw channel settings and the
// pan table), the whole order list with its markers, every cell of all 32
// file channels as written, and the instrument records with their data made
// signed.
#include <algorithm>
#include <cstring>
#include <string>

#include "loaders/Loaders.h"
#include "loaders/SampleData.h"
#include "loaders/ShortFile.h"
#include "loaders/SourceSong.h"

namespace {

constexpr unsigned kRows = 64;
constexpr unsigned kFileChannels = 32;
constexpr size_t kHeaderBytes = 96;
constexpr size_t kRecordBytes = 80;
// Scream Tracker keeps 99 instrument records and 100 patterns; a cell's
// instrument byte reaches no further, and the order list's markers (254,
// 255) leave 254 patterns nameable at most.
constexpr unsigned kMaxInstruments = 99;
constexpr unsigned kMaxPatterns = 254;

void ReadPattern(ByteReader &file, std::vector<SourceCell> &cells) {
  unsigned row = 0;
  while (row < kRows) {
    const int what = file.getc();
    if (what == EOF) return;
    if (what == 0) {
      row++;
      continue;
    }
    int note = 0, instrument = 0, volume = 0, command = 0, info = 0;
    if (what & 0x20) {
      note = file.getc();
      instrument = file.getc();
    }
    if (what & 0x40) volume = file.getc();
    if (what & 0x80) {
      command = file.getc();
      info = file.getc();
    }
    if (note == EOF || instrument == EOF || volume == EOF || command == EOF || info == EOF) return;
    SourceCell &cell = cells[row * kFileChannels + (unsigned(what) & 0x1F)];
    if (what & 0x20) {
      cell.note = uint8_t(note);
      cell.sample = uint8_t(instrument);
    }
    if (what & 0x40) cell.volume = int16_t(volume);
    if (what & 0x80) {
      cell.effect = uint8_t(command);
      cell.param = uint8_t(info);
    }
  }
}

// The sample's points as signed bytes: unsigned data (every sample format
// but 1) is moved by 128; 16-bit points keep their high byte and stereo
// data its left half, which comes first.
void ReadSampleData(ByteReader &file, bool signedData, SourceSample &s, SampleBudget &budget) {
  const unsigned bytes = (s.flags & 4) ? 2 : 1;
  const uint32_t points = budget.Take(file, s.length, bytes);
  s.data.resize(points);
  for (uint32_t i = 0; i < points; i++) {
    if (bytes == 2) file.getc();  // little-endian: the low byte first
    const uint8_t b = uint8_t(file.getc());
    s.data[i] = int8_t(signedData ? b : uint8_t(b ^ 0x80));
  }
}

}  // namespace

void ReadS3MSource(ByteReader &file, SourceSong &song) {
  song = SourceSong{};
  song.format = SourceFormat::kS3M;
  song.channels = kFileChannels;
  song.rowsPerPattern = kRows;

  uint8_t h[kHeaderBytes] = {};
  file.seek(0);
  file.read(h, sizeof h);
  // Nothing of a song can follow a header cut short: Scream Tracker would
  // not load such a file, and no tempo, speed or order list is stated.
  if (file.size() < kHeaderBytes)
    song.refusal = "is an S3M file whose header ends at byte " + std::to_string(file.size()) + " of the " +
                   std::to_string(kHeaderBytes) + " Scream Tracker 3 reads";
  song.title = FieldText(h, 28);
  const uint16_t orderCount = LoadU16LE(h + 32), instrumentCount = LoadU16LE(h + 34);
  song.patternCount = LoadU16LE(h + 36);
  song.flags = LoadU16LE(h + 38);
  song.cwtv = LoadU16LE(h + 40);
  song.ffv = LoadU16LE(h + 42);
  song.globalVolume = h[48];
  song.initialSpeed = h[49];
  song.initialTempo = h[50];
  song.masterVolume = h[51];
  song.ultraClick = h[52];
  song.panFlag = h[53];
  std::copy_n(h + 64, kFileChannels, song.channelSettings);

  song.orders.assign(orderCount, 0xFF);
  file.read(song.orders.data(), orderCount);
  const uint64_t instrumentPointers = file.tell();
  const uint64_t patternPointers = instrumentPointers + 2u * instrumentCount;
  if (song.panFlag == 252) {
    file.seek(patternPointers + 2u * song.patternCount);
    file.read(song.pans, sizeof song.pans);
  }

  const auto pointerAt = [&file](uint64_t at) {
    uint8_t b[2] = {};
    file.seek(at);
    file.read(b, 2);
    return LoadU16LE(b);
  };

  SampleBudget budget(file.size());
  ShortFile cut(file.size());
  const bool signedData = song.ffv == 1;
  const unsigned instruments = std::min<unsigned>(instrumentCount, kMaxInstruments);
  for (unsigned i = 0; i < instruments; i++) {
    uint8_t r[kRecordBytes] = {};
    const uint64_t recordAt = uint64_t(pointerAt(instrumentPointers + 2u * i)) * 16;
    cut.Check("sample", i + 1, recordAt, kRecordBytes);
    file.seek(recordAt);
    file.read(r, sizeof r);
    SourceSample s;
    s.type = r[0];
    s.name = FieldText(r + 48, 28);
    s.length = LoadU32LE(r + 16);
    s.loopBegin = LoadU32LE(r + 20);
    s.loopEnd = LoadU32LE(r + 24);
    s.volume = r[28];
    s.pack = r[30];
    s.flags = r[31];
    s.c2spd = LoadU32LE(r + 32);
    s.gusAddress = LoadU16LE(r + 40);
    const uint32_t paragraph = uint32_t(r[13]) << 16 | LoadU16LE(r + 14);
    if (s.type == 1 && paragraph != 0) {
      // Stereo data holds the left points, then the right.
      const uint64_t bytes = uint64_t(s.length) * (s.flags & 4 ? 2 : 1) * (s.flags & 2 ? 2 : 1);
      cut.Check("sample", i + 1, uint64_t(paragraph) * 16, bytes);
      file.seek(uint64_t(paragraph) * 16);
      ReadSampleData(file, signedData, s, budget);
    }
    song.samples.push_back(std::move(s));
  }

  // Only the patterns the order list can name; a pointer of 0 stores none.
  unsigned patterns = 0;
  for (uint8_t entry : song.orders)
    if (entry < kMaxPatterns && entry < song.patternCount) patterns = std::max(patterns, entry + 1u);
  song.patterns.assign(patterns, std::vector<SourceCell>(kRows * kFileChannels));
  for (unsigned p = 0; p < patterns; p++) {
    const uint16_t pointer = pointerAt(patternPointers + 2u * p);
    if (pointer == 0) continue;
    const uint16_t packed = pointerAt(uint64_t(pointer) * 16);
    cut.Check("pattern", p, uint64_t(pointer) * 16, std::max<uint64_t>(packed, 2));
    file.seek(uint64_t(pointer) * 16 + 2);  // behind the packed length
    ReadPattern(file, song.patterns[p]);
  }
  if (cut.Cut()) song.warnings.push_back(cut.Warning());
}
