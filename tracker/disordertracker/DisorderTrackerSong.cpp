#include "tracker/disordertracker/DisorderTrackerSong.h"

#include <algorithm>
#include <array>

namespace dt2 {

namespace {

constexpr uint32_t kS3MTable[12] = {1712, 1616, 1525, 1440, 1357, 1281, 1209, 1141, 1077, 1017, 961, 907};
constexpr int kMaxNoteIndex = 107;  // the highest octave x 12 + semitone with a pitch

// A stored note byte: octave in the high nibble, semitone in the low (which
// may run past 11 into the next octave); 0 and 0x90 up are no note.
uint8_t NoteOfByte(uint8_t byte) {
  if (byte == 0 || byte >= 0x90) return 0;
  const int n = (byte >> 4) * 12 + (byte & 0x0F);
  return n > kMaxNoteIndex ? 0 : uint8_t(n + 1);
}

// Writes one item's pattern into the grid, cell by cell over what earlier
// items wrote, as the tracker's peer places it.
class Placer {
 public:
  Placer(const PLMSource &plm, PreparedSong &song) : plm_(plm), song_(song) {}

  void Place(size_t index, const PLMOrderItem &item) {
    const PLMSourcePattern &pattern = plm_.patterns[item.pattern];
    const unsigned channels = std::min<unsigned>(pattern.channels, song_.channels - item.y);
    const uint32_t end = uint32_t(item.x) + pattern.rows;
    std::array<uint8_t, kMaxChannels> lastNote{};
    for (unsigned r = 0; r < pattern.rows; r++) {
      const int row = item.x + int(r);
      song_.owner[size_t(row)] = int32_t(index);
      for (unsigned c = 0; c < channels; c++) {
        const PLMSource::Cell raw = plm_.CellOf(item.pattern, r, c);
        Cell &cell = song_.grid[size_t(row) * song_.channels + item.y + c];
        cell.note = NoteOfByte(raw[0]);
        if (cell.note) lastNote[c] = cell.note;
        cell.instrument = raw[1];
        cell.volume = raw[2] == 0xFF ? 0xFF : std::min<uint8_t>(raw[2], 64);
        if (raw[3] >= kEffectCount) continue;  // the earlier effect stays
        cell.effect = raw[3];
        cell.param = raw[4];
        Convert(cell, row, end, lastNote[c]);
      }
    }
  }

 private:
  void Convert(Cell &cell, int row, uint32_t itemEnd, uint8_t lastNote) {
    switch (cell.effect) {
      case kJumpToItem:
        // Its parameter names an order item; the jump goes where that item
        // starts. A parameter past the items is left as a block number.
        if (cell.param < plm_.items.size()) {
          const uint16_t target = plm_.items[cell.param].x;
          cell.param = uint8_t(target / kBlockRows);
          song_.breakRow[size_t(row)] = int8_t(target % kBlockRows);
        }
        break;
      case kBreakToItemEnd:
        cell.param = uint8_t(itemEnd / kBlockRows);
        song_.breakRow[size_t(row)] = int8_t(itemEnd % kBlockRows);
        break;
      case kNoteDelay:
      case kNoteCut:
      case kRowDelay:
        cell.param = std::min<uint8_t>(cell.param, 15);
        break;
      case kVolumeSlide:
      case kVibratoVolumeSlide:
      case kPortaVolumeSlide:
        // Both nibbles set (and the high one not F): a fine slide up.
        if ((cell.param & 0xF0) && (cell.param & 0x0F) && (cell.param & 0xF0) != 0xF0) cell.param |= 0x0F;
        break;
      case kOffset:
      case kOffsetPercent:
        // An offset without a note plays the item's last note in this
        // channel again from there.
        if (!cell.note) cell.note = lastNote;
        break;
      default:
        break;
    }
  }

  const PLMSource &plm_;
  PreparedSong &song_;
};

void PrepareGrid(const PLMSource &plm, PreparedSong &song) {
  // The grid ends after the last row of the item that ends last.
  std::vector<size_t> placed;
  uint32_t rows = 0;
  for (size_t k = 0; k < plm.items.size(); k++) {
    const PLMOrderItem &item = plm.items[k];
    if (item.pattern >= plm.patterns.size() || item.y > song.channels) continue;
    const PLMSourcePattern &pattern = plm.patterns[item.pattern];
    if (!pattern.present || pattern.rows == 0) continue;
    rows = std::max(rows, uint32_t(item.x) + pattern.rows);
    placed.push_back(k);
  }
  song.rows = int(rows);
  song.grid.assign(size_t(rows) * song.channels, Cell{});
  song.breakRow.assign(rows, -1);
  song.owner.assign(rows, -1);

  Placer placer(plm, song);
  uint64_t budget = kPlacedCellLimit;
  for (size_t k : placed) {
    const PLMOrderItem &item = plm.items[k];
    const PLMSourcePattern &pattern = plm.patterns[item.pattern];
    const uint64_t cells = uint64_t(pattern.rows) * std::max(1u, std::min<unsigned>(pattern.channels, song.channels - item.y));
    if (cells > budget) break;
    budget -= cells;
    placer.Place(k, item);
  }
  // A row no item covers is heard as part of the last item placed above it.
  for (size_t r = 1; r < song.owner.size(); r++)
    if (song.owner[r] < 0) song.owner[r] = song.owner[r - 1];
}

int8_t ToBankPoint(int16_t v) { return int8_t(std::min(127, (int(v) + 128) >> 8)); }

// The sample's points as the voices read them, and its fields. The bank
// holds every sample at 8 bits; a 16-bit one is also held at full width,
// which the voices then read instead.
void PrepareSample(const PLMSourceSample &in, Sample &out, std::vector<int8_t> &data, std::vector<int16_t> &wide) {
  out = Sample{};
  if (!in.present) return;
  const bool sixteen = in.flags & 1;
  out.length = sixteen ? in.length / 2 : in.length;
  out.loopStart = sixteen ? in.loopStart / 2 : in.loopStart;
  out.loopEnd = std::min(sixteen ? in.loopEnd / 2 : in.loopEnd, out.length);
  out.globalVolume = std::min<uint8_t>(in.volume, 64);
  if (in.pan <= 15) out.pan = in.pan * 0x11;
  out.rate = in.rate;

  std::vector<int16_t> points = in.data;
  // A loop plays only the points the file holds.
  const uint32_t end = std::min<uint32_t>(out.loopEnd, uint32_t(points.size()));
  out.loop = end > out.loopStart;
  out.end = std::min<uint32_t>(out.length, uint32_t(points.size()));
  if (out.loop) {
    out.end = out.loopEnd = end;
    points.resize(end);  // nothing after the loop is ever heard
    const uint32_t span = end - out.loopStart;
    out.loopBlockStart = out.loopStart;
    if ((in.flags & 2) && span > 2) {
      for (uint32_t i = end - 2; i > out.loopStart; i--) points.push_back(points[i]);
      out.loopBlockLength = 2 * span - 2;
    } else {
      out.loopBlockLength = span;
    }
    // The voices take a block of two points or less as the end of the
    // sound: a loop that short is laid out again, repeated, after the data.
    if (out.loopBlockLength <= 2) {
      const std::vector<int16_t> once(points.begin() + out.loopBlockStart,
                                      points.begin() + out.loopBlockStart + out.loopBlockLength);
      out.loopBlockStart = uint32_t(points.size());
      for (int k = 0; k < 4; k++) points.insert(points.end(), once.begin(), once.end());
      out.loopBlockLength *= 4;
    }
  }
  data.resize(points.size());
  std::transform(points.begin(), points.end(), data.begin(), ToBankPoint);
  if (sixteen) wide = std::move(points);
}

}  // namespace

int PeriodOf(int note, uint32_t rate) {
  if (note <= 0) return 0;
  if (rate == 0) rate = 8363;
  const int n = note - 1 + 12;  // the peer counts a PLM octave one up from its own
  const uint64_t numerator = uint64_t(8363) * (uint64_t(kS3MTable[n % 12]) << 5);
  const uint64_t denominator = uint64_t(rate) << (n / 12);
  return int(std::min<uint64_t>(numerator / denominator, 0xFFFF));
}

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  const PLMSource &plm = source.plm;
  PreparedSong song;
  song.channels = std::min<unsigned>(plm.channels, kMaxChannels);
  song.speed = plm.speed ? plm.speed : 6;
  // A stored tempo of 0 is the default; any other plays as stored, slow as
  // it may be (only slides stop at 32).
  song.tempo = plm.tempo ? plm.tempo : 125;
  for (unsigned c = 0; c < song.channels; c++) song.pans.push_back(uint8_t(std::min(plm.pans[c], uint8_t(15)) * 0x11));
  song.items = plm.items;
  PrepareGrid(plm, song);

  song.samples.resize(plm.samples.size());
  bank.data.assign(plm.samples.size(), {});
  bank.wide.assign(plm.samples.size(), {});
  for (size_t s = 0; s < plm.samples.size(); s++)
    PrepareSample(plm.samples[s], song.samples[s], bank.data[s], bank.wide[s]);
  return song;
}

}  // namespace dt2
