// The one-line progress display on standard error, for --play and, in the
// listener's console, for file output: redrawn in place, cut to the
// terminal's width (a line that wrapped could not be redrawn in place), and
// cleared before other lines are printed so that it never mixes with them.
#pragma once

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "driver/Messages.h"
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

  // `text` cut to fit a terminal `columns` wide, one column short of it:
  // a line that fills the last column leaves some terminals about to wrap.
  static std::string Fitted(std::string text, int columns) {
    if (columns > 0 && text.size() >= size_t(columns)) text.resize(size_t(columns - 1));
    return text;
  }

  void Draw(const ProgressState &state) {
    if (!shown_) return;
    const std::string text = Fitted(Text(state), Columns());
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
  // Asked at each draw, so that a resized window is followed; 0 when the
  // terminal does not say.
  static int Columns() {
    winsize size{};
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
  }
  static std::string Clock(double seconds) {
    const long whole = long(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
  }
  bool shown_;
  std::string drawn_;  // what the line shows now; empty when cleared
};

// Whether a redraw is due: a render runs many times faster than the music,
// and a line redrawn at every tick would flood the terminal.
class RedrawTimer {
 public:
  bool Due() {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + std::chrono::milliseconds(100);
    return true;
  }

 private:
  std::chrono::steady_clock::time_point next_{};
};

// Messages that clear the progress line before they are printed.
class ClearingMessages : public Messages {
 public:
  ClearingMessages(ProgressLine &line, Messages &to) : line_(line), to_(to) {}
  void Output(const std::string &text) override {
    line_.Clear();
    to_.Output(text);
  }
  void Error(const std::string &text) override {
    line_.Clear();
    to_.Error(text);
  }

 private:
  ProgressLine &line_;
  Messages &to_;
};
