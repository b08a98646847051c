// LIQ: Liquid Audio Tracker. Only the start of the header is read and
// printed; nothing is converted and no extension selects this reader.
#include <cstdio>
#include <string>

#include "loaders/Loaders.h"

namespace {

constexpr size_t kHeaderBytes = 110;

struct LIQHeaderFields {
  std::string songName, artist;

  explicit LIQHeaderFields(const uint8_t *raw)
      : songName(FieldText(raw + 14, 30)), artist(FieldText(raw + 44, 20)) {}
};

}  // namespace

void LoaderLIQ::Describe(ByteReader &file, Console &console) {
  console.Print("Reading Liquid Audio Tracker (LIQ) data...\n");
  uint8_t LIQHeader[kHeaderBytes] = {};
  file.read(LIQHeader, sizeof LIQHeader);
  const LIQHeaderFields header(LIQHeader);
  console.Print("Song Name: %s\n", header.songName.c_str());
  console.Print("Artist: %s\n", header.artist.c_str());
  console.Print("We are here: %x\n", unsigned(file.tell()));
}
