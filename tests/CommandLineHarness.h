// The program run with options: a scratch directory per test, a short song
// per format, what the classic run makes of it to compare against, and the
// environment a run needs (SDL's disk driver for --play).
#pragma once

#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/ProgramHarness.h"
#include "tests/builders/ExampleSongs.h"

namespace commandline {

using Bytes = std::vector<uint8_t>;
using qavtest::ProgramRun;

// The first example song of a format ("MOD", "S3M", "669", "MTM", "PLM", "XM").
inline Bytes ExampleSong(const std::string &format) {
  for (const auto &entry : examplesongs::ExampleSongsByFormat())
    if (format == entry.format) return entry.songs().front();
  ADD_FAILURE() << "no example song for " << format;
  return Bytes();
}

// Sets environment variables for the lifetime of the guard; the program
// runs see them, later tests in the same process do not.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {
    for (const auto &v : variables_) setenv(v.first.c_str(), v.second.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto &v : variables_) unsetenv(v.first.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment &) = delete;
  ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

class CommandLineTest : public program::ProgramTest {
 protected:
  // The bytes the option-less program writes to QAVOUT.RAW for `name`,
  // made in a directory of their own.
  static std::string ClassicRender(const std::string &name, const Bytes &bytes) {
    qavtest::ScratchDir dir;
    dir.Write(name, bytes);
    const ProgramRun run = dir.Program("'" + name + "'");
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    return dir.Read("QAVOUT.RAW");
  }
  std::string Read(const std::string &name) const { return dir_.Read(name); }
  // The names in the test's directory (or a folder in it), without the
  // program's console captures.
  std::set<std::string> Listing(const std::string &folder = ".") const {
    std::set<std::string> names;
    if (DIR *d = opendir(Path(folder).c_str())) {
      while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "stdout.txt" && name != "stderr.txt") names.insert(name);
      }
      closedir(d);
    }
    return names;
  }
};

}  // namespace commandline
