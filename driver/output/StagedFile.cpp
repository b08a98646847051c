#include "driver/output/StagedFile.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// "dir/" of "dir/name"; "" for a bare name.
std::string FolderOf(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ".NAME.XXXXXX.part" in the same folder: a rename within one file system
// is atomic, and the dot keeps the unfinished file out of plain listings.
std::string TemporaryNameFor(const std::string &path, std::mt19937 &random) {
  const std::string folder = FolderOf(path);
  const std::string name = path.substr(folder.size());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 6; i++) tag += kLetters[random() % (sizeof kLetters - 1)];
  return folder + "." + name + "." + tag + ".part";
}

// The name the symbolic links from `path` end at, which need not exist
// yet (a dangling link names the file to create). Renaming onto that name
// keeps the links themselves. False, with the reason, for a loop.
bool FinalName(const std::string &path, std::string &name, std::string &why) {
  name = path;
  for (int hops = 0; hops < 40; hops++) {  // the kernel's own bound on links in a path
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char target[PATH_MAX];
    const ssize_t length = readlink(name.c_str(), target, sizeof target);
    if (length < 0) {
      why = std::strerror(errno);
      return false;
    }
    const std::string link(target, size_t(length));
    name = link[0] == '/' ? link : FolderOf(name) + link;
  }
  why = std::strerror(ELOOP);
  return false;
}

}  // namespace

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Open(const std::string &path, Placement placement, std::string &why) {
  if (placement == Placement::kInPlace) {
    // As fopen(path, "wb") opens it: the plain mode's QAVOUT.RAW.
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd_ < 0) {
      why = std::strerror(errno);
      return false;
    }
    removable_ = path;
    return true;
  }
  if (!FinalName(path, target_, why)) return false;
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) why = std::strerror(errno);
    target_.clear();  // nothing to rename, nothing to remove
    return fd_ >= 0;
  }
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; attempt++) {
    const std::string candidate = TemporaryNameFor(target_, random);
    // 0666 less the umask, as a file the program opened in place would be.
    fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      removable_ = candidate;
      // The file it replaces keeps its permissions. Where the file system
      // cannot set them, the new file keeps the default ones.
      if (exists) (void)fchmod(fd_, st.st_mode & 0777);
      return true;
    }
    if (errno != EEXIST) break;
  }
  why = std::strerror(errno);
  target_.clear();
  return false;
}

bool StagedFile::Commit(std::string &why) {
  fd_ = -1;  // closed by the writer
  if (!target_.empty() && std::rename(removable_.c_str(), target_.c_str()) != 0) {
    why = std::strerror(errno);
    return false;
  }
  committed_ = true;
  return true;
}

void StagedFile::Discard() {
  if (committed_ || removable_.empty()) return;
  std::remove(removable_.c_str());
  removable_.clear();
}
