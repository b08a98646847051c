// What a piece of code prints on standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace qavtest {

inline std::string Captured(const std::function<void()> &run) {
  ::testing::internal::CaptureStdout();
  run();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The console text up to and including the first line that starts with
// `start`.
inline std::string UpToLine(const std::string &console, const std::string &start) {
  size_t at = 0;
  while (at < console.size()) {
    size_t next = console.find('\n', at);
    next = next == std::string::npos ? console.size() : next + 1;
    if (console.compare(at, start.size(), start) == 0) return console.substr(0, next);
    at = next;
  }
  ADD_FAILURE() << "no line starts with '" << start << "' in:\n" << console;
  return console;
}

}  // namespace qavtest
