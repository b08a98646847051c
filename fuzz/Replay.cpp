// A fuzz target's entry run once on each input given, files or folders of
// them, outside libFuzzer: the build for memory checkers that cannot run
// under its instrumentation (valgrind's memcheck, see memcheck.sh).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Called once before the inputs, as libFuzzer calls it, by the targets that have it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

bool Replay(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // As libFuzzer hands it over: a buffer of exactly the input's size.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t inputs = 0;
  for (int a = 1; a < argc; a++) {
    std::vector<fs::path> paths;
    std::error_code error;
    if (fs::is_directory(argv[a], error)) {
      for (const fs::directory_entry &entry : fs::directory_iterator(argv[a], error))
        if (entry.is_regular_file()) paths.push_back(entry.path());
      std::sort(paths.begin(), paths.end());
    } else {
      paths.push_back(argv[a]);
    }
    for (const fs::path &path : paths) {
      // Named first, so that a checker's report that follows points at it.
      std::fprintf(stderr, "input: %s\n", path.c_str());
      if (!Replay(path)) {
        std::fprintf(stderr, "%s: cannot read '%s'\n", argv[0], path.c_str());
        return 1;
      }
      inputs++;
    }
  }
  // On the error stream: a target may have sent standard output away.
  std::fprintf(stderr, "%zu inputs replayed\n", inputs);
  return 0;
}
