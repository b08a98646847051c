// Builds songs directly in the song model and renders them in-process, so a
// test can spell out the cells and samples that matter.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/Console.h"
#include "tests/ScratchDir.h"
#include "tests/builders/LittleEndian.h"

namespace render {

// A sample of the given signed values, neutral rate 8363 unless set.
inline _QAVSample Sample(std::vector<int8_t> data, uint8_t volume = 64, uint32_t loopStart = 0,
                         uint32_t loopEnd = 0, uint32_t c4Speed = 8363) {
  _QAVSample s;
  s.length = uint32_t(data.size());
  s.data = std::move(data);
  s.volume = volume;
  s.loopStart = loopStart;
  s.loopEnd = loopEnd;
  s.c4Speed = c4Speed;
  return s;
}

inline _QAVNote Cell(uint16_t note, uint8_t sample = 0, uint8_t volume = kNoVolume,
                     uint8_t effect = kNoEffect, uint8_t data = 0) {
  return _QAVNote{note, sample, volume, effect, data};
}

// A player holding a song of `channels` channels, ready for Play().
class SongPlayer {
 public:
  explicit SongPlayer(unsigned channels, std::vector<_QAVSample> samples = {},
                      uint8_t speed = 6, uint8_t tempo = 125)
      : path_(qavtest::ScratchPath(".raw")) {
    player.Init(44100, 16, 1);
    player.outputPath = path_.c_str();
    player.loadOutcome = LoadOutcome::kConverted;
    player.song.numChannels = uint8_t(channels);
    player.song.numSamples = uint8_t(samples.size());
    player.song.initialSpeed = speed;
    player.song.initialTempo = tempo;
    player.transfer.samples = std::move(samples);
  }
  ~SongPlayer() { std::remove(path_.c_str()); }

  // Adds a pattern of `rows` empty rows; returns its number.
  uint8_t AddPattern(uint16_t rows = 64) {
    player.transfer.patterns.push_back(MakeEmptyPattern(player.song.numChannels, rows));
    player.song.numPatterns = uint8_t(player.transfer.patterns.size());
    return uint8_t(player.transfer.patterns.size() - 1);
  }
  _QAVNote &At(uint8_t pattern, unsigned row, unsigned channel) {
    return player.transfer.patterns[pattern].tracks[channel].notes[row];
  }
  void SetOrders(std::vector<uint8_t> orders) {
    player.song.numOrders = uint8_t(orders.size());
    for (size_t i = 0; i < orders.size(); i++) player.song.orders[i] = orders[i];
  }

  // Plays the song; returns the console output.
  std::string Play() {
    return qavtest::Captured([&] { played = player.Play(); });
  }

  // The output's 16-bit words, little-endian as written.
  std::vector<int16_t> Pcm() const {
    return WordsLE16(qavtest::ReadFile(path_));
  }
  bool OutputExists() const {
    FILE *f = std::fopen(path_.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
  }

  const std::string &path() const { return path_; }

  ModulePlayer player;
  bool played = false;

 private:
  std::string path_;
};

// The order lines of a console transcript, in order.
inline std::vector<std::string> OrderLines(const std::string &console) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    std::string line = console.substr(start, end - start);
    if (line.rfind("Processing order", 0) == 0) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace render
