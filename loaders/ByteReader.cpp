/*
 * Gives loaders one bounded, seekable view of a module, whether its bytes sit in memory or are
 * streamed. FromFile streams a regular file through a window and collects other input whole. Reads
 * take what the window holds at pos_ and call Refill when pos_ lies outside it, so a seek costs
 * nothing until the next read. The text helpers below turn fixed-width fields into strings.
 */
#include "loaders/ByteReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Reads a stream of unknown length (a pipe, a device) into memory, stopping
// at the chunk that would pass the cap.
bool ReadWhole(FILE *file, uint64_t cap, std::vector<uint8_t> &bytes, std::string &error) {
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    // Tested before the append, so `bytes` never grows past the cap; input of exactly `cap` bytes
    // still passes.
    if (bytes.size() + got > cap) {
      error = ByteReader::kTooLargeError;
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart.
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
      error = ByteReader::kTooLargeError;
      return false;
    }
    // The reader owns the file from here, so this path must not close it.
    reader = ByteReader(file, uint64_t(info.st_size));
    return true;
  }
  std::vector<uint8_t> bytes;
  bool ok = ReadWhole(file, cap, bytes, error);
  std::fclose(file);
  if (ok) reader = ByteReader(std::move(bytes));
  return ok;
}

ByteReader::ByteReader(FILE *file, uint64_t size)
    : buffer_(size_t(std::min<uint64_t>(kWindowBytes, size))), file_(file), size_(size) {
  // The window is the only buffer the stream needs.
  std::setvbuf(file, nullptr, _IONBF, 0);
}

bool ByteReader::Refill() {
  if (!file_ || pos_ >= size_) return false;
  bufferStart_ = pos_;
  // Emptied before the seek, so a failed seek can't leave old bytes labelled with the new start.
  bufferBytes_ = 0;
  if (fseeko(file_.get(), off_t(pos_), SEEK_SET) != 0) return false;
  const uint64_t want = std::min<uint64_t>(kWindowBytes, size_ - pos_);
  bufferBytes_ = std::fread(buffer_.data(), 1, size_t(want), file_.get());
  return bufferBytes_ > 0;
}

size_t ByteReader::read(void *dst, size_t count) {
  const size_t n = size_t(std::min<uint64_t>(count, remaining()));
  uint8_t *out = static_cast<uint8_t *>(dst);
  size_t done = 0;
  while (done < n) {
    const uint64_t at = pos_ - bufferStart_;
    if (at < bufferBytes_) {
      const size_t part = size_t(std::min<uint64_t>(n - done, bufferBytes_ - at));
      std::memcpy(out + done, buffer_.data() + at, part);
      done += part;
      pos_ += part;
    } else if (file_ && n - done >= kWindowBytes) {
      // A block at least as large as the window goes straight to its place.
      if (fseeko(file_.get(), off_t(pos_), SEEK_SET) != 0) break;
      // The window keeps its old start and bytes, so it stays valid for a later seek back.
      const size_t got = std::fread(out + done, 1, n - done, file_.get());
      done += got;
      pos_ += got;
      break;
    } else if (!Refill()) {
      break;
    }
  }
  return done;
}

uint16_t ByteReader::readU16LE(uint16_t previous) {
  // With 0x1234 as `previous` and one byte 0xAB left, the low byte is replaced and the result is
  // 0x12AB.
  uint8_t buf[2] = {uint8_t(previous), uint8_t(previous >> 8)};
  read(buf, 2);
  return LoadU16LE(buf);
}

std::string FieldText(const uint8_t *field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) n++;
  return std::string(reinterpret_cast<const char *>(field), n);
}

std::string MessageLines(const uint8_t *bytes, size_t size, size_t width) {
  std::string text;
  // Lines "A", "", "B", "" give "A\n\nB": the inner empty line stays, the last is cut.
  size_t kept = 0;  // the text up to its last line with something on it
  for (size_t at = 0; width > 0 && at < size; at += width) {
    std::string line = FieldText(bytes + at, std::min(width, size - at));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (at > 0) text += '\n';
    text += line;
    if (!line.empty()) kept = text.size();
  }
  text.resize(kept);
  return text;
}
