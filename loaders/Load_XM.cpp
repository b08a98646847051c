// XM: FastTracker 2 extended modules. Only described, never converted: the
// walk prints the header, every pattern and every instrument with its
// samples, then leaves the song and the transfer record as they were.
//
//   header (336, order table included) | patterns: 9-byte header + packed data |
//   instruments: 29-byte header [+ 234 bytes, sample headers (40 each),
//   sample data] when the instrument has samples
//
// Every part is taken at the size above, whatever the file's own size fields
// say, so a file that uses other sizes is walked out of step. The walk ends
// at the first record the file cannot fill: what follows it could only be
// read from bytes that are not there.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"

namespace {

constexpr size_t kHeaderBytes = 336;
constexpr size_t kPatternHeaderBytes = 9;
constexpr size_t kInstrumentHeaderBytes = 29;
constexpr size_t kInstrumentExtensionBytes = 234;
constexpr size_t kSampleHeaderBytes = 40;
constexpr size_t kNotes = 96;

struct XMFileHeader {
  std::string id, moduleName;
  uint32_t headerSize;
  uint16_t numChannels, numPatterns, numInstruments;
  const uint8_t *orders;  // 256 entries

  explicit XMFileHeader(const uint8_t *raw)
      : id(FieldText(raw, 17)),
        moduleName(FieldText(raw + 17, 20)),
        headerSize(LoadU32LE(raw + 60)),
        numChannels(LoadU16LE(raw + 68)),
        numPatterns(LoadU16LE(raw + 70)),
        numInstruments(LoadU16LE(raw + 72)),
        orders(raw + 80) {}
};

struct XMInstrumentHeader {
  uint32_t headerSize;
  std::string name;
  uint16_t numSamples;

  explicit XMInstrumentHeader(const uint8_t *raw)
      : headerSize(LoadU32LE(raw)), name(FieldText(raw + 4, 22)), numSamples(LoadU16LE(raw + 27)) {}
};

struct XMSampleHeader {
  uint32_t length;
  std::string name;

  explicit XMSampleHeader(const uint8_t *raw) : length(LoadU32LE(raw)), name(FieldText(raw + 18, 22)) {}
};

// The highest entry of all 256 plus one, whatever the song length says. An
// entry of 255 counts as well, giving 256.
unsigned PatternCount(const uint8_t orders[256]) {
  unsigned count = 0;
  for (int i = 0; i < 256; i++)
    if (orders[i] >= count) count = orders[i] + 1u;
  return count;
}

// Reads a whole record, or reports that the file ended inside it.
bool ReadWhole(ByteReader &file, uint8_t *record, size_t bytes) {
  return file.read(record, bytes) == bytes;
}

// 32-bit fields are printed as the signed values "%i" shows.
int Signed32(uint32_t value) { return int(int32_t(value)); }

// One instrument from its header on; false when the file ended inside it.
bool WalkInstrument(ByteReader &file, unsigned index, Console &console) {
  console.Print("Reading data for instrument #%i\n", int(index));
  uint8_t raw[kInstrumentHeaderBytes] = {};
  if (!ReadWhole(file, raw, sizeof raw)) return false;
  const XMInstrumentHeader instrument(raw);
  console.Print("Instrument header size: %i\n", Signed32(instrument.headerSize));
  console.Print("Instrument name: '%s'\n", instrument.name.c_str());
  if (instrument.numSamples == 0) return true;

  console.Print("Number of samples %i\n", int(instrument.numSamples));
  uint8_t extension[kInstrumentExtensionBytes] = {};
  if (!ReadWhole(file, extension, sizeof extension)) return false;
  console.Print("Sample header size: %i\n", Signed32(LoadU32LE(extension)));
  const uint8_t *noteSamples = extension + 4;
  for (size_t n = 0; n < kNotes; n++) console.Print("%i ", int(noteSamples[n]));
  console.Print("\n");

  // Only the lengths are kept for the data that follows all the headers;
  // each one was read from 40 bytes of the file, so the list stays bounded.
  std::vector<uint32_t> lengths;
  uint8_t sampleRaw[kSampleHeaderBytes] = {};
  for (unsigned n = 0; n < instrument.numSamples; n++) {
    if (!ReadWhole(file, sampleRaw, sizeof sampleRaw)) return false;
    const XMSampleHeader sample(sampleRaw);
    console.Print("Length of sample [%i] %i\n", int(n), Signed32(sample.length));
    console.Print("Name of sample [%i] '%s'\n", int(n), sample.name.c_str());
    lengths.push_back(sample.length);
  }
  // The data are only passed over: nothing keeps them.
  for (uint32_t length : lengths) {
    if (file.remaining() < length) return false;
    file.skip(length);
  }
  return true;
}

}  // namespace

void LoaderXM::Decode(ByteReader &file, _QAVTransfer *) {
  Describe(file);
  if (source) ReadXMSource(file, *source);
}

void LoaderXM::Describe(ByteReader &file) {
  console.Print("Reading data...\n");
  uint8_t XMHeader[kHeaderBytes] = {};
  if (!ReadWhole(file, XMHeader, sizeof XMHeader)) return;
  const XMFileHeader header(XMHeader);

  console.Print("ID: %s\n", header.id.c_str());
  console.Print("Module name: %s\n", header.moduleName.c_str());
  console.Print("Number of channels: %i\n", int(header.numChannels));
  console.Print("Number of patterns: %i\n", int(header.numPatterns));
  console.Print("Number of instruments: %i\n", int(header.numInstruments));
  console.Print("Header size %i, %i\n", Signed32(header.headerSize), int(file.tell()));
  console.Print("Pattern count: %i\n", int(PatternCount(header.orders)));

  uint8_t XMPattern[kPatternHeaderBytes] = {};
  for (unsigned p = 0; p < header.numPatterns; p++) {
    console.Print("Reading data for pattern #%i\n", int(p));
    if (!ReadWhole(file, XMPattern, sizeof XMPattern)) return;
    const uint16_t packedSize = LoadU16LE(XMPattern + 7);
    file.skip(packedSize);  // the packed data are not read
  }

  for (unsigned i = 0; i < header.numInstruments; i++)
    if (!WalkInstrument(file, i, console)) return;
}
