// The command-line renderer: one module file in, "QAVOUT.RAW" out.
#include <cstdio>
#include <cstdlib>

#include "driver/Driver.h"

int main(int argc, char **argv) {
  std::printf("Concept QAV system for VELORN project\n");
  std::printf("Written by the REDEVURUR developers\n");
  std::printf("QAV engine version %i.%i.%i.%i\n\n", 0, 0, 0, 4);
  MPlay.Init(44100, 16, 1);
  if (argc < 2) {
    std::printf("Error: No file specificed.\n");
    std::printf("Usage: REDEVURUR filename.ext\n");
    std::exit(1);
  }
  const char *path = argv[1];
  std::printf("Loading file '%s'\n", path);
  bool ok = MPlay.Load(path) && MPlay.Play();
  MPlay.DeInit();
  return ok ? 0 : 1;
}
