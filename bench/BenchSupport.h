// What the benchmarks share: processor time and a song file's bytes.
#pragma once

#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// Seconds of processor time this process has used.
inline double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

using Bytes = std::vector<uint8_t>;

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A name whose upper-case extension selects the file's loader.
inline std::string LoaderName(const std::string &file) {
  std::string ext = file.substr(file.rfind('.') + 1);
  for (char &c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return "SONG." + ext;
}

}  // namespace bench
