// Where the engine's and the loaders' console lines go. By default they are
// printed on standard output, as the program shows them (where the program's
// side of the build is linked in: engine/ProgramStdio.h); an embedder can
// take each line (one piece per print) through a function of its own, or
// silence them. Every player and loader holds its own, so two songs loaded
// at once never share one.
#pragma once

#include <string>

class Console {
 public:
  using Sink = void (*)(const char *text, void *user);

  // Formats like printf and hands the text on as one piece.
  void Print(const char *format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  // Sends every later piece to `sink` with `user`; a null sink is silent.
  void SendTo(Sink sink, void *user) {
    toStdout_ = false;
    sink_ = sink;
    user_ = user;
  }
  // Back to standard output.
  void SendToStdout() {
    toStdout_ = true;
    sink_ = nullptr;
    user_ = nullptr;
  }

 private:
  bool toStdout_ = true;
  Sink sink_ = nullptr;
  void *user_ = nullptr;
  std::string text_;  // reused between pieces
};
