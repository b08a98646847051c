// Writes the fuzz targets' seed corpus: OUTPUT_DIR/FORMAT/seed-N for every
// example song a format's builder makes.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/builders/ExampleSongs.h"

// Returns 2 on wrong usage and 1 at the first file that fails, leaving the seeds already written
// in place.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat()) {
    const fs::path dir = fs::path(argv[1]) / format.format;
    fs::create_directories(dir);
    // Restarts for each format, so names begin at seed-0 in every directory and a rerun overwrites
    // them.
    int number = 0;
    for (const examplesongs::Bytes &song : format.songs()) {
      const std::string path = (dir / ("seed-" + std::to_string(number++))).string();
      FILE *file = std::fopen(path.c_str(), "wb");
      // fclose is checked too, because buffered bytes may reach the disk, and fail, only then.
      if (!file || std::fwrite(song.data(), 1, song.size(), file) != song.size() ||
          std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
