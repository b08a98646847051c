/*
 * Reads a module file, then runs the format's own Decode on it; true means only that the file was
 * read.
 */
#include <cstdio>

#include "engine/Song.h"
#include "loaders/Loaders.h"

bool LoaderBase::ReadModule(const char *path, ByteReader &file) {
  std::string error;
  if (ByteReader::FromFile(path, file, error)) return true;
  // Puts lines already printed to standard output ahead of the error.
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
