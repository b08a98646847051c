// The C interface beside the program: a song is rendered once by the
// program in a scratch directory, and what the interface gives for the
// same bytes is compared with that.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/ScratchDir.h"

namespace apitest {

using Bytes = std::vector<uint8_t>;

// What the program made of a file: its raw output and the console stretch
// the log is to match, from the parsing line up to the statistics.
struct ProgramResult {
  std::string pcm;
  std::string log;
  int status = -1;
};

inline ProgramResult RunProgram(const std::string &name, const Bytes &bytes) {
  qavtest::ScratchDir dir;
  dir.Write(name, bytes);
  const qavtest::ProgramRun run = dir.Program("'" + name + "'");
  ProgramResult result;
  result.status = run.status;
  result.pcm = dir.Exists("QAVOUT.RAW") ? dir.Read("QAVOUT.RAW") : std::string();
  const size_t from = run.out.find("Parsing original data");
  const size_t to = run.out.find("That took ");
  if (from != std::string::npos) result.log = run.out.substr(from, to == std::string::npos ? to : to - from);
  return result;
}

// The log text, gathered piece by piece.
inline void Gather(const char *text, void *user) { *static_cast<std::string *>(user) += text; }

// The samples of a little-endian raw file.
inline std::vector<int16_t> Words(const std::string &raw) {
  std::vector<int16_t> words(raw.size() / 2);
  for (size_t i = 0; i < words.size(); i++)
    words[i] = int16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
  return words;
}

// Reads the module to its end in reads of the sizes `next` gives.
template <typename NextSize>
std::vector<int16_t> ReadInSizes(qav_module *module, NextSize next) {
  std::vector<int16_t> pcm;
  if (!module) return pcm;
  for (;;) {
    const size_t want = next();
    const size_t at = pcm.size();
    pcm.resize(at + want * size_t(qav_module_get(module, QAV_SETTING_CHANNELS)));
    const size_t got = qav_module_read(module, pcm.data() + at, want);
    pcm.resize(at + got * size_t(qav_module_get(module, QAV_SETTING_CHANNELS)));
    if (got < want) break;
  }
  return pcm;
}

inline std::vector<int16_t> ReadAll(qav_module *module, size_t chunk = 4096) {
  return ReadInSizes(module, [chunk] { return chunk; });
}

// Owns a module for the length of a test.
struct Module {
  qav_module *m = nullptr;
  int error = -1;
  std::string log;

  Module(const Bytes &bytes, const char *name, bool withLog = true) {
    m = qav_module_create_from_memory(bytes.data(), bytes.size(), name, withLog ? Gather : nullptr, &log,
                                      &error);
  }
  ~Module() { qav_module_destroy(m); }
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;
};

}  // namespace apitest
