// The one-line progress display of --play on standard error, redrawn in
// place, and cleared before other lines are printed so that it never mixes
// with them.
#pragma once

#include <cstdio>
#include <string>

class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}

  // `total` below 0: the song's length is not known yet.
  void Draw(int order, int orders, int row, double seconds, double total) {
    if (!shown_) return;
    char text[128];
    std::snprintf(text, sizeof text, "Order %d/%d, row %2d  %s / %s", order, orders, row, Clock(seconds).c_str(),
                  total < 0 ? "?:??" : Clock(total).c_str());
    if (drawn_ == text) return;  // unchanged: no flicker
    std::fprintf(stderr, "\r%s\033[K", text);
    std::fflush(stderr);
    drawn_ = text;
  }
  void Clear() {
    if (drawn_.empty()) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_.clear();
  }

 private:
  static std::string Clock(double seconds) {
    const long whole = long(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
  }
  bool shown_;
  std::string drawn_;  // what the line shows now; empty when cleared
};
