// PLM: a song is one long grid of rows and channels into which the order
// entries place patterns, each at a row position and a channel offset of its
// own, so placed patterns may start at any row, sit side by side or overlap.
// The loader builds that grid as the song's only pattern (PLMPainter writes
// the placed patterns into it). Patterns and samples are reached through
// tables of absolute file offsets; sample data is stored unsigned.
#include <algorithm>
#include <array>
#include <vector>

#include "engine/Panning.h"
#include "engine/Song.h"
#include "loaders/FileTable.h"
#include "loaders/Loaders.h"
#include "loaders/PLMPainter.h"
#include "loaders/SampleData.h"
#include "loaders/SourceSong.h"

namespace {

using plm::CellBytes;
using plm::Placement;
using plm::SetsEffect;

constexpr size_t kHeaderBytes = 98;
constexpr size_t kPanOffset = 60;
constexpr unsigned kPanChannels = 32;
constexpr size_t kTableEntryBytes = 4;
constexpr size_t kPatternHeaderBytes = 32;
constexpr size_t kSampleRecordBytes = 71;
constexpr uint32_t kEmptySampleLength = 0x030C030C;
constexpr unsigned kMaxSongRows = 65535;
// Effect lines are printed for this many placed cells at most: far more than
// a song holds, yet few enough that a file placing a large pattern thousands
// of times cannot flood the console for minutes.
constexpr uint32_t kListedCellLimit = 1u << 20;

// A table of 4-byte entries read in one piece; the entries past the end of
// the file read as zero.
class EntryTable {
 public:
  using Entry = std::array<uint8_t, kTableEntryBytes>;

  EntryTable(ByteReader &file, uint32_t count)
      : count_(count), table_(file, uint64_t(count) * kTableEntryBytes) {}

  uint32_t count() const { return count_; }
  Entry operator[](uint32_t i) const {
    Entry entry;
    table_.Copy(uint64_t(i) * kTableEntryBytes, entry.data(), entry.size());
    return entry;
  }
  uint32_t U32(uint32_t i) const { return table_.U32LE(uint64_t(i) * kTableEntryBytes); }

 private:
  uint32_t count_;
  FileTable table_;
};

struct OrderEntry {
  unsigned row, channel, pattern;  // where the pattern's first row and channel land
};

// The order entries and the pattern offsets they name patterns through.
struct OrderTable {
  EntryTable entries;
  EntryTable patternOffsets;

  uint32_t size() const { return entries.count(); }
  OrderEntry operator[](uint32_t k) const {
    const EntryTable::Entry raw = entries[k];
    return OrderEntry{LoadU16LE(raw.data()), raw[2], raw[3]};
  }
  bool SameAsPrevious(uint32_t k) const { return k > 0 && entries[k] == entries[k - 1]; }
  // The file offset of the pattern an entry names; 0 when it names none.
  uint32_t PatternOffset(unsigned pattern) const {
    return pattern < patternOffsets.count() ? patternOffsets.U32(pattern) : 0;
  }
};

// Pattern headers are read through one buffer per pass that keeps its bytes
// where the file ends, so that a header cut short gives both passes the same
// row count.
class PatternHeader {
 public:
  void Read(ByteReader &file, uint32_t offset) {
    file.seek(offset);
    file.read(PLMPattern_, kPatternHeaderBytes);
  }
  unsigned rows() const { return PLMPattern_[4]; }
  unsigned channels() const { return PLMPattern_[5]; }

 private:
  uint8_t PLMPattern_[kPatternHeaderBytes] = {};
};

// Prints the effect line of every placed cell inside the grid, in the order
// the cells are placed, up to kListedCellLimit cells.
class EffectLister {
 public:
  explicit EffectLister(Console &console) : console(console) {}
  void List(ByteReader &file, const Placement &p, unsigned numChannels, unsigned numRows) {
    const unsigned channels = p.channel < numChannels ? std::min(p.channels, numChannels - p.channel) : 0;
    const bool restPrints = SetsEffect(p.rest);
    for (unsigned l = 0; l < p.rows && p.row + l < numRows; l++) {
      for (unsigned b = 0; b < channels; b++) {
        const uint32_t index = l * p.channels + b;
        if (index >= p.cellsInFile && !restPrints) {
          // The rest of the row repeats a cell that prints nothing.
          if (!Take(channels - b)) return;
          break;
        }
        if (!Take(1)) return;
        const CellBytes cell = p.CellAt(file, index);
        if (SetsEffect(cell)) console.Print("Effect %X %i\n", unsigned(cell[3]), int(cell[4]));
      }
    }
  }

 private:
  // Counts `cells` as listed; false, after saying so once, where the limit
  // is reached first.
  bool Take(uint32_t cells) {
    if (cells <= left_) {
      left_ -= cells;
      return true;
    }
    left_ = 0;
    if (!stopped_) console.Print("Effect lines stop after %u placed cells\n", kListedCellLimit);
    stopped_ = true;
    return false;
  }

  Console &console;
  uint32_t left_ = kListedCellLimit;
  bool stopped_ = false;
};

// The largest row position of all entries, M, and the pattern of the first
// entry that has it; the song's length in rows is counted from M on.
unsigned PrintLastOrder(const OrderTable &orders, Console &console) {
  unsigned last = 0, index = 0;
  for (uint32_t k = 0; k < orders.size(); k++) {
    const OrderEntry e = orders[k];
    if (e.row > last) {
      last = e.row;
      index = e.pattern;
    }
  }
  console.Print("Last order %i, last index %i\n", int(last), int(index));
  return last;
}

// Rows in the song: M, or the end of the last row any stored pattern reaches
// where that lies further; at least one row, so the player has a row 0.
unsigned SongRows(ByteReader &file, const OrderTable &orders, unsigned lastOrder) {
  PatternHeader header;
  unsigned rows = lastOrder;
  for (uint32_t k = 0; k < orders.size(); k++) {
    const OrderEntry e = orders[k];
    const uint32_t offset = orders.PatternOffset(e.pattern);
    if (offset == 0) continue;
    header.Read(file, offset);
    rows = std::max(rows, e.row + header.rows());
  }
  return std::max(1u, std::min(rows, kMaxSongRows));
}

// Visits every order entry in table order, printing its line and the effect
// lines of its cells; returns the placements that read cells. Placing the
// same entry again right after itself writes the same cells with the same
// bytes (the cell buffer, too, ends as it was), so it adds no placement; its
// cells are still listed, as every visit lists them.
std::vector<Placement> VisitOrders(ByteReader &file, const OrderTable &orders, unsigned numChannels,
                                   unsigned numRows, Console &console) {
  PatternHeader header;
  CellBytes PLMNote{};
  EffectLister lister(console);
  std::vector<Placement> placements;
  bool previousPlaced = false;
  for (uint32_t k = 0; k < orders.size(); k++) {
    const OrderEntry e = orders[k];
    console.Print("Order[%i] (%i,%i) %i\n", int(k), int(e.row), int(e.channel), int(e.pattern));
    if (orders.SameAsPrevious(k)) {
      if (previousPlaced) lister.List(file, placements.back(), numChannels, numRows);
      continue;
    }
    previousPlaced = false;
    const uint32_t offset = orders.PatternOffset(e.pattern);
    if (offset == 0) continue;
    header.Read(file, offset);
    if (header.rows() == 0) continue;
    placements.push_back(plm::Place(file, e.row, e.channel, header.rows(), header.channels(), PLMNote));
    previousPlaced = true;
    lister.List(file, placements.back(), numChannels, numRows);
  }
  return placements;
}

struct PLMSampleRecord {
  std::string name;
  uint8_t volume;
  uint16_t rate;
  uint32_t loopStart, loopEnd, length;

  explicit PLMSampleRecord(const uint8_t *raw)
      : name(FieldText(raw + 6, 32)),
        volume(raw[51]),
        rate(LoadU16LE(raw + 53)),
        loopStart(LoadU32LE(raw + 59)),
        loopEnd(LoadU32LE(raw + 63)),
        length(LoadU32LE(raw + 67)) {}
};

std::vector<_QAVSample> ReadSamples(ByteReader &file, const EntryTable &offsets, Console &console) {
  console.Print("Reading sample data for %i samples...\n", int(offsets.count()));
  SampleBudget budget(file.size());
  std::vector<_QAVSample> samples(offsets.count());
  for (uint32_t s = 0; s < offsets.count(); s++) {
    // Every record starts from zeros of its own: one cut short by the end of
    // the file, or lying past it, reads zero where its bytes are missing.
    uint8_t raw[kSampleRecordBytes] = {};
    file.seek(offsets.U32(s));
    file.read(raw, kSampleRecordBytes);
    const PLMSampleRecord record(raw);
    console.Print("Sample name: '%s' Length: %X\n", record.name.c_str(), unsigned(record.length));
    _QAVSample &sample = samples[s];
    sample.name = record.name;
    // Cells may name a sample without a volume; the record's default volume
    // is then the one the channel gets.
    sample.volume = record.volume;
    sample.finetune = 0;
    sample.loopStart = record.loopStart;
    sample.loopEnd = record.loopEnd;
    sample.c4Speed = record.rate;
    sample.bits = 8;
    if (record.length != kEmptySampleLength)
      sample.length = ReadUnsignedSample(file, record.length, budget, sample.data);
  }
  return samples;
}

}  // namespace

void LoaderPLM::Decode(ByteReader &file, _QAVTransfer *transfer) {
  _QAVSong &song = *transfer->song;
  console.Print("Reading data...\n");

  uint8_t PLMHeader[kHeaderBytes] = {};
  file.read(PLMHeader, kHeaderBytes);
  file.seek(PLMHeader[4]);
  const unsigned numChannels = PLMHeader[54];

  song.name = FieldText(PLMHeader + 6, 48);
  song.numChannels = uint8_t(numChannels);
  song.numSamples = PLMHeader[92];
  song.numPatterns = 1;
  song.numOrders = 1;
  song.initialSpeed = PLMHeader[59];
  song.initialTempo = PLMHeader[58];
  song.orders[0] = 0;  // the one position plays the grid
  // Pan positions 0..15 for the first 32 grid channels, at header offset 60.
  song.channelPan.clear();
  for (unsigned c = 0; c < numChannels && c < kPanChannels; c++)
    song.channelPan.push_back(PanFromNibble(PLMHeader[kPanOffset + c]));

  console.Print("Reading orders...\n");
  EntryTable entries(file, LoadU16LE(PLMHeader + 94));
  console.Print("Reading pattern offsets...\n");
  EntryTable patternOffsets(file, PLMHeader[93]);
  console.Print("Reading sample offsets...\n");
  EntryTable sampleOffsets(file, PLMHeader[92]);
  const OrderTable orders{std::move(entries), std::move(patternOffsets)};

  transfer->samples = ReadSamples(file, sampleOffsets, console);

  const unsigned numRows = SongRows(file, orders, PrintLastOrder(orders, console));
  transfer->patterns.clear();
  transfer->patterns.push_back(MakeEmptyPattern(numChannels, uint16_t(numRows)));
  plm::PaintGrid(file, VisitOrders(file, orders, numChannels, numRows, console), transfer->patterns[0]);

  if (source) ReadPLMSource(file, *source);
}
