// A fresh directory per test under the test framework's temporary folder,
// removed afterwards, and the program run inside it: nothing a test writes
// lands in the source or build tree.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qavtest {

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = std::string(::testing::TempDir()) + "qav_scratch_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) dir_ = buf.data();
    EXPECT_FALSE(dir_.empty()) << "cannot make a directory from " << pattern;
  }
  ~ScratchDir() {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::string &dir() const { return dir_; }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  void Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::string Read(const std::string &name) const { return ReadFile(Path(name)); }
  bool Exists(const std::string &name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0;
  }

  // Runs the program in this directory with the given arguments.
  ProgramRun Program(const std::string &args) const {
    std::string cmd = "cd '" + dir_ + "' && '" QAV_BINARY "' " + args + " >stdout.txt 2>stderr.txt";
    ProgramRun run;
    int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Read("stdout.txt");
    run.err = Read("stderr.txt");
    return run;
  }

 private:
  std::string dir_;
};

// Makes `dir` the working directory for the guard's lifetime, for routines
// that write into the current directory.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string &dir) {
    char here[4096];
    if (getcwd(here, sizeof here)) previous_ = here;
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
  }
  ~WorkingDirectory() {
    if (!previous_.empty()) {
      EXPECT_EQ(chdir(previous_.c_str()), 0) << previous_;
    }
  }
  WorkingDirectory(const WorkingDirectory &) = delete;
  WorkingDirectory &operator=(const WorkingDirectory &) = delete;

 private:
  std::string previous_;
};

}  // namespace qavtest
