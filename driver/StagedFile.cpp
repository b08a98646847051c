#include "driver/StagedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// ".NAME.XXXXXX.part" in the same folder: a rename within one file system
// is atomic, and the dot keeps the unfinished file out of plain listings.
std::string TemporaryNameFor(const std::string &path, std::mt19937 &random) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 6; i++) tag += kLetters[random() % (sizeof kLetters - 1)];
  return folder + "." + name + "." + tag + ".part";
}

}  // namespace

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Open(const std::string &path, std::string &why) {
  path_ = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd_ = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) why = std::strerror(errno);
    return fd_ >= 0;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string candidate = TemporaryNameFor(path, random);
    // 0666 less the umask, as a file the program opened in place would be.
    fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  why = std::strerror(errno);
  return false;
}

bool StagedFile::Commit(std::string &why) {
  fd_ = -1;  // closed by the writer
  if (temporary_.empty()) {
    committed_ = true;
    return true;
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    why = std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

void StagedFile::Discard() {
  if (committed_ || temporary_.empty()) return;
  std::remove(temporary_.c_str());
  temporary_.clear();
}
