// An output written under a temporary name beside its path and renamed
// into place only once complete, so that a failed render leaves an
// existing file at the path as it was. A path that names something other
// than a file (a device, a pipe) is written in place instead, and never
// removed.
#pragma once

#include <string>

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();  // discards what was not committed
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  // Opens the file that will become `path`; false with the reason in `why`.
  bool Open(const std::string &path, std::string &why);
  // The open descriptor. The caller's writer owns it from here on and
  // must close it before Commit.
  int Descriptor() const { return fd_; }
  // Moves the written file to its path; false with the reason in `why`.
  bool Commit(std::string &why);
  // Removes the temporary file, if there is one.
  void Discard();

 private:
  std::string path_, temporary_;  // temporary_ empty: written in place
  int fd_ = -1;
  bool committed_ = false;
};
