// Loading a module by its path, which prints on standard error why a file
// cannot be read: what the tests, the benchmark and the fuzz targets reach;
// the program loads through the C interface, which reports the reason to
// its caller instead. In the program's side of the build (qav_stdio).
#include <cstdio>
#include <string>

#include "engine/QAV.h"
#include "loaders/Loaders.h"

bool LoaderBase::ReadModule(const char *path, ByteReader &file) {
  std::string error;
  if (ByteReader::FromFile(path, file, error)) return true;
  std::fflush(stdout);
  std::fprintf(stderr, "Error: cannot read module '%s': %s\n", path, error.c_str());
  return false;
}

bool LoaderBase::Load(const char *path, _QAVTransfer *transfer) {
  ByteReader file;
  if (!ReadModule(path, file)) return false;
  Decode(file, transfer);
  return true;
}

bool LoaderLIQ::Load(const char *path) {
  ByteReader file;
  if (!ReadModule(path, file)) return false;
  Describe(file, console);
  return true;
}

bool ModulePlayer::Load(const char *path) {
  console.Print("Parsing original data and converting to QAV...\n");
  loadOutcome = LoadOutcome::kUnknownExtension;
  loadedPath = path;
  LoaderBase *loader = LoaderFor(path);
  if (!loader) return true;
  if (!loader->Load(path, &transfer)) {
    loadOutcome = LoadOutcome::kUnreadable;
    return false;
  }
  NoteLoaded(*loader);
  return true;
}
