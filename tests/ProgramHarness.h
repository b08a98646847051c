// Runs the program as a user does, in a fresh directory per test, and reads
// back its console lines, exit status and output files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace program {

inline const char kBanner[] =
    "Concept QAV system for VELORN project\n"
    "Written by the REDEVURUR developers\n"
    "QAV engine version 0.0.0.4\n\n";

inline const char kFarewell[] =
    "Now load the 'QAVOUT.RAW' file in the directory of your module into an audio\n"
    "editor with the settings of 44100Hz, 16 bits, mono, signed audio.\n";

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

inline std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The two statistics lines that depend on the clock are checked by shape.
inline std::string WithoutClockLines(const std::string &console) {
  std::stringstream in(console), out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("That took ", 0) == 0 || line.rfind("Estimated CPU usage ", 0) == 0) {
      out << "<clock>\n";
      continue;
    }
    out << line << "\n";
  }
  return out.str();
}

// What the program prints around a converted song's own lines: the banner
// and load lines before them, the statistics after the order lines.
inline std::string ExpectedConsole(const std::string &file, const std::string &loaderLines,
                                   const std::string &orderLines, unsigned seconds) {
  return std::string(kBanner) + "Loading file '" + file + "'\n" +
         "Parsing original data and converting to QAV...\n" + loaderLines + orderLines +
         "<clock>\nGenerated " + std::to_string(seconds) + " seconds of music\n<clock>\n" + kFarewell;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(::testing::TempDir()) + "qav_driver_XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  void Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  bool Exists(const std::string &name) const {
    struct stat st;
    return stat(Path(name).c_str(), &st) == 0;
  }

  // Runs the program in the test's directory with the given arguments.
  ProgramRun Program(const std::string &args) const {
    std::string cmd = "cd '" + dir_ + "' && '" QAV_BINARY "' " + args + " >stdout.txt 2>stderr.txt";
    ProgramRun run;
    int raw = std::system(cmd.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(Path("stdout.txt"));
    run.err = ReadFile(Path("stderr.txt"));
    return run;
  }

  std::string dir_;
};

}  // namespace program
