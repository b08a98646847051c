#include <cstdio>

#include "engine/Song.h"
#include "loaders/Loaders.h"

bool LoaderBase::Load(const char *path, _QAVTransfer *transfer) {
  ByteReader file;
  std::string error;
  if (!ByteReader::FromFile(path, file, error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: cannot read module '%s': %s\n", path, error.c_str());
    return false;
  }
  Decode(file, transfer);
  return true;
}
