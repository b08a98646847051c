#include "loaders/ByteReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {
const char kTooLarge[] = "file is larger than 1 GiB, too large for a module";

// Reads a stream of unknown length (a pipe, a device) into memory, stopping
// at the chunk that would pass the cap.
bool ReadWhole(FILE *file, uint64_t cap, std::vector<uint8_t> &bytes, std::string &error) {
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes.size() + got > cap) {
      error = kTooLarge;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  if (std::ferror(file)) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}
}  // namespace

bool ByteReader::FromFile(const char *path, ByteReader &reader, std::string &error,
                          uint64_t cap) {
  FILE *file = std::fopen(path, "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    if (uint64_t(info.st_size) > cap) {
      std::fclose(file);
      error = kTooLarge;
      return false;
    }
    reader = ByteReader(file, uint64_t(info.st_size));
    return true;
  }
  std::vector<uint8_t> bytes;
  bool ok = ReadWhole(file, cap, bytes, error);
  std::fclose(file);
  if (ok) reader = ByteReader(std::move(bytes));
  return ok;
}

bool ByteReader::SyncStream() {
  if (streamPos_ == pos_) return true;
  if (fseeko(file_.get(), off_t(pos_), SEEK_SET) != 0) return false;
  streamPos_ = pos_;
  return true;
}

int ByteReader::StreamGetc() {
  if (!SyncStream()) return EOF;
  int c = getc_unlocked(file_.get());
  if (c == EOF) return EOF;
  pos_++;
  streamPos_++;
  return c;
}

size_t ByteReader::read(void *dst, size_t count) {
  uint64_t available = remaining();
  size_t n = count < available ? count : size_t(available);
  if (n == 0) return 0;
  if (file_) {
    if (!SyncStream()) return 0;
    n = std::fread(dst, 1, n, file_.get());
    streamPos_ += n;
  } else {
    std::memcpy(dst, bytes_.data() + pos_, n);
  }
  pos_ += n;
  return n;
}

uint16_t ByteReader::readU16LE(uint16_t previous) {
  uint8_t buf[2] = {uint8_t(previous), uint8_t(previous >> 8)};
  read(buf, 2);
  return LoadU16LE(buf);
}

std::string FieldText(const uint8_t *field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) n++;
  return std::string(reinterpret_cast<const char *>(field), n);
}
