#include "tracker/fasttracker/FastTrackerModSong.h"

#include <algorithm>
#include <cstdint>

#include "engine/Panning.h"

namespace {

constexpr unsigned kRows = 64;
constexpr unsigned kMaxOrders = 128;  // a MOD's order list
constexpr unsigned kSamples = 31;

// The periods FastTracker 2 matches a MOD's notes against: eight octaves
// from C-0, ProTracker's finetune-0 octaves in the middle (C-3 is
// ProTracker's C-1, 856).
constexpr uint16_t kNotePeriods[96] = {
    6848, 6464, 6096, 5760, 5424, 5120, 4832, 4560, 4304, 4064, 3840, 3624,  //
    3424, 3232, 3048, 2880, 2712, 2560, 2416, 2280, 2152, 2032, 1920, 1812,  //
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960,  906,   //
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480,  453,   //
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240,  226,   //
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120,  113,   //
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,   56,    //
    53,   50,   47,   45,   42,   40,   37,   35,   33,   31,   30,   28};

// The note of the first period at or below the stored one; 0 (no note) for
// period 0, and for the few below the table.
uint8_t NoteOfPeriod(uint16_t period) {
  for (unsigned i = 0; i < 96; i++)
    if (period >= kNotePeriods[i]) return uint8_t(i + 1);
  return 0;
}

// Some trackers that wrote multichannel MODs read 8xx from 00 (left) to 80
// (right). Where a song's 8xx stay below 80 and none goes past 8F (A4
// aside, surround in some), its pans are read on that scale, as
// libopenmpt's MOD loader reads them (Load_mod.cpp, fix7BitPanning); a
// song with any larger one keeps FastTracker 2's 00-FF.
bool PansOnHalfScale(const SourceSong &mod) {
  bool below = false, beyond = false;
  for (const std::vector<SourceCell> &pattern : mod.patterns)
    for (const SourceCell &cell : pattern) {
      if (cell.effect != 0x8) continue;
      if (cell.param < 0x80) below = true;
      if (cell.param > 0x8F && cell.param != 0xA4) beyond = true;
    }
  return below && !beyond;
}

xm::Cell CellOf(const SourceCell &in, bool halfScalePans) {
  xm::Cell out;
  out.note = NoteOfPeriod(in.period);
  out.instrument = in.sample;
  out.effect = in.effect;
  out.param = in.param;
  // The loader's rewrites: the commands that mean "again" in an XM but
  // "nothing" in a MOD lose their zero (the XM slides would repeat their
  // memory), and volumes are clamped.
  switch (in.effect) {
    case 0x1:
    case 0x2:
    case 0xA:
      if (in.param == 0) out.effect = 0;
      break;
    case 0x5:
      if (in.param == 0) out.effect = 0x3;
      break;
    case 0x6:
      if (in.param == 0) out.effect = 0x4;
      break;
    case 0x8:
      if (halfScalePans) out.param = uint8_t(std::min(in.param * 2, 255));
      break;
    case 0xC: out.param = std::min<uint8_t>(in.param, 64); break;
    case 0xE:
      if (in.param == 0x10 || in.param == 0x20 || in.param == 0xA0 || in.param == 0xB0) out.effect = out.param = 0;
      // E8x is no command in FastTracker 2, but libxmp and libopenmpt both
      // pan a multichannel MOD's channel with it: as the volume column's
      // pan it takes the tracker's own 16 steps.
      if ((in.param & 0xF0) == 0x80) {
        out.volume = uint8_t(0xC0 | (in.param & 0x0F));
        out.effect = out.param = 0;
      }
      break;
    default: break;
  }
  return out;
}

// One sample record as FastTracker 2's loader reads it into a one-sample
// instrument: byte lengths, finetune nibble x 16, volume clamped, the
// checks on the repeat, and the data the file lacks as silence.
xm::Instrument InstrumentOf(const SourceSample &in) {
  xm::Instrument ins;
  ins.name = in.name;
  const uint32_t length = uint32_t(in.lengthWords) * 2;
  if (length == 0) return ins;  // no sample: the tracker keeps no instrument
  xm::Sample s;
  s.name = in.name;
  s.length = length;
  s.finetune = int8_t(uint8_t(in.finetune << 4));
  s.volume = std::min<uint8_t>(in.volume, 64);
  s.pan = kPanCentre;
  uint32_t loopStart = uint32_t(in.repeatStartWords) * 2;
  uint32_t loopLength = std::max<uint32_t>(uint32_t(in.repeatLengthWords) * 2, 2);
  // A start stored in bytes by an old converter.
  if (loopLength > 2 && loopStart + loopLength > length && loopStart / 2 + loopLength <= length) loopStart /= 2;
  if (loopStart + loopLength > length) {
    if (loopStart >= length)
      loopStart = loopLength = 0;
    else
      loopLength = length - loopStart;
  }
  if (loopStart + loopLength > 2) {
    s.loop = xm::Loop::kForward;
    s.type = 1;
    s.loopStart = loopStart;
    s.loopLength = loopLength;
  }
  s.data.assign(length, 0);
  const size_t stored = std::min<size_t>(length, in.data.size());
  for (size_t i = 0; i < stored; i++) s.data[i] = int16_t(in.data[i] * 256);
  ins.samples.push_back(std::move(s));
  return ins;
}

}  // namespace

bool PlaysAsFastTrackerMod(const SourceSong &song) {
  return song.format == SourceFormat::kMOD && song.channels > 4 && song.signature != "FLT8";
}

std::shared_ptr<const xm::Song> FastTrackerSongOfMod(const SourceSong &mod) {
  auto x = std::make_shared<xm::Song>();
  x->title = mod.title;
  x->channels = std::min(std::max(mod.channels, 1u), xm::kMaxChannels);
  // The tracker refuses a length of 0 or past the list; these rules, like
  // the ProTracker family's, play the nearest length it takes.
  x->songLength = uint16_t(std::min<unsigned>(std::max<unsigned>(mod.songLength, 1), kMaxOrders));
  x->restart = mod.restart < x->songLength ? mod.restart : 0;
  x->linear = false;
  x->speed = 6;
  x->bpm = 125;
  for (unsigned i = 0; i < kMaxOrders && i < mod.orders.size(); i++) x->orders[i] = mod.orders[i];

  x->patternCount = unsigned(std::min<size_t>(mod.patterns.size(), xm::kMaxPatterns));
  x->rows.assign(x->patternCount, uint16_t(kRows));
  x->patterns.resize(x->patternCount);
  const bool halfScalePans = PansOnHalfScale(mod);
  for (unsigned p = 0; p < x->patternCount; p++) {
    const std::vector<SourceCell> &in = mod.patterns[p];
    std::vector<xm::Cell> &out = x->patterns[p];
    out.resize(size_t(kRows) * x->channels);
    for (unsigned r = 0; r < kRows; r++)
      for (unsigned c = 0; c < x->channels; c++) {
        const size_t at = size_t(r) * mod.channels + c;
        if (at < in.size()) out[size_t(r) * x->channels + c] = CellOf(in[at], halfScalePans);
      }
  }
  // An order naming a pattern the file does not hold plays an empty one.
  for (unsigned i = 0; i < kMaxOrders; i++)
    if (x->orders[i] >= x->patternCount) {
      x->rows.resize(size_t(x->orders[i]) + 1, uint16_t(kRows));
      x->patterns.resize(size_t(x->orders[i]) + 1, std::vector<xm::Cell>(size_t(kRows) * x->channels));
      x->patternCount = unsigned(x->patterns.size());
    }

  for (unsigned i = 0; i < kSamples; i++)
    x->instruments.push_back(i < mod.samples.size() ? InstrumentOf(mod.samples[i]) : xm::Instrument{});

  // The peers' pans for these files, not FastTracker 2's (which centres
  // every sample): the Amiga's left, right, right, left, across all channels.
  for (unsigned c = 0; c < x->channels; c++) x->channelPans.push_back(AmigaPan(c));
  return x;
}
