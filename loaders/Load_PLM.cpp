// PLM: a song is one long grid of rows and channels into which the order
// entries place patterns, each at a row position and a channel offset of its
// own, so placed patterns may start at any row, sit side by side or overlap.
// The loader builds that grid as the song's only pattern. Patterns and
// samples are reached through tables of absolute file offsets; sample data
// is stored unsigned.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "engine/Panning.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "loaders/SampleData.h"

namespace {

constexpr size_t kHeaderBytes = 98;
constexpr size_t kPanOffset = 60;
constexpr unsigned kPanChannels = 32;
constexpr size_t kTableEntryBytes = 4;
constexpr size_t kPatternHeaderBytes = 32;
constexpr size_t kCellBytes = 5;
constexpr size_t kSampleRecordBytes = 71;
constexpr uint32_t kEmptySampleLength = 0x030C030C;
constexpr unsigned kMaxSongRows = 65535;
// Effect lines are printed for this many placed cells at most: far more than
// a song holds, yet few enough that a file placing a large pattern thousands
// of times cannot flood the console for minutes.
constexpr uint32_t kListedCellLimit = 1u << 20;

// The five bytes of a cell: note, sample, volume, effect, effect data.
using CellBytes = std::array<uint8_t, kCellBytes>;

// Effect bytes 0 and 13 store no effect and leave the cell's data alone; a
// volume byte of 0xFF leaves its volume alone.
bool SetsEffect(const CellBytes &cell) { return cell[3] != 0 && cell[3] != 13; }
bool SetsVolume(const CellBytes &cell) { return cell[2] != 0xFF; }

// Octave in the high nibble, semitone in the low: 0x40 is note 49, the pitch
// a MOD period of 428 plays. 0 is no note, and so is a byte past the table.
uint16_t NoteFromByte(uint8_t byte) {
  if (byte == 0) return kNoNote;
  const unsigned note = (byte >> 4) * 12u + (byte & 0x0F) + 1;
  return note > kMaxNote ? kNoNote : uint16_t(note);
}

// A table of 4-byte entries read in one piece. It holds no more entries than
// the rest of the file can fill; the entries past the end of the file read
// as zero.
class EntryTable {
 public:
  EntryTable(ByteReader &file, uint32_t count) : count_(count) {
    const uint64_t held = (file.remaining() + kTableEntryBytes - 1) / kTableEntryBytes;
    bytes_.assign(size_t(std::min<uint64_t>(count, held)) * kTableEntryBytes, 0);
    file.read(bytes_.data(), bytes_.size());
  }

  uint32_t count() const { return count_; }
  const uint8_t *operator[](uint32_t i) const {
    static const uint8_t kZero[kTableEntryBytes] = {};
    return size_t(i) * kTableEntryBytes < bytes_.size() ? &bytes_[size_t(i) * kTableEntryBytes] : kZero;
  }
  uint32_t U32(uint32_t i) const { return LoadU32LE((*this)[i]); }

 private:
  uint32_t count_;
  std::vector<uint8_t> bytes_;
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
    const uint8_t *raw = entries[k];
    return OrderEntry{LoadU16LE(raw), raw[2], raw[3]};
  }
  bool SameAsPrevious(uint32_t k) const {
    return k > 0 && std::equal(entries[k], entries[k] + kTableEntryBytes, entries[k - 1]);
  }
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

// One bit per pattern row; a pattern has at most 255 rows.
using RowMask = std::array<uint64_t, 4>;

RowMask RowRange(unsigned from, unsigned to) {
  RowMask mask{};
  for (unsigned w = 0; w < mask.size(); w++) {
    const unsigned lo = std::max(from, w * 64), hi = std::min(to, w * 64 + 64);
    if (lo < hi) mask[w] = (hi - lo == 64 ? ~uint64_t(0) : (uint64_t(1) << (hi - lo)) - 1) << (lo - w * 64);
  }
  return mask;
}

RowMask operator|(RowMask a, const RowMask &b) {
  for (size_t w = 0; w < a.size(); w++) a[w] |= b[w];
  return a;
}

// One order entry's pattern as placed. Its first `cellsInFile` cells are
// read whole from the file; every later cell holds `rest`, the bytes the cell
// buffer keeps once the file has ended.
struct Placement {
  unsigned row, channel, rows, channels;
  uint64_t cellsAt;
  uint32_t cellsInFile;
  CellBytes rest;
  RowMask allRows;  // rows 0 .. rows - 1

  bool operator<(const Placement &o) const {
    return std::tie(row, channel, cellsAt, rows, channels, cellsInFile, rest) <
           std::tie(o.row, o.channel, o.cellsAt, o.rows, o.channels, o.cellsInFile, o.rest);
  }

  CellBytes CellAt(ByteReader &file, uint32_t index) const {
    if (index >= cellsInFile) return rest;
    CellBytes cell;
    file.seek(cellsAt + uint64_t(index) * kCellBytes);
    file.read(cell.data(), kCellBytes);
    return cell;
  }
  CellBytes Cell(ByteReader &file, unsigned patternRow, unsigned patternChannel) const {
    return CellAt(file, patternRow * channels + patternChannel);
  }
};

// The pattern whose header was just read, with its cells as the cell buffer
// `PLMNote` would hold them read one after another; `PLMNote` is left as the
// last cell leaves it.
Placement Place(ByteReader &file, const OrderEntry &entry, const PatternHeader &header,
                CellBytes &PLMNote) {
  Placement p{entry.row, entry.channel, header.rows(), header.channels(),
              file.tell(), 0, {}, RowRange(0, header.rows())};
  const uint32_t cells = p.rows * p.channels;
  p.cellsInFile = uint32_t(std::min<uint64_t>(cells, file.remaining() / kCellBytes));
  if (p.cellsInFile > 0) PLMNote = p.CellAt(file, p.cellsInFile - 1);
  if (p.cellsInFile < cells) {
    // A cell cut short keeps the previous bytes behind the ones it gets;
    // the cells after it read nothing and keep all five.
    file.seek(p.cellsAt + uint64_t(p.cellsInFile) * kCellBytes);
    file.read(PLMNote.data(), kCellBytes);
  }
  p.rest = PLMNote;
  return p;
}

// Per pattern channel, the rows whose cell read from the file sets the
// effect and data, and those that set the volume.
struct StoredCellMasks {
  std::vector<RowMask> effect, volume;

  StoredCellMasks() = default;
  StoredCellMasks(ByteReader &file, const Placement &p) : effect(p.channels), volume(p.channels) {
    for (uint32_t i = 0; i < p.cellsInFile; i++) {
      const CellBytes cell = p.CellAt(file, i);
      const unsigned row = i / p.channels, channel = i % p.channels;
      if (SetsEffect(cell)) effect[channel][row / 64] |= uint64_t(1) << (row % 64);
      if (SetsVolume(cell)) volume[channel][row / 64] |= uint64_t(1) << (row % 64);
    }
  }
};

// Writes the placements into one track, from the last placement to the
// first. A later placement overwrites what an earlier one wrote, so the first
// write of each field of a cell in this order is the one that stands and
// every field is written once: the time follows the track's length and the
// number of placements, not how often they overlap.
class TrackPainter {
 public:
  TrackPainter(ByteReader &file, _QAVTrack &track, unsigned channel)
      : file_(file), track_(track), channel_(channel), words_((track.numRows + 63u) / 64) {
    for (std::vector<uint64_t> &rows : unwritten_) {
      rows.assign(words_, ~uint64_t(0));
      if (track.numRows % 64 != 0) rows.back() = (uint64_t(1) << (track.numRows % 64)) - 1;
    }
    for (std::vector<uint16_t> &links : nextOpen_) {
      links.resize(words_ + 1);
      for (unsigned w = 0; w <= words_; w++) links[w] = uint16_t(w);
    }
  }

  void Paint(const Placement &p, const StoredCellMasks &stored) {
    if (channel_ < p.channel || channel_ - p.channel >= p.channels) return;
    const unsigned b = channel_ - p.channel;
    RowMask effect{}, volume{};
    if (b < stored.effect.size()) {
      effect = stored.effect[b];
      volume = stored.volume[b];
    }
    // The cells the file does not hold all carry the same bytes.
    if (p.cellsInFile < p.rows * p.channels && (SetsEffect(p.rest) || SetsVolume(p.rest))) {
      const unsigned firstRest = p.cellsInFile > b ? (p.cellsInFile - b + p.channels - 1) / p.channels : 0;
      const RowMask rest = firstRest == 0 ? p.allRows : RowRange(firstRest, p.rows);
      if (SetsEffect(p.rest)) effect = effect | rest;
      if (SetsVolume(p.rest)) volume = volume | rest;
    }
    Write(p, b, {p.allRows, effect, volume});
  }

 private:
  enum Field { kNoteSampleEffect, kEffectData, kVolume, kFields };

  // Writes each field of pattern channel `b` in the pattern rows its mask
  // names that no later placement has written.
  void Write(const Placement &p, unsigned b, const std::array<RowMask, kFields> &masks) {
    const unsigned first = p.row / 64, shift = p.row % 64;
    const unsigned end = std::min(words_, first + (shift + p.rows + 63) / 64);
    // Song word w holds pattern rows (w - first) * 64 - shift on.
    auto moved = [shift](const RowMask &mask, unsigned j) {
      uint64_t rows = j < mask.size() ? mask[j] << shift : 0;
      if (j > 0 && shift != 0) rows |= mask[j - 1] >> (64 - shift);
      return rows;
    };
    // Where a placement writes only notes, samples and effects, the words
    // those fields are done in are skipped, whatever the others still lack.
    const bool writesAll = masks[kEffectData] != RowMask{} || masks[kVolume] != RowMask{};
    std::vector<uint16_t> &links = nextOpen_[writesAll];
    for (unsigned w = NextOpen(links, first); w < end; w = NextOpen(links, w + 1)) {
      uint64_t hits[kFields] = {}, any = 0;
      for (int f = 0; f < kFields; f++) {
        if (f != kNoteSampleEffect && !writesAll) continue;
        hits[f] = moved(masks[f], w - first) & unwritten_[f][w];
        unwritten_[f][w] &= ~hits[f];
        any |= hits[f];
      }
      if (unwritten_[kNoteSampleEffect][w] == 0) {
        nextOpen_[false][w] = uint16_t(w + 1);
        if ((unwritten_[kEffectData][w] | unwritten_[kVolume][w]) == 0) nextOpen_[true][w] = uint16_t(w + 1);
      }
      for (; any != 0; any &= any - 1) {
        const uint64_t bit = any & (~any + 1);
        const unsigned row = w * 64 + unsigned(__builtin_ctzll(any));
        const CellBytes cell = p.Cell(file_, row - p.row, b);
        _QAVNote &note = track_.notes[row];
        if (hits[kNoteSampleEffect] & bit) {
          note.note = NoteFromByte(cell[0]);
          note.sample = cell[1];
          note.effect = SetsEffect(cell) ? cell[3] : kNoEffect;
        }
        if (hits[kEffectData] & bit) note.data = cell[4];
        if (hits[kVolume] & bit) note.volume = cell[2];
      }
    }
  }

  // The first word at or after `w` that `links` has not closed, or words_;
  // the links are shortened as they are followed.
  static unsigned NextOpen(std::vector<uint16_t> &links, unsigned w) {
    while (links[w] != w) {
      links[w] = links[links[w]];
      w = links[w];
    }
    return w;
  }

  ByteReader &file_;
  _QAVTrack &track_;
  unsigned channel_, words_;
  // Per field, bit r: no placement has written that field of row r yet.
  std::array<std::vector<uint64_t>, kFields> unwritten_;
  // Words link on to later ones once written: [false] once the notes,
  // samples and effects of all their rows are, [true] once every field is.
  std::array<std::vector<uint16_t>, 2> nextOpen_;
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
// bytes, so only its line is printed.
std::vector<Placement> VisitOrders(ByteReader &file, const OrderTable &orders, unsigned numChannels,
                                   unsigned numRows, Console &console) {
  PatternHeader header;
  CellBytes PLMNote{};
  EffectLister lister(console);
  std::vector<Placement> placements;
  for (uint32_t k = 0; k < orders.size(); k++) {
    const OrderEntry e = orders[k];
    console.Print("Order[%i] (%i,%i) %i\n", int(k), int(e.row), int(e.channel), int(e.pattern));
    if (orders.SameAsPrevious(k)) continue;
    const uint32_t offset = orders.PatternOffset(e.pattern);
    if (offset == 0) continue;
    header.Read(file, offset);
    if (header.rows() == 0) continue;
    placements.push_back(Place(file, e, header, PLMNote));
    lister.List(file, placements.back(), numChannels, numRows);
  }
  return placements;
}

void PaintGrid(ByteReader &file, const std::vector<Placement> &placements, _QAVPattern &grid) {
  // Patterns at one offset hold the same cells; each is scanned once.
  std::map<uint64_t, StoredCellMasks> scanned;
  const StoredCellMasks none;
  // The latest placement first; one that comes again later writes nothing
  // the later one has not.
  std::set<Placement> seen;
  std::vector<std::pair<const Placement *, const StoredCellMasks *>> latestFirst;
  for (auto p = placements.rbegin(); p != placements.rend(); ++p) {
    if (!seen.insert(*p).second) continue;
    const StoredCellMasks *masks = &none;
    if (p->cellsInFile > 0) {
      auto found = scanned.find(p->cellsAt);
      if (found == scanned.end()) found = scanned.emplace(p->cellsAt, StoredCellMasks(file, *p)).first;
      masks = &found->second;
    }
    latestFirst.emplace_back(&*p, masks);
  }
  // One track at a time keeps what its writes touch at hand.
  for (unsigned c = 0; c < grid.tracks.size(); c++) {
    TrackPainter painter(file, grid.tracks[c], c);
    for (const auto &[placement, masks] : latestFirst) painter.Paint(*placement, *masks);
  }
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
  uint8_t raw[kSampleRecordBytes] = {};  // a record cut short keeps the last one's bytes
  std::vector<_QAVSample> samples(offsets.count());
  for (uint32_t s = 0; s < offsets.count(); s++) {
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
  PaintGrid(file, VisitOrders(file, orders, numChannels, numRows, console), transfer->patterns[0]);
}
