// The PLM file as stored, for the tracker rules (loaders/PLMSource.h). It
// reads the file the way the tracker's one peer reads it, which differs
// from the classic loader's reading: a table offset of 0 still names a
// pattern (only samples treat it as none), sample data starts after the
// record's own header size, and a record cut short by the file's end is
// no record at all.
#include <algorithm>

#include "loaders/Loaders.h"
#include "loaders/SampleData.h"
#include "loaders/SourceSong.h"

namespace {

// The last header field used is the 16-bit item count at bytes 94 and 95, so 96 bytes cover all
// that is read from it.
constexpr size_t kHeaderBytes = 96;
constexpr size_t kPatternHeaderBytes = 32;
constexpr size_t kSampleRecordBytes = 71;
constexpr size_t kCellBytes = 5;

// A table of little-endian words; entries past the file's end read 0.
std::vector<uint32_t> ReadTable(ByteReader &file, uint32_t count) {
  // Reading starts at the current file position and ends right behind the table, which lets the
  // caller read adjoining tables with successive calls.
  std::vector<uint32_t> table(count);
  for (uint32_t &entry : table) {
    uint8_t raw[4] = {};
    file.read(raw, 4);
    entry = LoadU32LE(raw);
  }
  return table;
}

// Works in two passes: the first checks each header and notes where its cells lie, the second
// loads the whole span from the lowest to the highest cell byte in one read. Patterns whose cells
// overlap in the file therefore share bytes in cellBytes.
void ReadPatterns(ByteReader &file, const std::vector<uint32_t> &offsets, PLMSource &plm) {
  plm.patterns.assign(offsets.size(), PLMSourcePattern{});
  uint64_t first = UINT64_MAX, last = 0;
  for (size_t p = 0; p < offsets.size(); p++) {
    PLMSourcePattern &pattern = plm.patterns[p];
    uint8_t header[kPatternHeaderBytes] = {};
    if (offsets[p] > file.size()) continue;
    file.seek(offsets[p]);
    if (file.read(header, sizeof header) != sizeof header) continue;
    pattern.present = true;
    pattern.rows = header[4];
    pattern.channels = header[5];
    const uint64_t cellsFrom = uint64_t(offsets[p]) + kPatternHeaderBytes;
    const uint64_t wanted = uint64_t(pattern.rows) * pattern.channels;
    // The full header was read, so cellsFrom is at most the file size and the subtraction cannot
    // wrap. Only whole cells count: 3 rows of 4 channels want 12 cells, but 33 remaining bytes
    // hold 6.
    const uint64_t held = (file.size() - cellsFrom) / kCellBytes;
    pattern.cellsInFile = uint32_t(std::min(wanted, held));
    pattern.cellsAt = size_t(cellsFrom);  // made relative below
    // A pattern without cells stays present but must not widen the span; if no pattern has cells,
    // first keeps its start value and nothing is loaded.
    if (pattern.cellsInFile == 0) continue;
    first = std::min(first, cellsFrom);
    last = std::max(last, cellsFrom + uint64_t(pattern.cellsInFile) * kCellBytes);
  }
  if (first == UINT64_MAX) return;
  plm.cellBytes.resize(size_t(last - first));
  file.seek(first);
  file.read(plm.cellBytes.data(), plm.cellBytes.size());
  // Absolute offsets become indexes into cellBytes: with first at 500, cells at 660 start at index
  // 160.
  for (PLMSourcePattern &pattern : plm.patterns) pattern.cellsAt = pattern.cellsInFile ? size_t(pattern.cellsAt - first) : 0;
}

void ReadSamples(ByteReader &file, const std::vector<uint32_t> &offsets, PLMSource &plm) {
  SampleBudget budget(file.size());
  plm.samples.assign(offsets.size(), PLMSourceSample{});
  for (size_t s = 0; s < offsets.size(); s++) {
    PLMSourceSample &sample = plm.samples[s];
    uint8_t raw[kSampleRecordBytes] = {};
    if (offsets[s] == 0 || offsets[s] > file.size()) continue;
    file.seek(offsets[s]);
    if (file.read(raw, sizeof raw) != sizeof raw) continue;
    sample.present = true;
    sample.name = FieldText(raw + 6, 32);
    sample.pan = raw[50];
    sample.volume = raw[51];
    sample.flags = raw[52];
    sample.rate = LoadU16LE(raw + 53);
    sample.loopStart = LoadU32LE(raw + 59);
    sample.loopEnd = LoadU32LE(raw + 63);
    sample.length = LoadU32LE(raw + 67);

    const bool wide = sample.flags & 1;
    // Byte 4 counts from the record's start, so this seek replaces the position left by reading
    // the 71-byte record.
    file.seek(uint64_t(offsets[s]) + raw[4]);
    // The stored length is in bytes, so 16-bit data has half as many points and an odd last byte
    // is dropped. sample.length keeps the stored value; data.size() tells how many points were
    // loaded.
    const uint32_t points = budget.Take(file, wide ? sample.length / 2 : sample.length, wide ? 2 : 1);
    std::vector<uint8_t> bytes(size_t(points) * (wide ? 2 : 1));
    file.read(bytes.data(), bytes.size());
    sample.data.resize(points);
    // Unsigned points are centred on zero and 8-bit ones scaled to 16 bits: 128 gives 0, 255 gives
    // 32512, and a wide 0x8000 gives 0.
    for (uint32_t i = 0; i < points; i++)
      sample.data[i] = wide ? int16_t(int(LoadU16LE(&bytes[2 * i])) - 32768) : int16_t((int(bytes[i]) - 128) * 256);
  }
}

}  // namespace

void ReadPLMSource(ByteReader &file, SourceSong &song) {
  song = SourceSong{};
  song.format = SourceFormat::kPLM;
  PLMSource &plm = song.plm;

  uint8_t header[kHeaderBytes] = {};
  file.seek(0);
  file.read(header, sizeof header);
  song.title = FieldText(header + 6, 48);
  plm.channels = header[54];
  plm.maxVolume = header[56];
  plm.amplify = header[57];
  plm.tempo = header[58];
  plm.speed = header[59];
  std::copy_n(header + 60, plm.pans.size(), plm.pans.begin());
  const uint8_t numSamples = header[92], numPatterns = header[93];
  const uint16_t numItems = LoadU16LE(header + 94);

  // Items, pattern offsets and sample offsets lie back to back from here, so they must be read in
  // this order, before the sample and pattern readers seek elsewhere.
  file.seek(header[4]);
  plm.items.resize(numItems);
  for (PLMOrderItem &item : plm.items) {
    // Zeroed for each item, so one past the file's end becomes pattern 0 at position 0 and still
    // counts in the list.
    uint8_t raw[4] = {};
    file.read(raw, 4);
    item.x = LoadU16LE(raw);
    item.y = raw[2];
    item.pattern = raw[3];
  }
  const std::vector<uint32_t> patternOffsets = ReadTable(file, numPatterns);
  const std::vector<uint32_t> sampleOffsets = ReadTable(file, numSamples);
  ReadSamples(file, sampleOffsets, plm);
  ReadPatterns(file, patternOffsets, plm);
  song.channels = plm.channels;
}
