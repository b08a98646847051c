// What a piece of code prints on standard output, and the console text
// made comparable.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

namespace qavtest {

inline std::string Captured(const std::function<void()> &run) {
  std::fflush(stdout);  // nothing printed earlier is taken for the run's
  ::testing::internal::CaptureStdout();
  run();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// The two statistics lines that depend on the clock, each replaced by
// `mark`: a line of its own where a test checks the text by its shape, none
// where the text is digested.
inline std::string WithoutClockLines(const std::string &console, const std::string &mark = "<clock>\n") {
  std::stringstream in(console);
  std::string line, kept;
  while (std::getline(in, line))
    kept += line.rfind("That took ", 0) == 0 || line.rfind("Estimated CPU usage ", 0) == 0 ? mark : line + "\n";
  return kept;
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
