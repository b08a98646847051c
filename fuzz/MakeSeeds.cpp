// Writes the fuzz targets' seed corpus: OUTPUT_DIR/FORMAT/seed-N for every
// example song a format's builder makes, and where libvorbisenc is, an XM
// whose sample is Ogg Vorbis (an OXM), so that the decoder is fuzzed too.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ITSongs.h"
#ifdef QAV_WITH_VORBISENC
#include "tests/builders/OggVorbisBuilder.h"
#endif

namespace {

bool Write(const std::string &path, const examplesongs::Bytes &song) {
  FILE *file = std::fopen(path.c_str(), "wb");
  if (file && std::fwrite(song.data(), 1, song.size(), file) == song.size() && std::fclose(file) == 0) return true;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return false;
}

#ifdef QAV_WITH_VORBISENC
// One note of a decaying 16-bit sine, its sample stored as Ogg Vorbis.
examplesongs::Bytes OxmSong() {
  std::vector<int16_t> tone(2000);
  for (size_t i = 0; i < tone.size(); i++)
    tone[i] = int16_t(20000 * std::exp(-double(i) / 800) * std::sin(double(i) * 0.2));
  XMBuilder xm;
  xm.channels = 2;
  xm.patterns = {XMBuilder::Pattern{4, {0x83, 0x31, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}, {}}};
  XMBuilder::Instrument ins;
  XMBuilder::Sample ogg{"ogg", oggbuilder::OxmSampleBytes(tone), {}};
  ogg.type = 0x10;
  ins.samples = {ogg};
  xm.instruments = {ins};
  return xm.Build().bytes;
}
#endif

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  namespace fs = std::filesystem;
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat()) {
    const fs::path dir = fs::path(argv[1]) / format.format;
    fs::create_directories(dir);
    int number = 0;
    for (const examplesongs::Bytes &song : format.songs())
      if (!Write((dir / ("seed-" + std::to_string(number++))).string(), song)) return 1;
#ifdef QAV_WITH_VORBISENC
    if (format.format == std::string("XM") && !Write((dir / "seed-oxm").string(), OxmSong())) return 1;
#endif
  }
  // IT has no classic loader: its songs seed the IT target alone.
  const fs::path itDir = fs::path(argv[1]) / "IT";
  fs::create_directories(itDir);
  int number = 0;
  for (const std::vector<uint8_t> &song : itsongs::Songs())
    if (!Write((itDir / ("seed-" + std::to_string(number++))).string(), song)) return 1;
  return 0;
}
