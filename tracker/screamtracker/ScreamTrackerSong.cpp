#include "tracker/screamtracker/ScreamTrackerSong.h"

#include <algorithm>

#include "engine/Panning.h"
#include "tracker/FamilyRules.h"
#include "tracker/screamtracker/ScreamTrackerTables.h"

namespace st321 {

namespace {

const SourceCell kEmptyCell{};

constexpr uint32_t kMaxLength = 64000;
constexpr uint32_t kFadePoints = 32;  // of the tracker's fade behind a sample without a loop, the part that plays

// The tracker's check of an instrument record, and the data a voice of it
// reads: the points the file holds (at most 64000), then, without a loop,
// the fade that starts from the last point and steps to 0 by 4. A loop of
// one or two points is written out until it is longer (the voice mixer
// takes blocks of two points or less for "no loop"); the sound is the same.
PreparedSample PrepareSample(const SourceSample &in, std::vector<int8_t> &data) {
  PreparedSample out;
  out.type = in.type;
  if (in.type != 1) return out;
  uint32_t length = std::min<uint32_t>(uint32_t(in.data.size()), kMaxLength);
  uint32_t begin = in.loopBegin, end = in.loopEnd;
  bool loop = (in.flags & 1) != 0;
  if (length == 0) {
    loop = false;
    out.c2spd = uint16_t(in.c2spd);
    out.volume = in.volume;
  } else {
    out.volume = std::min<int>(in.volume, 64);
    out.c2spd = uint16_t(std::min<uint32_t>(in.c2spd, 65535));
    if (end == begin) loop = false;
    if (end < begin) end = begin + 1;
    begin = std::min(begin, length);
    end = std::min(end, length);
  }
  data.assign(in.data.begin(), in.data.begin() + length);
  if (loop && end > begin) {
    const uint32_t span = end - begin;
    uint32_t unrolled = span;
    while (unrolled <= 2) unrolled += span;
    data.resize(begin + unrolled);
    for (uint32_t i = span; i < unrolled; i++) data[begin + i] = data[begin + i % span];
    out.end = begin + unrolled;
    out.loopStart = begin;
  } else if (loop) {  // a loop of no points: the voice stops at its end
    out.end = end;
  } else {
    int a = length > 0 ? data[length - 1] : 0;
    for (uint32_t i = 0; i < kFadePoints; i++) {
      data.push_back(int8_t(a));
      a = a > 0 ? std::max(a - 4, 0) : std::min(a + 4, 0);
    }
    out.end = length + kFadePoints;
  }
  return out;
}

}  // namespace

// The tracker's loader turns the old format's master volumes 0..7 into 16
// steps, and 2 and 18 (0x12) into 32, mono and stereo. The player then
// reads 0 as 48 in mono, and anything else as a volume (16 at the least)
// with the stereo flag. Both peers put a mono song 8/11 below a stereo one
// of the same volume, which is the tracker's own "x 11/8 in stereo" seen
// from the other side (they agree with each other where the tracker, whose
// 8-bit output saturates, goes no louder from about 94 up in stereo).
MasterVolume ReadMasterVolume(uint8_t stored, uint16_t sampleFormat) {
  if (sampleFormat == 1 && stored < 8) stored = stored == 7 ? 0x7F : uint8_t(0x10 * (stored + 1));
  if (stored == 0x02) stored = 0x20;
  if (stored == 0x12) stored = 0xA0;
  MasterVolume m;
  if (stored == 0) return m;
  m.stereo = (stored & 0x80) != 0;
  m.volume = stored & 0x7F;
  if (m.volume == 0) m.volume = 48;  // the peers; the tracker would overflow to its loudest
  m.volume = std::max(m.volume, 16);
  return m;
}

// The tracker, saving with the Gravis driver loaded, writes each sample's
// place in the card's memory; with the Sound Blaster's, 1 for every sample
// in use. That driver takes no notice of the master volume: libopenmpt
// plays such a file at 48 in stereo, mono or not, and st3play too leaves
// the volume out (libxmp makes no difference).
constexpr double kGravisPreamp = 48;

GravisPlaces ReadGravisPlaces(const SourceSong &source) {
  GravisPlaces g;
  g.byTheTracker = (source.cwtv >> 12) == 1;
  for (const SourceSample &s : source.samples) {
    if (s.type != 1) continue;
    g.samples++;
    g.places |= s.gusAddress;
  }
  return g;
}

// What the Gravis' pan law takes from a song's level beside libopenmpt's,
// given back (the median of the corpus's S3M songs, mono and stereo).
constexpr int kGravisPanLawMillibels = 50;

bool SavedWithTheGravisDriver(const SourceSong &source) {
  const GravisPlaces g = ReadGravisPlaces(source);
  return g.byTheTracker && g.places > 1;
}

// The Sound Blaster driver writes 1 for every sample in use (the first
// version of the tracker wrote 0), the Gravis' a place per sample of which
// only the first may be 1, so it takes two samples to tell them apart.
// st3play and libopenmpt both read such a file as the Sound Blaster's (and
// libxmp never does); where one of them does not, neither do these rules:
// all places 0 in a later version (st3play: not the tracker's file when it
// claims 3.20; libopenmpt: not the tracker's after 3.00), or one sample
// (st3play).
bool SavedWithTheSoundBlasterDriver(const SourceSong &source) {
  const GravisPlaces g = ReadGravisPlaces(source);
  if (!g.byTheTracker || g.samples < 2) return false;
  return g.places == 1 || (g.places == 0 && source.cwtv == 0x1300);
}

const SourceCell &PreparedSong::CellAt(int pattern, int row, int fileChannel) const {
  if (pattern < 0 || pattern >= patternCount || size_t(pattern) >= patterns.size() || row < 0 || row >= kRows ||
      fileChannel < 0 || fileChannel >= 32)
    return kEmptyCell;
  return patterns[size_t(pattern)][size_t(row) * 32 + size_t(fileChannel)];
}

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  PreparedSong song;
  song.orderCount = int(source.orders.size());
  std::fill(std::begin(song.orders), std::end(song.orders), 255);
  std::copy_n(source.orders.begin(), std::min<size_t>(source.orders.size(), kOrderSlots - 1), song.orders);
  song.patternCount = source.patternCount;
  song.patterns = std::move(source.patterns);
  for (std::vector<SourceCell> &p : song.patterns) p.resize(size_t(kRows) * 32);

  // The flags hold only when they are not 255 (0x00FF); a file of version
  // 3.00 always slides fast.
  uint16_t flags = source.flags;
  if (source.cwtv == 0x1300) flags |= 64;
  const uint16_t master = flags == 255 ? 0 : flags;
  song.oldVibrato = (flags & 1) != 0;
  song.zeroVolumeCut = (master & 8) != 0;
  song.amigaLimits = (master & 16) != 0;
  song.fastSlides = (master & 64) != 0;
  if (song.amigaLimits) {
    song.minPeriod = 453;
    song.maxPeriod = 3424;
  }
  if (source.initialSpeed != 255 && source.initialSpeed != 0) song.initialSpeed = source.initialSpeed;
  if (source.initialTempo >= kMinTempo) song.initialTempo = source.initialTempo;
  if (source.globalVolume != 255) song.initialGlobalVolume = source.globalVolume;

  const MasterVolume mastermul = ReadMasterVolume(source.masterVolume, source.ffv);
  song.stereo = mastermul.stereo;
  song.soundBlaster = SavedWithTheSoundBlasterDriver(source);
  song.gravisTimer = SavedWithTheGravisDriver(source);
  song.levelMillibels = PreampMillibels(SavedWithTheGravisDriver(source) ? kGravisPreamp
                                        : mastermul.stereo                ? mastermul.volume
                                                                          : mastermul.volume * 8.0 / 11);
  // The Gravis' square-root pans take a voice at 3 or 12 of 16 half a dB
  // below the linear law in mono (1.3 dB in stereo); given back, so that the
  // song plays at libopenmpt's level with the card's image.
  if (song.stereo && !song.soundBlaster) song.levelMillibels += kGravisPanLawMillibels;
  for (int i = 0; i < 32; i++) {
    const uint8_t setting = source.channelSettings[i];
    song.hardwareOf[i] = int8_t(setting < kChannels ? setting : -1);  // bit 7: off
    if (setting < kHardwareChannels) song.fileChannels.push_back(i);
  }
  // Gravis placement: left channels at 3, right ones at 12 of 0..15, or
  // the stored pan of the sample channel with that number; all in the
  // middle for a mono song.
  for (int h = 0; h < kHardwareChannels; h++) {
    uint8_t nibble = h < 8 ? 3 : 12;
    if (source.panFlag == 252 && (source.pans[h] & 0x20)) nibble = source.pans[h] & 0x0F;
    song.defaultPan[h] = song.stereo ? PanFromNibble(nibble) : kPanCentre;
  }

  bank.data.assign(source.samples.size(), {});
  for (size_t i = 0; i < source.samples.size(); i++) song.samples.push_back(PrepareSample(source.samples[i], bank.data[i]));
  source.samples.clear();

  // Some order must name a pattern, or there is nothing to play.
  for (int i = 0; i < kOrderSlots - 1; i++)
    if (song.orders[i] < 254) song.playable = true;
  return song;
}


}  // namespace st321
