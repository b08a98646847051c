// The command-line renderer: one module file in, "QAVOUT.RAW" out.
#include <cstdio>
#include <cstdlib>

#include "driver/RawOutput.h"
#include "qav/qav.hpp"

namespace {

void PrintLog(const char *text) { std::fputs(text, stdout); }

// Says on standard error why `song` could not be loaded from `path`.
void ReportLoadFailure(const qav::Module &song, const char *path) {
  std::fflush(stdout);
  switch (song.Error()) {
    case QAV_ERROR_READ:
    case QAV_ERROR_TOO_LARGE:
      std::fprintf(stderr, "Error: cannot read module '%s': %s\n", path, song.Detail().c_str());
      break;
    case QAV_ERROR_MEMORY:
      std::fprintf(stderr, "Error: not enough memory to load '%s'\n", path);
      break;
    default:
      std::fprintf(stderr, "Nothing rendered: %s\n", song.Detail().c_str());
      break;
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::printf("Concept QAV system for VELORN project\n");
  std::printf("Written by the REDEVURUR developers\n");
  std::printf("QAV engine version %i.%i.%i.%i\n\n", 0, 0, 0, 4);
  if (argc < 2) {
    std::printf("Error: No file specificed.\n");
    std::printf("Usage: REDEVURUR filename.ext\n");
    std::exit(1);
  }
  const char *path = argv[1];
  std::printf("Loading file '%s'\n", path);
  qav::Module song = qav::Module::FromFile(path, false, PrintLog);
  if (!song) {
    ReportLoadFailure(song, path);
    return 1;
  }
  return RenderToRawFile(song, path, "QAVOUT.RAW") ? 0 : 1;
}
