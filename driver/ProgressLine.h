// The one-line progress display of --play on standard error, redrawn in
// place, and cleared before other lines are printed so that it never mixes
// with them.
#pragma once

#include <cstdio>
#include <string>

#include "qav/qav.h"

// What the line shows: where the song is (the library's position, whose
// order counts from 0 as the "Processing order" lines do), its length from
// the scan, and the playlist.
struct ProgressState {
  qav_position position{};
  int orders = 0;
  double length = -1;  // below 0: not known
  int song = 0, songs = 1;  // counted from 1
  bool paused = false;
};

class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}

  static std::string Text(const ProgressState &s) {
    char text[192];
    const std::string playlist =
        s.songs > 1 ? "[" + std::to_string(s.song) + "/" + std::to_string(s.songs) + "] " : std::string();
    std::snprintf(text, sizeof text, "%sOrder %d/%d, row %2d, speed %d, tempo %d  %s / %s%s%s", playlist.c_str(),
                  s.position.order, s.orders, s.position.row, s.position.speed, s.position.tempo,
                  Clock(s.position.seconds).c_str(), s.length < 0 ? "?:??" : Clock(s.length).c_str(),
                  s.position.pass > 0 ? ("  pass " + std::to_string(s.position.pass + 1)).c_str() : "",
                  s.paused ? "  (paused)" : "");
    return text;
  }

  void Draw(const ProgressState &state) {
    if (!shown_) return;
    const std::string text = Text(state);
    if (drawn_ == text) return;  // unchanged: no flicker
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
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
