/*
 * Formats each piece for standard output or the sink, returning before any formatting when
 * silenced.
 */
#include "engine/Console.h"

#include <cstdarg>
#include <cstdio>

#include "engine/ProgramStdio.h"

void Console::Print(const char *format, ...) {
  if (!toStdout_ && !sink_) return;
  va_list args;
  va_start(args, format);
  if (toStdout_) {
    if (const ProgramStdio *stdio = ProgramStdioIfLinked()) stdio->print(format, args);
    va_end(args);
    return;
  }
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  // One more for the terminator.
  text_.resize(size_t(length) + 1);
  std::vsnprintf(&text_[0], text_.size(), format, again);
  va_end(again);
  sink_(text_.c_str(), user_);
}
