// The XM file as stored, for the tracker rules (loaders/XMSource.h). It reads
// the file the way FastTracker 2 does, by the sizes the file states, rather
// than the fixed sizes of the describing walk; counts past the tracker's
// limits and sizes past the file's end are cut to what can be read.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "loaders/Loaders.h"
#include "loaders/ShortFile.h"
#include "loaders/SourceSong.h"
#include "loaders/VorbisSample.h"
#include "loaders/XMSource.h"

namespace {

constexpr size_t kHeaderBytes = 80;  // up to the order table
constexpr uint32_t kFullInstrumentHeader = 263;
constexpr size_t kSampleHeaderBytes = 40;
constexpr uint16_t kDefaultRows = 64;
// The most points an Ogg Vorbis sample decodes to (32 MiB): a stream can
// say little and decode long, and no sample the tracker made was longer.
constexpr uint32_t kMaxVorbisPoints = uint32_t(1) << 24;
// And all of a song's together (128 MiB): a file of many tiny streams
// could otherwise ask for gigabytes.
constexpr uint64_t kMaxVorbisPointsInAll = uint64_t(1) << 26;

// What the reading found wrong, for the song's warnings, and what the Ogg
// samples may still decode to.
struct LoadNotes {
  explicit LoadNotes(uint64_t fileBytes) : cut(fileBytes) {}
  ShortFile cut;
  std::vector<std::string> warnings;
  uint64_t vorbisPointsLeft = kMaxVorbisPointsInAll;
};

// Reads `bytes` into `out`, zeros where the file ends; false when nothing of
// it was there.
bool ReadPadded(ByteReader &file, uint8_t *out, size_t bytes) {
  std::memset(out, 0, bytes);
  return file.read(out, bytes) > 0;
}

xm::Cell Sanitised(xm::Cell c) {
  if (c.note > xm::kKeyOff) c.note = 0;
  if (c.instrument > xm::kMaxInstruments) c.instrument = 0;
  if (c.effect > 35) c.effect = c.param = 0;
  return c;
}

// Unpacks one pattern: a cell starting with a byte whose top bit is set
// holds only the fields its low five bits name; any other cell holds all
// five, that byte being the note.
void Unpack(const std::vector<uint8_t> &packed, unsigned rows, unsigned channels, std::vector<xm::Cell> &cells) {
  cells.assign(size_t(rows) * channels, xm::Cell{});
  size_t at = 0;
  const auto next = [&]() -> uint8_t { return at < packed.size() ? packed[at++] : 0; };
  for (size_t i = 0; i < cells.size() && at < packed.size(); i++) {
    xm::Cell c;
    const uint8_t first = next();
    const uint8_t mask = first & 0x80 ? first : 0x1F;
    if (!(first & 0x80)) c.note = first;
    else if (mask & 1) c.note = next();
    if (mask & 2) c.instrument = next();
    if (mask & 4) c.volume = next();
    if (mask & 8) c.effect = next();
    if (mask & 16) c.param = next();
    cells[i] = Sanitised(c);
  }
}

void ReadEnvelope(const uint8_t *h, size_t pointsAt, size_t countAt, size_t sustainAt, size_t loopAt, size_t flagsAt,
                  xm::Envelope &e) {
  for (unsigned p = 0; p < xm::kEnvelopePoints; p++) {
    e.points[p][0] = LoadU16LE(h + pointsAt + 4 * p);
    e.points[p][1] = LoadU16LE(h + pointsAt + 4 * p + 2);
  }
  e.count = std::min<uint8_t>(h[countAt], xm::kEnvelopePoints);
  e.sustain = h[sustainAt];
  e.loopStart = h[loopAt];
  e.loopEnd = h[loopAt + 1];
  e.flags = h[flagsAt];
}

// The tracker's checks on a loaded sample's loop.
void CheckLoop(xm::Sample &s) {
  s.loopStart = std::min(s.loopStart, s.length);
  s.loopLength = std::min(s.loopLength, s.length - s.loopStart);
  switch (s.type & 3) {
    case 0: s.loop = xm::Loop::kNone; break;
    case 1: s.loop = xm::Loop::kForward; break;
    default: s.loop = xm::Loop::kPingPong; break;  // both bits: ping-pong, as the tracker reads it
  }
  if (s.loopLength == 0) s.loop = xm::Loop::kNone;
}

constexpr size_t kADPCMSteps = 16;

// The bytes an ADPCM sample of `points` takes in the file.
uint32_t ADPCMBytes(uint32_t points) { return uint32_t(kADPCMSteps + (uint64_t(points) + 1) / 2); }

void DecodeADPCM(const std::vector<uint8_t> &raw, xm::Sample &s) {
  const size_t points = raw.size() > kADPCMSteps ? std::min<size_t>(s.length, (raw.size() - kADPCMSteps) * 2) : 0;
  s.data.resize(points);
  int8_t level = 0;
  for (size_t i = 0; i < points; i++) {
    const uint8_t packed = raw[kADPCMSteps + i / 2];
    level = int8_t(level + int8_t(raw[i & 1 ? packed >> 4 : packed & 0x0F]));
    s.data[i] = int16_t(level * 256);
  }
  s.length = uint32_t(points);
  CheckLoop(s);
}

// An OXM sample: the 4-byte length the sample had before it was compressed,
// then the Ogg stream. It decodes to 16-bit points whatever the header says.
void DecodeOggSample(const std::vector<uint8_t> &raw, xm::Sample &s, LoadNotes &notes, unsigned instrument,
                     unsigned number) {
  s.vorbis = true;
  const uint32_t stated = LoadU32LE(raw.data()) >> (s.type & 16 ? 1 : 0);
  std::string why;
  const uint32_t most = uint32_t(std::min<uint64_t>(std::min(stated, kMaxVorbisPoints), notes.vorbisPointsLeft));
  if (most == 0 && notes.vorbisPointsLeft == 0)
    why = "the song's Ogg samples before it already take the 128 MiB they may";
  else
    DecodeVorbis(raw.data() + 4, raw.size() - 4, most, s.data, why);
  if (s.data.empty())
    notes.warnings.push_back("instrument " + std::to_string(instrument) + "'s sample " + std::to_string(number) +
                             " is Ogg Vorbis that cannot be decoded: " + why + "; it plays silent");
  notes.vorbisPointsLeft -= s.data.size();
  s.length = uint32_t(s.data.size());
  CheckLoop(s);
}

void ReadSampleData(ByteReader &file, uint32_t bytes, xm::Sample &s, LoadNotes &notes, unsigned instrument,
                    unsigned number) {
  notes.cut.Check("instrument", instrument, file.tell(), bytes);
  const bool wide = s.type & 16;
  const uint64_t available = std::min<uint64_t>(bytes, file.remaining());
  std::vector<uint8_t> raw(static_cast<size_t>(available));
  file.read(raw.data(), raw.size());
  file.seek(file.tell() + (bytes - available));
  if (s.adpcm) {
    DecodeADPCM(raw, s);
    return;
  }
  if (raw.size() >= 8 && std::memcmp(&raw[4], "OggS", 4) == 0) {
    DecodeOggSample(raw, s, notes, instrument, number);
    return;
  }
  const size_t points = wide ? raw.size() / 2 : raw.size();
  s.data.resize(points);
  // The points are stored as differences from the one before.
  int16_t level = 0;
  for (size_t i = 0; i < points; i++) {
    if (wide) {
      level = int16_t(level + int16_t(LoadU16LE(&raw[2 * i])));
      s.data[i] = level;
    } else {
      level = int8_t(int8_t(level) + int8_t(raw[i]));
      s.data[i] = int16_t(int8_t(level) * 256);
    }
  }
  s.length = std::min<uint32_t>(s.length, uint32_t(points));
  CheckLoop(s);
}

// One instrument from its header on, and its samples' data unless `lengths`
// is given: the byte counts of the data still to come are then added there.
// False when the file ended before the instrument.
bool ReadInstrument(ByteReader &file, xm::Instrument &ins, std::vector<uint32_t> *lengths, LoadNotes &notes,
                    unsigned number) {
  const uint64_t start = file.tell();
  // A header shorter than the whole one leaves the rest zero, as the
  // tracker clears it before reading the size the file states.
  uint8_t h[kFullInstrumentHeader] = {};
  if (!ReadPadded(file, h, 4)) return false;
  uint32_t size = LoadU32LE(h);
  if (size == 0) size = kFullInstrumentHeader;  // the tracker reads 0 as a whole header
  file.seek(start);
  ReadPadded(file, h, std::min(size, kFullInstrumentHeader));
  ins.name = FieldText(h + 4, 22);
  const unsigned numSamples = LoadU16LE(h + 27);
  file.seek(start + size);
  if (numSamples == 0) return true;

  std::memcpy(ins.noteSample.data(), h + 33, 96);
  ReadEnvelope(h, 129, 225, 227, 228, 233, ins.volume);
  ReadEnvelope(h, 177, 226, 230, 231, 234, ins.panning);
  ins.vibratoType = h[235];
  ins.vibratoSweep = h[236];
  ins.vibratoDepth = h[237];
  ins.vibratoRate = h[238];
  ins.fadeout = LoadU16LE(h + 239);

  std::vector<xm::Sample> samples;
  std::vector<uint32_t> bytes;
  if (file.remaining() < uint64_t(numSamples) * kSampleHeaderBytes) notes.cut.Missing("instrument", number);
  for (unsigned n = 0; n < numSamples && file.remaining() >= kSampleHeaderBytes; n++) {
    uint8_t s[kSampleHeaderBytes];
    file.read(s, sizeof s);
    xm::Sample sample;
    const uint32_t length = LoadU32LE(s), loopStart = LoadU32LE(s + 4), loopLength = LoadU32LE(s + 8);
    sample.volume = std::min<uint8_t>(s[12], 64);
    sample.finetune = int8_t(s[13]);
    sample.type = s[14];
    sample.pan = s[15];
    sample.relativeNote = int8_t(s[16]);
    sample.name = FieldText(s + 18, 22);
    sample.adpcm = s[17] == 0xAD && !(sample.type & (16 | 32));
    const int shift = sample.type & 16 ? 1 : 0;
    sample.length = length >> shift;
    sample.loopStart = loopStart >> shift;
    sample.loopLength = loopLength >> shift;
    bytes.push_back(sample.adpcm ? ADPCMBytes(length) : length);
    samples.push_back(std::move(sample));
  }
  if (lengths)
    lengths->insert(lengths->end(), bytes.begin(), bytes.end());
  else
    for (size_t n = 0; n < samples.size(); n++) ReadSampleData(file, bytes[n], samples[n], notes, number, unsigned(n) + 1);
  ins.samples = std::move(samples);
  return true;
}

void ReadPatterns(ByteReader &file, unsigned count, xm::Song &x, ShortFile &cut) {
  // Version 1.02 stores a pattern's row count as one byte, less one.
  const bool shortRows = x.version < 0x0103;
  const size_t headerBytes = shortRows ? 8 : 9;
  for (unsigned p = 0; p < count; p++) {
    const uint64_t start = file.tell();
    uint8_t ph[9];
    if (!ReadPadded(file, ph, headerBytes)) {
      for (; p < count; p++) cut.Missing("pattern", p);
      break;
    }
    const uint32_t length = std::max<uint32_t>(LoadU32LE(ph), uint32_t(headerBytes));
    uint16_t rows = shortRows ? uint16_t(ph[5] + 1) : LoadU16LE(ph + 5);
    if (rows == 0 || rows > xm::kMaxRows) rows = kDefaultRows;
    const uint16_t packedSize = LoadU16LE(ph + headerBytes - 2);
    file.seek(start + length);
    cut.Check("pattern", p, start, length + uint64_t(packedSize));
    std::vector<uint8_t> packed(std::min<uint64_t>(packedSize, file.remaining()));
    file.read(packed.data(), packed.size());
    file.seek(start + length + packedSize);
    x.rows[p] = rows;
    // A pattern with no data is empty, of its stated length.
    Unpack(packed, rows, x.channels, x.patterns[p]);
  }
}

void ReadInstruments(ByteReader &file, unsigned count, xm::Song &x, std::vector<uint32_t> *lengths,
                     LoadNotes &notes) {
  for (unsigned i = 0; i < count; i++) {
    xm::Instrument ins;
    if (!ReadInstrument(file, ins, lengths, notes, i + 1)) {
      for (; i < count; i++) notes.cut.Missing("instrument", i + 1);
      break;
    }
    x.instruments.push_back(std::move(ins));
  }
}

// Every sample's data in turn, for the layout that keeps them all at the end.
void ReadAllSampleData(ByteReader &file, const std::vector<uint32_t> &lengths, xm::Song &x, LoadNotes &notes) {
  size_t n = 0;
  for (size_t i = 0; i < x.instruments.size(); i++) {
    std::vector<xm::Sample> &samples = x.instruments[i].samples;
    for (size_t k = 0; k < samples.size() && n < lengths.size(); k++)
      ReadSampleData(file, lengths[n++], samples[k], notes, unsigned(i) + 1, unsigned(k) + 1);
  }
}

// The tracker keeps 16 samples an instrument; a file's others are read past.
void KeepSixteen(xm::Song &x) {
  for (xm::Instrument &ins : x.instruments)
    if (ins.samples.size() > xm::kMaxSamples) ins.samples.resize(xm::kMaxSamples);
}

}  // namespace

void ReadXMSource(ByteReader &file, SourceSong &song) {
  song = SourceSong{};
  auto xmSong = std::make_shared<xm::Song>();
  xm::Song &x = *xmSong;
  file.seek(0);
  uint8_t h[kHeaderBytes + 256];
  if (const size_t got = file.read(h, sizeof h); got != sizeof h) {
    song.refusal = "is an XM file whose header ends at byte " + std::to_string(got) + " of the " +
                   std::to_string(sizeof h) + " FastTracker 2 reads";
    return;
  }
  x.title = FieldText(h + 17, 20);
  x.tracker = FieldText(h + 38, 20);
  x.version = LoadU16LE(h + 58);
  const uint32_t headerSize = LoadU32LE(h + 60);
  x.songLength = std::min<uint16_t>(std::max<uint16_t>(LoadU16LE(h + 64), 1), 256);
  x.restart = LoadU16LE(h + 66);
  if (x.restart >= x.songLength) x.restart = 0;
  x.channels = LoadU16LE(h + 68);
  const unsigned numPatterns = std::min<unsigned>(LoadU16LE(h + 70), xm::kMaxPatterns);
  const unsigned numInstruments = std::min<unsigned>(LoadU16LE(h + 72), xm::kMaxInstruments);
  x.linear = LoadU16LE(h + 74) & 1;
  x.speed = std::min<uint16_t>(std::max<uint16_t>(LoadU16LE(h + 76), 1), 31);
  x.bpm = std::min<uint16_t>(std::max<uint16_t>(LoadU16LE(h + 78), 32), 255);
  std::copy(h + kHeaderBytes, h + kHeaderBytes + 256, x.orders.begin());
  // The tracker plays no song without channels, nor more than 32.
  if (x.channels == 0 || x.channels > xm::kMaxChannels) {
    song.refusal = "is an XM file of " + std::to_string(x.channels) + " channels, where FastTracker 2 plays 1 to " +
                   std::to_string(xm::kMaxChannels);
    return;
  }

  x.patternCount = numPatterns;
  x.rows.assign(xm::kMaxPatterns, kDefaultRows);
  x.patterns.resize(xm::kMaxPatterns);
  file.seek(60 + uint64_t(headerSize));
  // Files of versions before 1.04 hold the instruments' headers first, then
  // the patterns, then all the sample data.
  LoadNotes notes(file.size());
  if (x.version < 0x0104) {
    std::vector<uint32_t> lengths;
    ReadInstruments(file, numInstruments, x, &lengths, notes);
    ReadPatterns(file, numPatterns, x, notes.cut);
    ReadAllSampleData(file, lengths, x, notes);
  } else {
    ReadPatterns(file, numPatterns, x, notes.cut);
    ReadInstruments(file, numInstruments, x, nullptr, notes);
  }
  if (notes.cut.Cut()) song.warnings.push_back(notes.cut.Warning());
  song.warnings.insert(song.warnings.end(), notes.warnings.begin(), notes.warnings.end());
  KeepSixteen(x);

  song.format = SourceFormat::kXM;
  song.title = x.title;
  song.channels = x.channels;
  song.songLength = uint8_t(std::min<unsigned>(x.songLength, 255));
  song.restart = uint8_t(x.restart);
  song.orders.assign(x.orders.begin(), x.orders.end());
  song.xm = std::move(xmSong);
}
