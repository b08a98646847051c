// Scratch files and directories under the test framework's temporary
// folder, removed afterwards, and the program run inside such a directory:
// nothing a test writes lands in the source or build tree.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  EXPECT_FALSE(out.fail()) << "cannot write " << path;
}

// A path of the running test's own, ending in `suffix`: the tests run in
// parallel processes, so the name holds the test's name and the process id.
inline std::string ScratchPath(const std::string &suffix) {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "setup";
  std::replace(name.begin(), name.end(), '/', '_');  // parameterised names
  return std::string(::testing::TempDir()) + "qav_" + name + "_" + std::to_string(::getpid()) + suffix;
}

// A scratch file holding `bytes`, removed when the object goes.
class ScratchFile {
 public:
  ScratchFile(const std::string &suffix, const std::vector<uint8_t> &bytes) : path_(ScratchPath(suffix)) {
    WriteFile(path_, bytes);
  }
  ~ScratchFile() { std::remove(path_.c_str()); }
  ScratchFile(const ScratchFile &) = delete;
  ScratchFile &operator=(const ScratchFile &) = delete;

  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ScratchPath("_XXXXXX");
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
  void Write(const std::string &name, const std::vector<uint8_t> &bytes) const { WriteFile(Path(name), bytes); }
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
