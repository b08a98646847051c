// The file a song is written to, in one of two ways. Staged (every output
// with options): under a temporary name beside the file and renamed into
// place only once complete, so that a failed render leaves an existing file
// as it was. In place (the plain mode's QAVOUT.RAW): opened at the path
// itself and removed again when the render fails.
#pragma once

#include <string>

enum class Placement { kStaged, kInPlace };

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();  // discards what was not committed
  StagedFile(const StagedFile &) = delete;
  StagedFile &operator=(const StagedFile &) = delete;

  // Opens the file that will become `path`; false with the reason in `why`.
  //
  // Staged, a symbolic link at `path` stays: its target is what is
  // replaced, with a temporary file beside the target, and an existing
  // file's permission bits are kept. A path that names something other than
  // a file (a device, a pipe) is written in place and never removed.
  bool Open(const std::string &path, Placement placement, std::string &why);
  // The open descriptor. The caller's writer owns it from here on and
  // must close it before Commit or Discard.
  int Descriptor() const { return fd_; }
  // Makes the written file the one at the path; false with the reason in `why`.
  bool Commit(std::string &why);
  // Removes what was written and not committed: the temporary file, or in
  // place the path itself.
  void Discard();

 private:
  std::string removable_;  // removed by Discard; empty: nothing to remove
  std::string target_;     // staged: where the temporary file is renamed to
  int fd_ = -1;
  bool committed_ = false;
};
