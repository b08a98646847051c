// Runs the program as a user does, in a fresh directory per test, and reads
// back its console lines, exit status and output files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/Console.h"
#include "tests/ScratchDir.h"

namespace program {

using qavtest::ProgramRun;
using qavtest::ReadFile;
using qavtest::WithoutClockLines;

inline const char kBanner[] =
    "Concept QAV system for VELORN project\n"
    "Written by the REDEVURUR developers\n"
    "QAV engine version 0.0.0.4\n\n";

inline const char kFarewell[] =
    "Now load the 'QAVOUT.RAW' file in the directory of your module into an audio\n"
    "editor with the settings of 44100Hz, 16 bits, mono, signed audio.\n";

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
  std::string Path(const std::string &name) const { return dir_.Path(name); }
  void Write(const std::string &name, const std::vector<uint8_t> &bytes) const { dir_.Write(name, bytes); }
  bool Exists(const std::string &name) const { return dir_.Exists(name); }
  // Runs the program in the test's directory with the given arguments.
  ProgramRun Program(const std::string &args) const { return dir_.Program(args); }

  qavtest::ScratchDir dir_;
};

}  // namespace program
