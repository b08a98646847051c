// The MOD file as stored, for the tracker rules (loaders/SourceSong.h). It
// reads the file on its own terms rather than from the classic song: the
// classic loader knows five signatures and reads every other file as a
// 15-sample module, while the trackers that wrote MODs used many more.
#include <cstring>

#include "loaders/FifteenSampleCheck.h"
#include "loaders/Loaders.h"
#include "loaders/SampleData.h"
#include "loaders/ShortFile.h"
#include "loaders/SourceSong.h"

namespace {

constexpr uint64_t kSignatureOffset = 1080;
constexpr unsigned kRows = 64;
constexpr unsigned kMaxChannels = 32;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The channel count a 31-sample signature stands for; 0 when the four
// bytes are no signature (the file is then a 15-sample module).
unsigned ChannelsOfSignature(const uint8_t *id) {
  static const char *const kFourChannel[] = {"M.K.", "M!K!", "M&K!", "N.T.", "NSMS", "LARD", "PATT", "FLT4", "FEST"};
  for (const char *s : kFourChannel)
    if (std::memcmp(id, s, 4) == 0) return 4;
  if (std::memcmp(id, "FLT8", 4) == 0 || std::memcmp(id, "OKTA", 4) == 0 || std::memcmp(id, "OCTA", 4) == 0)
    return 8;
  if (std::memcmp(id, "CD", 2) == 0 && IsDigit(id[2]) && id[3] == '1') return id[2] - '0';  // Octalyser
  if (std::memcmp(id, "FA0", 3) == 0 && IsDigit(id[3])) return id[3] - '0';              // Digital Tracker
  if (std::memcmp(id, "TDZ", 3) == 0 && IsDigit(id[3])) return id[3] - '0';              // TakeTracker
  if (IsDigit(id[0]) && std::memcmp(id + 1, "CHN", 3) == 0) return id[0] - '0';
  if (IsDigit(id[0]) && IsDigit(id[1]) && (std::memcmp(id + 2, "CH", 2) == 0 || std::memcmp(id + 2, "CN", 2) == 0))
    return unsigned(id[0] - '0') * 10 + unsigned(id[1] - '0');
  return 0;
}

// SoundTracker 2.6 and Ice Tracker keep the 31-sample header but store
// tracks instead of patterns: at 950 the song length and the number of
// tracks, at 952 four track numbers for each of 128 positions, at 1464
// "MTN\0" or "IT10", from 1468 the tracks (64 cells each), then the
// samples. The tables must hold: a length of 1 to 128, and no track
// number past the tracks stored.
constexpr uint64_t kTrackTableOffset = 952;
constexpr uint64_t kTrackedMagicOffset = 1464;
constexpr uint64_t kTracksOffset = 1468;

struct TrackTable {
  uint8_t length = 0, tracks = 0;
  uint8_t numbers[128 * 4] = {};
};

bool ReadTrackTable(ByteReader &file, std::string &magic, TrackTable &table) {
  uint8_t id[4] = {};
  file.seek(kTrackedMagicOffset);
  if (file.read(id, 4) != 4 || (std::memcmp(id, "MTN\0", 4) != 0 && std::memcmp(id, "IT10", 4) != 0)) return false;
  uint8_t counts[2] = {};
  file.seek(kTrackTableOffset - 2);
  if (file.read(counts, 2) != 2 || file.read(table.numbers, sizeof table.numbers) != sizeof table.numbers) return false;
  table.length = counts[0];
  table.tracks = counts[1];
  if (table.length == 0 || table.length > 128) return false;
  // The peers' tests, both kept: every number at most the count, those
  // of the song's positions below it.
  for (unsigned i = 0; i < sizeof table.numbers; i++)
    if (table.numbers[i] > table.tracks || (i < table.length * 4u && table.numbers[i] >= table.tracks)) return false;
  magic.assign(reinterpret_cast<const char *>(id), 4);
  return true;
}

void ReadPatternCells(ByteReader &file, unsigned channels, std::vector<SourceCell> &cells, unsigned stride,
                      unsigned first, ShortFile &cut, unsigned number) {
  cut.Check("pattern", number, file.tell(), uint64_t(kRows) * channels * 4);
  uint8_t b[4];
  for (unsigned r = 0; r < kRows; r++)
    for (unsigned c = 0; c < channels; c++) {
      std::memset(b, 0, sizeof b);  // what the file lacks is an empty cell
      file.read(b, 4);
      SourceCell &cell = cells[r * stride + first + c];
      cell.period = uint16_t((b[0] & 0x0F) << 8 | b[1]);
      cell.sample = uint8_t((b[0] & 0xF0) | (b[2] >> 4));
      cell.effect = b[2] & 0x0F;
      cell.param = b[3];
    }
}

// Each position is its own pattern, put together from its four tracks.
void ReadTrackedPatterns(ByteReader &file, const TrackTable &table, SourceSong &song, ShortFile &cut) {
  song.songLength = table.length;
  song.restart = 0;
  song.orders.assign(128, 0);
  song.patterns.assign(table.length, std::vector<SourceCell>(kRows * 4));
  for (unsigned p = 0; p < table.length; p++) {
    song.orders[p] = uint8_t(p);
    for (unsigned c = 0; c < 4; c++) {
      file.seek(kTracksOffset + uint64_t(table.numbers[p * 4 + c]) * kRows * 4);
      ReadPatternCells(file, 1, song.patterns[p], 4, c, cut, p);
    }
  }
  file.seek(kTracksOffset + uint64_t(table.tracks) * kRows * 4);
}

void ReadSamples(ByteReader &file, SourceSong &song, ShortFile &cut) {
  SampleBudget budget(file.size());
  for (SourceSample &s : song.samples) {
    cut.Check("sample", unsigned(&s - song.samples.data()) + 1, file.tell(), uint64_t(s.lengthWords) * 2);
    const uint32_t points = budget.Take(file, uint32_t(s.lengthWords) * 2);
    s.data.resize(points);
    file.read(s.data.data(), points);
  }
}

}  // namespace

void ReadModSource(ByteReader &file, SourceSong &song) {
  song = SourceSong{};
  song.format = SourceFormat::kMOD;

  uint8_t id[4] = {};
  file.seek(kSignatureOffset);
  const bool hasId = file.read(id, 4) == 4;
  unsigned channels = hasId ? ChannelsOfSignature(id) : 0;
  const bool flt8 = channels == 8 && std::memcmp(id, "FLT8", 4) == 0;
  if (channels) song.signature.assign(reinterpret_cast<const char *>(id), 4);
  TrackTable tracked;
  const bool hasTracks = channels == 0 && ReadTrackTable(file, song.signature, tracked);
  if (hasTracks) channels = 4;
  const unsigned numSamples = channels ? 31 : 15;
  if (channels == 0) channels = 4;
  if (channels > kMaxChannels) channels = kMaxChannels;
  song.channels = channels;
  song.rowsPerPattern = kRows;

  uint8_t title[20] = {};
  file.seek(0);
  file.read(title, sizeof title);
  song.title = FieldText(title, sizeof title);
  for (unsigned i = 0; i < numSamples; i++) {
    uint8_t raw[30] = {};
    file.read(raw, sizeof raw);
    SourceSample s;
    s.name = FieldText(raw, 22);
    s.lengthWords = LoadU16BE(raw + 22);
    s.finetune = raw[24];
    s.volume = raw[25];
    s.repeatStartWords = LoadU16BE(raw + 26);
    s.repeatLengthWords = LoadU16BE(raw + 28);
    song.samples.push_back(std::move(s));
  }
  uint8_t lengthAndOrders[130] = {};
  file.read(lengthAndOrders, sizeof lengthAndOrders);
  song.songLength = lengthAndOrders[0];
  song.restart = lengthAndOrders[1];
  song.orders.assign(lengthAndOrders + 2, lengthAndOrders + 130);
  ShortFile cut(file.size());
  if (hasTracks) {
    ReadTrackedPatterns(file, tracked, song, cut);
    ReadSamples(file, song, cut);
    if (cut.Cut()) song.warnings.push_back(cut.Warning());
    return;
  }
  if (numSamples == 15) {
    uint8_t header[kFifteenSampleHeaderBytes] = {};
    file.seek(0);
    file.read(header, sizeof header);
    song.refusal = WhyNoFifteenSampleHeader(header, file.size());
  }
  if (numSamples == 31) file.skip(4);
  // Digital Tracker writes four more bytes (00 40 00 00) after its
  // signature; its patterns start behind them.
  if (numSamples == 31 && std::memcmp(id, "FA0", 3) == 0) file.skip(4);

  // Every entry of the order list counts, also those past the song length.
  unsigned highest = 0;
  for (uint8_t entry : song.orders) highest = entry > highest ? entry : highest;

  // Mod's Grave writes 8 channels under "M.K." and a restart byte of 0:
  // only the file's size tells, when it holds 8-channel patterns and the
  // samples (and at most one stray byte more). ProTracker's own files
  // store 127 there.
  uint64_t sampleBytes = 0;
  for (const SourceSample &s : song.samples) sampleBytes += uint64_t(s.lengthWords) * 2;
  const uint64_t eightChannelSize = 1084 + uint64_t(highest + 1) * kRows * 8 * 4 + sampleBytes;
  if (song.signature == "M.K." && song.restart == 0 && file.size() >= eightChannelSize &&
      file.size() <= eightChannelSize + 1)
    channels = song.channels = 8;
  if (flt8) {
    // StarTrekker's 8 channels: each pattern is stored as two 4-channel
    // halves, named by even order entries.
    const unsigned halves = (highest | 1) + 1;
    song.patterns.assign(halves / 2, std::vector<SourceCell>(kRows * channels));
    for (unsigned h = 0; h < halves; h++) ReadPatternCells(file, 4, song.patterns[h / 2], channels, (h % 2) * 4, cut, h / 2);
    for (uint8_t &entry : song.orders) entry = uint8_t(entry / 2);
  } else {
    song.patterns.assign(highest + 1, std::vector<SourceCell>(kRows * channels));
    for (unsigned p = 0; p < song.patterns.size(); p++)
      ReadPatternCells(file, channels, song.patterns[p], channels, 0, cut, p);
  }

  ReadSamples(file, song, cut);
  if (cut.Cut()) song.warnings.push_back(cut.Warning());
}
