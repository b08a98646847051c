// How much the program says around each song it renders or plays. The
// classic console is the classic rules' own: the banner, the loader's and
// the order lines, the statistics. The listener's console, the default
// with options, says what a listener wants to know: a short block about
// each song before it, a progress line on a terminal, and what was written.
#pragma once

struct ConsoleStyle {
  bool listener = false;  // the listener's console; false: the classic one
  bool verbose = false;   // -v: the loader's lines too (listener's console)
  bool progress = false;  // draw the progress line (standard error is a terminal, no -q)
};
