// Standard output and the output file belong to the program's side of the
// build (the qav_stdio library: the program, the tests, the fuzz targets).
// libqav itself prints only to the sinks its callers give and writes no
// file, so it must not even import stdio's output calls. It reaches them
// through this one table, which only qav_stdio defines: in libqav the weak
// reference stays null, a console nobody redirected is silent there, and
// no output file is opened.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

struct ProgramStdio {
  void (*print)(const char *format, va_list args);  // on standard output
  FILE *(*create)(const char *path);                // the output file, truncated
  size_t (*write)(const void *data, size_t bytes, FILE *file);
};

// Hidden: libqav.so neither exports nor imports it.
extern "C" const ProgramStdio *QavProgramStdio() __attribute__((weak, visibility("hidden")));

// The table, or null where qav_stdio is not linked in.
inline const ProgramStdio *ProgramStdioIfLinked() { return QavProgramStdio ? QavProgramStdio() : nullptr; }
