// What the loader tests share: the console a load prints, and the cell that
// carries nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "engine/Song.h"

inline std::string Captured(const std::function<void()> &run) {
  testing::internal::CaptureStdout();
  run();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

inline bool IsEmptyCell(const _QAVNote &n) {
  return n.note == kNoNote && n.sample == 0 && n.volume == kNoVolume && n.effect == kNoEffect &&
         n.data == 0;
}
