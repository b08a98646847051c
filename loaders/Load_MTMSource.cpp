// The MTM file as stored, for the tracker rules (loaders/SourceSong.h): the
// raw cells of every pattern through its sequencing table, the sample
// records with their signed finetune, loop points and 16-bit flag, the data
// at full width, the 32 pans and the rows-per-track byte.
#include <algorithm>
#include <cstring>

#include "loaders/Loaders.h"
#include "loaders/SampleData.h"
#include "loaders/ShortFile.h"
#include "loaders/SourceSong.h"

namespace {
constexpr size_t kHeaderBytes = 66, kRecordBytes = 37, kTrackBytes = 192, kSequenceBytes = 64;
constexpr unsigned kRows = 64, kMaxChannels = 32;
}  // namespace

void ReadMTMSource(ByteReader &file, SourceSong &song) {
  song = SourceSong{};
  song.format = SourceFormat::kMTM;
  song.rowsPerPattern = kRows;  // each track stores 64 rows, whatever the header says

  uint8_t header[kHeaderBytes] = {};
  file.seek(0);
  file.read(header, sizeof header);
  SourceMTM &m = song.mtm;
  m.version = header[3];
  song.title = FieldText(header + 4, 20);
  m.tracks = LoadU16LE(header + 24);
  m.lastPattern = header[26];
  m.lastOrder = header[27];
  const uint16_t commentBytes = LoadU16LE(header + 28);
  const unsigned samples = header[30];
  m.rowsPerTrack = header[32];
  song.channels = std::min<unsigned>(header[33], kMaxChannels);
  std::memcpy(m.pans.data(), header + 34, 32);
  song.songLength = uint8_t(m.lastOrder + 1u);

  for (unsigned i = 0; i < samples; i++) {
    uint8_t raw[kRecordBytes] = {};
    file.read(raw, sizeof raw);
    SourceMTMSample s;
    s.name = FieldText(raw, 22);
    s.length = LoadU32LE(raw + 22);
    s.loopStart = LoadU32LE(raw + 26);
    s.loopEnd = LoadU32LE(raw + 30);
    s.finetune = raw[34];
    s.volume = raw[35];
    s.attribute = raw[36];
    m.samples.push_back(std::move(s));
  }
  uint8_t orders[128] = {};
  file.read(orders, sizeof orders);
  song.orders.assign(orders, orders + 128);

  const uint64_t tracksAt = file.tell();
  const uint64_t sequenceAt = tracksAt + uint64_t(m.tracks) * kTrackBytes;
  const unsigned patterns = m.lastPattern + 1u;
  const unsigned channels = song.channels;
  m.patterns.assign(patterns, std::vector<std::array<uint8_t, 3>>(size_t(kRows) * channels, {0, 0, 0}));
  ShortFile cut(file.size());
  for (unsigned t = 0; t < m.tracks; t++) cut.Check("track", t + 1, tracksAt + uint64_t(t) * kTrackBytes, kTrackBytes);
  for (unsigned p = 0; p < patterns; p++) {
    cut.Check("pattern", p, sequenceAt + uint64_t(p) * kSequenceBytes, kSequenceBytes);
    uint8_t sequence[kSequenceBytes] = {};
    file.seek(sequenceAt + uint64_t(p) * kSequenceBytes);
    file.read(sequence, sizeof sequence);
    for (unsigned c = 0; c < channels; c++) {
      const unsigned track = LoadU16LE(sequence + 2 * c);
      if (track == 0 || track > m.tracks) continue;  // an empty track
      file.seek(tracksAt + uint64_t(track - 1) * kTrackBytes);
      for (unsigned r = 0; r < kRows; r++) file.read(m.patterns[p][size_t(r) * channels + c].data(), 3);
    }
  }

  // The comment: lines of 40 bytes, as much of it as the file holds.
  file.seek(sequenceAt + uint64_t(patterns) * kSequenceBytes);
  std::vector<uint8_t> comment(commentBytes);
  comment.resize(file.read(comment.data(), comment.size()));
  song.message = MessageLines(comment.data(), comment.size(), 40);
  file.seek(sequenceAt + uint64_t(patterns) * kSequenceBytes + commentBytes);
  SampleBudget budget(file.size());
  for (SourceMTMSample &s : m.samples) {
    cut.Check("sample", unsigned(&s - m.samples.data()) + 1, file.tell(), s.length);
    const bool wide = s.attribute & 1;
    const unsigned bytesPerPoint = wide ? 2 : 1;
    const uint32_t points = budget.Take(file, s.length / bytesPerPoint, bytesPerPoint);
    s.data.resize(points);
    for (int16_t &point : s.data) {
      uint8_t b[2] = {0, 0};
      file.read(b, bytesPerPoint);
      // Stored unsigned: 8-bit points take the high byte.
      point = int16_t(wide ? (b[0] | b[1] << 8) - 32768 : (b[0] - 128) * 256);
    }
    // The part of a stored length the data did not fill is skipped, so the
    // next sample starts where the file puts it.
    file.skip(s.length - uint64_t(points) * bytesPerPoint);
  }
  if (cut.Cut()) song.warnings.push_back(cut.Warning());
}
