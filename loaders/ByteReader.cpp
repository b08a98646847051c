#include "loaders/ByteReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// No module format addresses more than this; anything larger is not a module,
// and the cap keeps a device such as /dev/zero from being read for ever.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 30;
}  // namespace

bool ByteReader::FromFile(const char *path, ByteReader &reader, std::string &error) {
  FILE *file = std::fopen(path, "rb");
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes.size() + got > kMaxFileBytes) {
      std::fclose(file);
      error = "file is larger than 1 GiB, too large for a module";
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  bool failed = std::ferror(file) != 0;
  int readErrno = errno;
  std::fclose(file);
  if (failed) {
    error = std::strerror(readErrno);
    return false;
  }
  reader = ByteReader(std::move(bytes));
  return true;
}

size_t ByteReader::read(void *dst, size_t count) {
  uint64_t available = remaining();
  size_t n = count < available ? count : size_t(available);
  if (n > 0) std::memcpy(dst, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

int ByteReader::getc() {
  if (pos_ >= bytes_.size()) return EOF;
  return bytes_[pos_++];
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
