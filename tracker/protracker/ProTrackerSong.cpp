#include "tracker/protracker/ProTrackerSong.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "tracker/protracker/ProTrackerState.h"
#include "tracker/protracker/ProTrackerTables.h"

namespace pt23 {

namespace {

const SourceCell kEmptyCell{};

enum class Family { kProTracker, kSoundTracker, kStarTrekker, kNoiseTracker, kTracks, kOther };

Family FamilyOf(const std::string &signature) {
  if (signature.empty()) return Family::kSoundTracker;  // 15 samples
  for (const char *s : {"M.K.", "M!K!", "NSMS", "LARD", "PATT"})
    if (signature == s) return Family::kProTracker;
  if (signature == "FLT4" || signature == "FLT8") return Family::kStarTrekker;
  if (signature == "N.T." || signature == "M&K!" || signature == "FEST") return Family::kNoiseTracker;
  if (signature == std::string("MTN\0", 4) || signature == "IT10") return Family::kTracks;  // SoundTracker 2.6, Ice Tracker
  return Family::kOther;
}

// His Master's NoiseTracker stores finetunes negated, with a bit more
// precision; elsewhere the low nibble is the finetune.
uint8_t FinetuneOf(const std::string &signature, uint8_t stored) {
  if (signature == "M&K!" || signature == "FEST") return uint8_t(((-int(stored)) & 0x1F) / 2);
  return stored & 0x0F;
}

// The commands other trackers' files hold that mean something else, or
// nothing, in ProTracker: its loader rewrites them.
void ConvertCommands(Family family, std::vector<std::vector<SourceCell>> &patterns) {
  if (family == Family::kProTracker) return;
  for (std::vector<SourceCell> &pattern : patterns)
    for (SourceCell &cell : pattern) {
      if (family == Family::kNoiseTracker) {
        if (cell.effect == 0xD) cell.param = 0;
        if (cell.effect == 0xF && cell.param == 0) cell.effect = 0;
      } else if (family == Family::kStarTrekker) {
        if (cell.effect == 0xE) cell.effect = cell.param = 0;  // its E commands are macros
        if (cell.effect == 0xF && cell.param > 0x1F) cell.param = 0x1F;  // speeds only
      } else if (family == Family::kSoundTracker) {
        if (cell.effect == 0xF && cell.param == 0) cell.effect = 0;
        if (cell.effect == 0xD) cell.param = 0;  // its break knows no row: the next pattern from row 0
      } else if (family == Family::kTracks) {
        // SoundTracker 2.6 knows no 5xy to 9xx, and its E commands only
        // set the filter; F00 sets nothing.
        const bool unknown = (cell.effect >= 0x5 && cell.effect <= 0x9) || (cell.effect == 0xE && cell.param >= 0x10) ||
                             (cell.effect == 0xF && cell.param == 0);
        if (unknown) cell.effect = cell.param = 0;
      }
      // Karplus-Strong and the invert loop rewrite sample data: only
      // ProTracker's own files are trusted with them.
      const uint8_t sub = cell.param >> 4;
      if (cell.effect == 0xE && (sub == 0x8 || sub == 0xF)) cell.effect = cell.param = 0;
    }
}

// Ultimate Soundtracker knew two commands: 1xy arpeggio and 2xy a slide,
// up by y or down by x. A 15-sample file is one when both peers' tests
// hold: no finetunes, samples of at most 4999 words and loops starting
// within 9999 bytes, a tempo byte of 64 or more (120, or another when
// every named sample carries its disk name, "st-01:"), and no command but
// 1xy with a parameter above 2 and 2xy with one digit.
bool IsUltimateSoundtracker(const SourceSong &source) {
  if (source.restart < 0x40) return false;
  bool diskNames = true;
  for (const SourceSample &s : source.samples) {
    if (s.finetune != 0 || s.lengthWords > 4999 || s.repeatStartWords > 9999 || s.repeatLengthWords > 4999) return false;
    const std::string &n = s.name;
    if (!n.empty() && !(n.size() > 5 && (n.compare(0, 3, "st-") == 0 || n.compare(0, 3, "ST-") == 0) && n[5] == ':'))
      diskNames = false;
  }
  if (source.restart != 120 && !diskNames) return false;
  for (const std::vector<SourceCell> &pattern : source.patterns)
    for (const SourceCell &cell : pattern) {
      if (cell.effect == 0 && cell.param == 0) continue;
      const bool arpeggio = cell.effect == 0x1 && cell.param > 2;
      const bool slide = cell.effect == 0x2 && ((cell.param & 0x0F) == 0 || (cell.param & 0xF0) == 0);
      if (!arpeggio && !slide) return false;
    }
  return true;
}

void ConvertUltimateCommands(std::vector<std::vector<SourceCell>> &patterns) {
  for (std::vector<SourceCell> &pattern : patterns)
    for (SourceCell &cell : pattern) {
      if (cell.effect == 0x1) {
        cell.effect = 0x0;
      } else if (cell.effect == 0x2 && (cell.param & 0x0F) != 0) {
        cell.effect = 0x1;
        cell.param &= 0x0F;
      } else if (cell.effect == 0x2) {
        cell.param >>= 4;
      }
    }
}

// A Soundtracker file's restart byte is its tempo: a CIA period of
// (240 - byte) x 122; 120 (or 0) is the usual 125 BPM. Bytes that make more
// than 255 BPM are kept as they are (ProTracker's tempo call would refuse
// them and keep whatever ran before; libopenmpt plays them).
unsigned SoundTrackerTimer(uint8_t restart) {
  if (restart == 0 || restart == 120) return 0;
  return (240u - std::min<unsigned>(restart, 220)) * 122u;
}

// The BPM the timer stands for, to the nearest.
int SoundTrackerBpm(uint8_t restart) {
  const unsigned period = SoundTrackerTimer(restart);
  return period == 0 ? 125 : int(double(kCiaClock) / period * 2.5 + 0.5);
}

}  // namespace

const SourceCell &PreparedSong::CellAt(int pattern, int row, unsigned channel) const {
  if (pattern < 0 || size_t(pattern) >= patterns.size() || row < 0 || row >= kRows || channel >= channels)
    return kEmptyCell;
  return patterns[size_t(pattern)][size_t(row) * channels + channel];
}

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  PreparedSong song;
  const Family family = FamilyOf(source.signature);
  const bool ultimate = family == Family::kSoundTracker && IsUltimateSoundtracker(source);
  song.channels = std::max(1u, source.channels);
  int length = source.songLength;
  if (family == Family::kProTracker && length == 129) length = 127;
  song.songLength = std::min(std::max(length, 1), kMaxOrders);
  song.initialBpm = family == Family::kSoundTracker ? SoundTrackerBpm(source.restart) : 125;
  song.initialTimer = family == Family::kSoundTracker ? int(SoundTrackerTimer(source.restart)) : 0;
  song.vblankCandidate = source.signature == "M.K." && source.channels == 4;
  song.swingSpeeds = family == Family::kTracks;
  song.orders = source.orders;
  song.orders.resize(kMaxOrders, 0);

  song.samples.assign(31, PreparedSample{});
  bank.data.assign(31, {});
  for (size_t i = 0; i < source.samples.size() && i < 31; i++) {
    const SourceSample &in = source.samples[i];
    uint32_t length = uint32_t(in.lengthWords) * 2;
    uint32_t loopStart = uint32_t(in.repeatStartWords) * 2;
    uint32_t loopLength = std::max<uint32_t>(uint32_t(in.repeatLengthWords) * 2, 2);
    uint32_t dataStart = 0;
    if (family == Family::kSoundTracker) {
      loopStart /= 2;  // stored in bytes
      if (loopStart > 0 && loopLength < length) {  // only the loop is kept
        length -= loopStart;
        dataStart = loopStart;
        loopStart = 0;
      }
      if (loopStart + loopLength > 2 && length > loopStart + loopLength) length = loopStart + loopLength;
    } else if (loopLength > 2 && loopStart + loopLength > length && loopStart / 2 + loopLength <= length) {
      loopStart /= 2;  // a start stored in bytes by an old converter
    }

    // The voices read only the bytes the file holds: a block that reaches
    // past them is cut there (a damaged file's loop plays shorter).
    std::vector<int8_t> &data = bank.data[i];
    if (dataStart < in.data.size())
      data.assign(in.data.begin() + dataStart, in.data.begin() + dataStart + std::min<size_t>(length, in.data.size() - dataStart));
    // A sample without a loop ends on its first word, over and over: the
    // tracker silences it.
    if (data.size() >= 2 && loopStart + loopLength <= 2) data[0] = data[1] = 0;

    PreparedSample &out = song.samples[i];
    out.lengthWords = uint16_t(std::min<uint32_t>(length / 2, 0xFFFF));
    const bool tuned = family != Family::kSoundTracker && family != Family::kTracks;
    out.finetune = tuned ? FinetuneOf(source.signature, in.finetune) : 0;
    out.volume = std::min<uint8_t>(in.volume, 64);
    out.repeatWords = uint16_t(loopStart / 2);
    out.replenWords = uint16_t(std::min<uint32_t>(loopLength / 2, 0xFFFF));
  }
  source.samples.clear();

  song.patterns = std::move(source.patterns);
  for (std::vector<SourceCell> &pattern : song.patterns) pattern.resize(size_t(kRows) * song.channels);
  ConvertCommands(family, song.patterns);
  if (ultimate) ConvertUltimateCommands(song.patterns);
  return song;
}


}  // namespace pt23
