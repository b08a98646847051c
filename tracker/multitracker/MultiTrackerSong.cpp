#include "tracker/multitracker/MultiTrackerSong.h"

#include <algorithm>

#include "engine/Panning.h"

namespace mtm {

namespace {

const std::array<uint8_t, 3> kEmptyCell{0, 0, 0};

// Does some row that plays set both a speed and a tempo?
bool SpeedAndTempoShareARow(const PreparedSong &song) {
  for (const auto &pattern : song.patterns)
    for (size_t row = 0; row < size_t(song.rows); row++) {
      bool speed = false, tempo = false;
      for (unsigned c = 0; c < song.channels && row * song.channels + c < pattern.size(); c++) {
        const std::array<uint8_t, 3> &cell = pattern[row * song.channels + c];
        if (Effect(cell) != 0xF || cell[2] == 0) continue;
        (cell[2] < 32 ? speed : tempo) = true;
      }
      if (speed && tempo) return true;
    }
  return false;
}

}  // namespace

const std::array<uint8_t, 3> &PreparedSong::CellAt(int order, int row, unsigned channel) const {
  const int pattern = orders[size_t(order)];
  if (size_t(pattern) >= patterns.size() || row < 0 || row >= kRows || channel >= channels) return kEmptyCell;
  const size_t at = size_t(row) * channels + channel;
  return at < patterns[size_t(pattern)].size() ? patterns[size_t(pattern)][at] : kEmptyCell;
}

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  PreparedSong song;
  SourceMTM &in = source.mtm;
  song.channels = std::max(1u, source.channels);
  song.songLength = std::min<int>(in.lastOrder + 1, kMaxOrders);
  // The tracker itself writes 64 rows; other counts are read as at most that.
  song.rows = in.rowsPerTrack == 0 || in.rowsPerTrack > kRows ? kRows : in.rowsPerTrack;
  song.orders = source.orders;
  song.orders.resize(kMaxOrders, 0);
  for (unsigned c = 0; c < song.channels; c++) song.pans.push_back(PanFromNibble(in.pans[c] & 0x0F));

  bank.data.clear();
  bank.wide.clear();
  for (SourceMTMSample &s : in.samples) {
    PreparedSample p;
    const bool wide = s.attribute & 1;
    p.volume = std::min<int>(s.volume, 64);
    p.finetune = s.finetune & 0x0F;  // a signed nibble, as in a MOD
    std::vector<int8_t> points;
    // Samples of two bytes or fewer are empty. 16-bit data is mixed at full
    // width; its high bytes give the voices their blocks.
    std::vector<int16_t> wideData;
    if (s.length > 2) {
      points.reserve(s.data.size());
      for (int16_t v : s.data) points.push_back(int8_t(v >> 8));
      if (wide) wideData = s.data;
      uint32_t loopEnd = std::min(s.loopEnd, s.length);
      uint32_t loopStart = s.loopStart;
      // A loop counts from 4 bytes on; the points are bytes halved for 16-bit data.
      if (loopStart + 4 < loopEnd) {
        p.loopStart = wide ? loopStart / 2 : loopStart;
        p.loopEnd = std::min<uint32_t>(wide ? loopEnd / 2 : loopEnd, uint32_t(points.size()));
        if (p.loopEnd <= p.loopStart) p.loopStart = p.loopEnd = 0;
      }
    }
    p.length = uint32_t(points.size());
    song.samples.push_back(p);
    bank.data.push_back(std::move(points));
    bank.wide.push_back(std::move(wideData));
  }
  // Only a song with 16-bit samples makes the mixer look for them.
  if (std::all_of(bank.wide.begin(), bank.wide.end(), [](const std::vector<int16_t> &w) { return w.empty(); }))
    bank.wide.clear();
  in.samples.clear();
  song.patterns = std::move(in.patterns);
  song.separateSpeedAndTempo = SpeedAndTempoShareARow(song);
  return song;
}

}  // namespace mtm
