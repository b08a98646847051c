// The program's standard output and output file, as the engine used them
// before the library left them to the program: see engine/ProgramStdio.h.
#include "engine/ProgramStdio.h"

namespace {

void PrintOnStandardOutput(const char *format, va_list args) { std::vprintf(format, args); }

FILE *CreateForWriting(const char *path) { return std::fopen(path, "wb"); }

size_t WriteBytes(const void *data, size_t bytes, FILE *file) { return std::fwrite(data, 1, bytes, file); }

constexpr ProgramStdio kProgramStdio{PrintOnStandardOutput, CreateForWriting, WriteBytes};

}  // namespace

// Linked in whenever qav_stdio is (its link options name it), since a weak
// reference alone would not take it out of the archive.
extern "C" const ProgramStdio *QavProgramStdio() { return &kProgramStdio; }
