// FAR: Farandole Composer. Only the header, the song text and the order
// block behind it are read and printed; nothing is converted and no
// extension selects this reader.
//
//   fixed header (98) | song text (length at offset 96) | orders and
//   pattern lengths (771)
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "loaders/Loaders.h"

namespace {

constexpr size_t kFixedHeaderBytes = 98;
constexpr size_t kOrderBlockBytes = 771;

struct HeaderFAR {
  uint8_t fixed[kFixedHeaderBytes] = {};
  std::vector<uint8_t> songText;  // never longer than the file still holds
  uint8_t orderBlock[kOrderBlockBytes] = {};

  std::string SongName() const { return FieldText(fixed + 4, 40); }
  uint16_t SongTextLength() const { return LoadU16LE(fixed + 96); }
};

}  // namespace

void LoaderFAR::Decode(ByteReader &file, _QAVTransfer *) {
  console.Print("Reading data...\n");
  HeaderFAR header;
  file.read(header.fixed, kFixedHeaderBytes);
  const uint16_t textLength = header.SongTextLength();
  header.songText.resize(textLength < file.remaining() ? textLength : size_t(file.remaining()));
  file.read(header.songText.data(), header.songText.size());
  file.read(header.orderBlock, kOrderBlockBytes);

  console.Print("Song Name: %s\n", header.SongName().c_str());
  console.Print("Song Text Length: %i\n", int(textLength));
  // The text carries no terminator: it is printed up to its first zero byte
  // or its end.
  console.Print("Song Text: %s\n", FieldText(header.songText.data(), header.songText.size()).c_str());
  console.Print("We are here: %x\n", unsigned(file.tell()));
}
