// The PLM grid painter; PLMPainter.h explains the approach with an example.
#include "loaders/PLMPainter.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

namespace plm {

namespace {

// Octave in the high nibble, semitone in the low: 0x40 is note 49, the pitch
// a MOD period of 428 plays. 0 is no note, and so is a byte past the table.
uint16_t NoteFromByte(uint8_t byte) {
  if (byte == 0) return kNoNote;
  const unsigned note = (byte >> 4) * 12u + (byte & 0x0F) + 1;
  return note > kMaxNote ? kNoNote : uint16_t(note);
}

RowMask operator|(RowMask a, const RowMask &b) {
  for (size_t w = 0; w < a.size(); w++) a[w] |= b[w];
  return a;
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
// first. Every field is written once: the time follows the track's length
// and the number of placements, not how often they overlap.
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

}  // namespace

RowMask RowRange(unsigned from, unsigned to) {
  RowMask mask{};
  for (unsigned w = 0; w < mask.size(); w++) {
    const unsigned lo = std::max(from, w * 64), hi = std::min(to, w * 64 + 64);
    if (lo < hi) mask[w] = (hi - lo == 64 ? ~uint64_t(0) : (uint64_t(1) << (hi - lo)) - 1) << (lo - w * 64);
  }
  return mask;
}

bool Placement::operator<(const Placement &o) const {
  return std::tie(row, channel, cellsAt, rows, channels, cellsInFile, rest) <
         std::tie(o.row, o.channel, o.cellsAt, o.rows, o.channels, o.cellsInFile, o.rest);
}

CellBytes Placement::CellAt(ByteReader &file, uint32_t index) const {
  if (index >= cellsInFile) return rest;
  CellBytes cell;
  file.seek(cellsAt + uint64_t(index) * kCellBytes);
  file.read(cell.data(), kCellBytes);
  return cell;
}

Placement Place(ByteReader &file, unsigned row, unsigned channel, unsigned rows, unsigned channels,
                CellBytes &PLMNote) {
  Placement p{row, channel, rows, channels, file.tell(), 0, {}, RowRange(0, rows)};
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

}  // namespace plm
