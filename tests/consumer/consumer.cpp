// Renders a module to raw little-endian PCM through the C++ handle.
#include <cstdio>
#include <vector>

#include <qav/qav.hpp>

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  qav::Module song = qav::Module::FromFile(argv[1]);
  if (!song) {
    std::fprintf(stderr, "consumer: %s\n", song.Detail().c_str());
    return 1;
  }
  std::FILE *out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  std::vector<int16_t> pcm(1234);
  while (size_t got = song.Read(pcm.data(), pcm.size()))
    for (size_t i = 0; i < got; i++) {
      // The cast to uint16_t keeps a negative point's bits: -2 becomes 0xFFFE, written FE then FF
      // on any host.
      const unsigned word = uint16_t(pcm[i]);
      std::fputc(int(word & 0xFF), out);
      std::fputc(int(word >> 8), out);
    }
  // fclose flushes what is still buffered, so a write that fails there also gives 1.
  return std::fclose(out) == 0 ? 0 : 1;
}
