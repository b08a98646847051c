// Builds SoundTracker 2.6 / Ice Tracker files in memory: the MOD header's
// 31 sample records, then at 950 the song length and the track count, at
// 952 four track numbers per position, at 1464 the magic ("MTN\0" or
// "IT10"), from 1468 the tracks of 64 cells, then the sample data.
//
//   TrackedModBuilder mod;
//   mod.Position({0, 1, 1, 1}).Position({1, 1, 1, 0});
//   mod.Track(1, 0, 428, 1, 0xF, 0x03);   // track, row, period, sample, ...
//   std::vector<uint8_t> bytes = mod.Build();
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/builders/ModBuilder.h"

namespace modbuilder {

class TrackedModBuilder {
 public:
  TrackedModBuilder &Magic(const std::string &fourBytes) {
    magic_ = fourBytes;
    magic_.resize(4, '\0');
    return *this;
  }
  TrackedModBuilder &Position(std::array<uint8_t, 4> tracks) {
    positions_.push_back(tracks);
    return *this;
  }
  // The track count as stored; by default one past the highest track written.
  TrackedModBuilder &TrackCount(uint8_t count) {
    trackCount_ = count;
    return *this;
  }
  TrackedModBuilder &Track(unsigned track, unsigned row, unsigned period, unsigned sample, unsigned effect = 0,
                           unsigned param = 0) {
    if (track >= tracks_.size()) tracks_.resize(track + 1, std::vector<CellBytes>(64, CellBytes{}));
    tracks_[track].at(row) = EncodeCell(period, sample, effect, param);
    return *this;
  }
  ModSample &Sample(unsigned number) { return samples_.at(number - 1); }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out(20, 0);
    for (const ModSample &s : samples_) {
      std::vector<uint8_t> record(30, 0);
      for (size_t i = 0; i < s.name.size() && i < 22; i++) record[i] = uint8_t(s.name[i]);
      const uint16_t words[] = {s.lengthWords, 0, s.repeatStartWords, s.repeatLengthWords};
      record[22] = uint8_t(words[0] >> 8), record[23] = uint8_t(words[0]);
      record[24] = s.finetune, record[25] = s.volume;
      record[26] = uint8_t(words[2] >> 8), record[27] = uint8_t(words[2]);
      record[28] = uint8_t(words[3] >> 8), record[29] = uint8_t(words[3]);
      out.insert(out.end(), record.begin(), record.end());
    }
    const unsigned count = trackCount_ >= 0 ? unsigned(trackCount_) : unsigned(tracks_.size());
    out.push_back(uint8_t(positions_.size()));
    out.push_back(uint8_t(count));
    std::vector<uint8_t> table(128 * 4, 0);
    for (size_t p = 0; p < positions_.size() && p < 128; p++)
      for (size_t c = 0; c < 4; c++) table[p * 4 + c] = positions_[p][c];
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), magic_.begin(), magic_.end());
    for (unsigned t = 0; t < count; t++)
      for (unsigned r = 0; r < 64; r++) {
        const CellBytes cell = t < tracks_.size() ? tracks_[t][r] : CellBytes{};
        out.insert(out.end(), cell.begin(), cell.end());
      }
    for (const ModSample &s : samples_) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
  }

 private:
  std::string magic_ = "IT10";
  std::vector<std::array<uint8_t, 4>> positions_;
  std::vector<std::vector<CellBytes>> tracks_;
  int trackCount_ = -1;
  std::vector<ModSample> samples_ = std::vector<ModSample>(31);
};

}  // namespace modbuilder
