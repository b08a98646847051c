// The 669 file as stored, for the tracker rules (loaders/SourceSong.h): the
// tempo and break lists, the loop order, the raw cells and the sample
// records with their loop points, which the classic song drops.
#include <cstring>

#include "loaders/Loaders.h"
#include "loaders/SampleData.h"
#include "loaders/ShortFile.h"
#include "loaders/SourceSong.h"

namespace {
constexpr unsigned kChannels = 8, kRows = 64;
constexpr size_t kRecordBytes = 25;
}  // namespace

void Read669Source(ByteReader &file, SourceSong &song) {
  song = SourceSong{};
  song.format = SourceFormat::k669;
  song.channels = kChannels;
  song.rowsPerPattern = kRows;

  uint8_t header[497] = {};  // what the file lacks reads as zero
  file.seek(0);
  file.read(header, sizeof header);
  Source669 &c = song.c669;
  c.marker.assign(reinterpret_cast<const char *>(header), 2);
  song.title = FieldText(header + 2, 36);  // the message's first line
  song.message = MessageLines(header + 2, 108, 36);
  const unsigned samples = header[110], patterns = header[111];
  c.loopOrder = header[112];
  song.orders.assign(header + 113, header + 241);
  std::memcpy(c.tempo.data(), header + 241, 128);
  std::memcpy(c.breaks.data(), header + 369, 128);

  for (unsigned i = 0; i < samples; i++) {
    uint8_t raw[kRecordBytes] = {};
    file.read(raw, sizeof raw);
    Source669Sample s;
    s.name = FieldText(raw, 13);
    s.length = LoadU32LE(raw + 13);
    s.loopStart = LoadU32LE(raw + 17);
    s.loopEnd = LoadU32LE(raw + 21);
    c.samples.push_back(std::move(s));
  }
  c.patterns.assign(patterns, std::vector<std::array<uint8_t, 3>>(kChannels * kRows, {0xFF, 0x00, 0xFF}));
  ShortFile cut(file.size());
  for (size_t p = 0; p < c.patterns.size(); p++) {
    cut.Check("pattern", unsigned(p), file.tell(), uint64_t(kChannels) * kRows * 3);
    for (auto &cell : c.patterns[p]) file.read(cell.data(), 3);  // a short read keeps the empty cell's bytes
  }

  SampleBudget budget(file.size());
  for (size_t i = 0; i < c.samples.size(); i++) {
    cut.Check("sample", unsigned(i) + 1, file.tell(), c.samples[i].length);
    ReadUnsignedSample(file, c.samples[i].length, budget, c.samples[i].data);
  }
  if (cut.Cut()) song.warnings.push_back(cut.Warning());
}
