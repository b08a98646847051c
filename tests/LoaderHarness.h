// Decodes module bytes built in memory with one loader, keeping the song,
// the transfer record and everything the load printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "tests/Console.h"

inline bool IsEmptyCell(const _QAVNote &n) {
  return n.note == kNoNote && n.sample == 0 && n.volume == kNoVolume && n.effect == kNoEffect &&
         n.data == 0;
}

template <typename Loader>
class LoaderTest : public testing::Test {
 protected:
  _QAVSong song;
  _QAVTransfer transfer;
  std::string console;

  // Every load starts from a fresh song, as a run of the program does.
  void Load(const std::vector<uint8_t> &bytes) {
    song = _QAVSong{};
    transfer = _QAVTransfer{};
    transfer.song = &song;
    ByteReader reader(bytes);
    Loader loader;
    console = qavtest::Captured([&] { loader.Decode(reader, &transfer); });
  }

  const _QAVNote &Cell(size_t pattern, size_t track, size_t row) const {
    return transfer.patterns.at(pattern).tracks.at(track).notes.at(row);
  }
};
