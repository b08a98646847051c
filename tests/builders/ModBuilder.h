// Builds MOD files in memory, so that a test states the bytes it depends on
// instead of pointing at a binary fixture. Header-only, standard library only.
//
//   ModBuilder mod;                        // 31 samples, "M.K.", 4 channels
//   mod.Title("song").Orders({0, 1});
//   mod.Sample(1).Data({1, 2, 3, 4}).Loop(0, 2);
//   mod.Cell(0, 0, 0, 428, 1, 0xC, 0x20);  // pattern, row, channel, ...
//   std::vector<uint8_t> bytes = mod.Build();
//
// Whatever is set is written as given: a sample's length word need not match
// its data, which is how a test makes a file that ends early.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace modbuilder {

using CellBytes = std::array<uint8_t, 4>;

// The four bytes of a pattern cell: a 12-bit Amiga period, an 8-bit sample
// number split across two nibbles, an effect digit and its parameter.
inline CellBytes EncodeCell(unsigned period, unsigned sample, unsigned effect, unsigned param) {
  return CellBytes{uint8_t((sample & 0xF0) | ((period >> 8) & 0x0F)), uint8_t(period & 0xFF),
              uint8_t(((sample & 0x0F) << 4) | (effect & 0x0F)), uint8_t(param)};
}

// One 30-byte sample record and the data stored for it behind the patterns.
// Lengths and repeat points count 16-bit words, as in the file.
struct ModSample {
  std::string name;
  uint16_t lengthWords = 0;
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t repeatStartWords = 0;
  uint16_t repeatLengthWords = 1;  // one word: the usual way to say "no loop"
  std::vector<uint8_t> data;       // written as is, whatever lengthWords says

  // Stores the bytes and a length word that covers them, padding an odd
  // count with one zero byte.
  ModSample &Data(std::vector<uint8_t> bytes) {
    if (bytes.size() % 2) bytes.push_back(0);
    data = std::move(bytes);
    lengthWords = uint16_t(data.size() / 2);
    return *this;
  }
  // The same for signed sample points, as a synthesiser makes them.
  ModSample &SignedData(const std::vector<int8_t> &points) {
    return Data(std::vector<uint8_t>(points.begin(), points.end()));
  }
  ModSample &Loop(uint16_t startWords, uint16_t lengthInWords) {
    repeatStartWords = startWords;
    repeatLengthWords = lengthInWords;
    return *this;
  }
};

class ModBuilder {
 public:
  static constexpr unsigned kRows = 64;
  static constexpr unsigned kMaxChannels = 8;

  ModBuilder &Title(const std::string &title) {
    title_ = title;
    return *this;
  }

  // Any four bytes for offset 1080. `channels` is how many cells each
  // pattern row holds in the written file.
  ModBuilder &Signature(const std::string &fourBytes, unsigned channels) {
    signature_ = fourBytes;
    signature_.resize(4, '\0');
    channels_ = std::min(channels, kMaxChannels);
    samples_.resize(31);
    return *this;
  }

  // The oldest layout: 15 sample records, no signature, 4 channels, so the
  // patterns start at offset 600.
  ModBuilder &FifteenSamples() {
    signature_.clear();
    channels_ = 4;
    samples_.resize(15);
    return *this;
  }

  // Sample records count from 1, as cells do.
  ModSample &Sample(unsigned number) { return samples_.at(number - 1); }

  ModBuilder &SongLength(uint8_t length) {
    songLength_ = length;
    return *this;
  }
  ModBuilder &Restart(uint8_t restart) {
    restart_ = restart;
    return *this;
  }
  ModBuilder &Order(unsigned position, uint8_t pattern) {
    orders_.at(position) = pattern;
    return *this;
  }
  // Fills the order table from position 0 and sets the song length to match.
  ModBuilder &Orders(std::initializer_list<uint8_t> patterns) {
    unsigned position = 0;
    for (uint8_t pattern : patterns) orders_.at(position++) = pattern;
    songLength_ = uint8_t(patterns.size());
    return *this;
  }

  ModBuilder &Cell(unsigned pattern, unsigned row, unsigned channel, unsigned period,
                   unsigned sample, unsigned effect = 0, unsigned param = 0) {
    return RawCell(pattern, row, channel, EncodeCell(period, sample, effect, param));
  }
  ModBuilder &RawCell(unsigned pattern, unsigned row, unsigned channel, CellBytes bytes) {
    if (pattern >= patterns_.size()) patterns_.resize(pattern + 1, EmptyPattern());
    patterns_[pattern].at(row * kMaxChannels + channel) = bytes;
    return *this;
  }

  // The patterns written: every one a cell was set in, and at least as many
  // as the order table names (255 names none), so a loader that sizes the
  // pattern data from the order table finds it all.
  unsigned PatternCount() const {
    unsigned count = std::max<unsigned>(unsigned(patterns_.size()), 1);
    for (uint8_t entry : orders_)
      if (entry != 255) count = std::max(count, entry + 1u);
    return count;
  }

  // Offset of the first pattern byte in the built file.
  size_t PatternOffset() const {
    return 20 + samples_.size() * 30 + 2 + 128 + signature_.size() + DigitalTrackerBytes().size();
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out;
    PutText(out, title_, 20);
    for (const ModSample &s : samples_) {
      PutText(out, s.name, 22);
      PutWord(out, s.lengthWords);
      out.push_back(s.finetune);
      out.push_back(s.volume);
      PutWord(out, s.repeatStartWords);
      PutWord(out, s.repeatLengthWords);
    }
    out.push_back(songLength_);
    out.push_back(restart_);
    out.insert(out.end(), orders_.begin(), orders_.end());
    out.insert(out.end(), signature_.begin(), signature_.end());
    const std::vector<uint8_t> extra = DigitalTrackerBytes();
    out.insert(out.end(), extra.begin(), extra.end());

    const std::vector<CellBytes> empty = EmptyPattern();
    for (unsigned p = 0; p < PatternCount(); p++) {
      const std::vector<CellBytes> &cells = p < patterns_.size() ? patterns_[p] : empty;
      for (unsigned row = 0; row < kRows; row++)
        for (unsigned channel = 0; channel < channels_; channel++) {
          const CellBytes &cell = cells[row * kMaxChannels + channel];
          out.insert(out.end(), cell.begin(), cell.end());
        }
    }
    for (const ModSample &s : samples_) out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
  }

 private:
  // Digital Tracker (FA04..FA08) stores four bytes between its signature
  // and its patterns.
  std::vector<uint8_t> DigitalTrackerBytes() const {
    if (signature_.compare(0, 3, "FA0") != 0) return {};
    return {0x00, 0x40, 0x00, 0x00};
  }

  // Cells are kept for the widest layout, so the signature may be chosen
  // after the cells are set.
  static std::vector<CellBytes> EmptyPattern() {
    return std::vector<CellBytes>(kRows * kMaxChannels, CellBytes{});
  }
  static void PutText(std::vector<uint8_t> &out, const std::string &text, size_t width) {
    for (size_t i = 0; i < width; i++) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
  }
  static void PutWord(std::vector<uint8_t> &out, uint16_t word) {  // big-endian
    out.push_back(uint8_t(word >> 8));
    out.push_back(uint8_t(word));
  }

  std::string title_;
  std::vector<ModSample> samples_ = std::vector<ModSample>(31);
  uint8_t songLength_ = 1;
  uint8_t restart_ = 127;
  std::array<uint8_t, 128> orders_{};
  std::string signature_ = "M.K.";
  unsigned channels_ = 4;
  std::vector<std::vector<CellBytes>> patterns_;
};

}  // namespace modbuilder
