// Composes the bundled demo song, "first light", and writes it as a
// 4-channel "M.K." MOD: compose_demo OUTPUT_PATH.
//
// Sixteen bars in A minor at speed 6 / tempo 125, four patterns of four bars
// (30.7 seconds): an intro that builds up, the theme, an answer and a
// closing phrase that fades out. Channel 0 carries the lead, 1 the bass,
// 2 arpeggiated chords and 3 the drums.
//
// The instruments are synthesised here with plain arithmetic only (no
// library maths such as sin or exp), and built without fused multiply-adds,
// so every build writes the same bytes.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/builders/ModBuilder.h"

using modbuilder::ModBuilder;

namespace {

[[noreturn]] void Fail(const std::string &message) {
  std::fprintf(stderr, "compose_demo: %s\n", message.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Notes

// Amiga periods for octaves 1 to 3, C to B: the periods a MOD cell stores.
// C-2 (428) plays a sample at its own rate, about 8363 Hz.
constexpr uint16_t kAmigaPeriods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// "C-1" .. "B-3", with '#' for sharps ("F#2").
uint16_t Period(const std::string &name) {
  static const char kLetters[] = "C D EF G A B";
  const char *letter = name.size() == 3 ? std::strchr(kLetters, name[0]) : nullptr;
  if (!letter || name[0] == ' ' || (name[1] != '-' && name[1] != '#') || name[2] < '1' ||
      name[2] > '3')
    Fail("not a note between C-1 and B-3: '" + name + "'");
  int semitone = int(letter - kLetters) + (name[1] == '#');
  if (semitone > 11) Fail("not a note between C-1 and B-3: '" + name + "'");
  return kAmigaPeriods[(name[2] - '1') * 12 + semitone];
}

std::string OctaveUp(std::string name) {
  name[2] = char(name[2] + 1);
  return name;
}

// ---------------------------------------------------------------------------
// Instruments

using Wave = std::vector<double>;  // -1 .. 1

double Frac(double x) { return x - std::floor(x); }

// A sine from two parabolas, within 0.1% of the real one: plenty for 8 bits.
double Sine(double cycles) {
  double x = 2 * Frac(cycles) - 1;          // sin(2 pi c) = -sin(pi x)
  double y = 4 * x * (1 - std::fabs(x));
  y = 0.225 * (y * std::fabs(y) - y) + y;
  return -y;
}

// xorshift32: the same noise on every machine.
struct Noise {
  uint32_t state;
  double Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return double(state) / 2147483648.0 - 1.0;
  }
};

// Scales the loudest point to full range and rounds to signed 8 bits.
std::vector<int8_t> ToPoints(const Wave &wave) {
  double peak = 0;
  for (double v : wave) peak = std::max(peak, std::fabs(v));
  std::vector<int8_t> points;
  for (double v : wave) points.push_back(int8_t(std::lround(peak > 0 ? v / peak * 126 : 0)));
  return points;
}

// Two sawtooths a few cents either side of the note and a square on it,
// softened by a one-pole low-pass. The whole sample is one loop of 4096
// points: 127 and 129 saw cycles against 128 square cycles, so the pitch is
// that of a 32-point cycle and the saws beat against each other about four
// times a second.
Wave Lead() {
  const int n = 4096;
  Wave raw(n);
  for (int i = 0; i < n; i++) {
    double sawLow = ((i * 127) % n) / double(n / 2) - 1;
    double sawHigh = ((i * 129) % n) / double(n / 2) - 1;
    double square = (i % 32) < 16 ? 1 : -1;
    raw[i] = 0.38 * sawLow + 0.38 * sawHigh + 0.16 * square;
  }
  // Filter the loop twice round and keep the second pass, so that its end
  // runs on into its start without a step.
  Wave out(n);
  double y = 0;
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < n; i++) out[i] = y += 0.45 * (raw[i] - y);
  return out;
}
constexpr int kLeadPoints = 4096;

// A sawtooth of 64-point cycles (an octave below the other instruments)
// whose filter closes and whose level sinks over the first 40 cycles; the
// steady cycle at the end is the loop.
constexpr int kBassCycle = 64;
constexpr int kBassCycles = 49;
Wave Bass() {
  Wave out;
  double y = 0, cutoff = 0.7, level = 1.0;
  for (int cycle = 0; cycle < kBassCycles; cycle++) {
    for (int i = 0; i < kBassCycle; i++) {
      double saw = 1 - 2.0 * i / kBassCycle;
      double sub = i < kBassCycle / 2 ? 0.5 : -0.5;
      y += cutoff * (level * (saw + sub) - y);
      out.push_back(y);
    }
    if (cycle < 40) {
      cutoff *= 0.95;
      level *= 0.993;
    }
  }
  return out;
}

// A 25% pulse, with its average taken out so that starting and stopping do
// not click, fading over 48 cycles to a quarter; the last cycle loops.
constexpr int kChipCycle = 32;
constexpr int kChipCycles = 49;
Wave Chip() {
  Wave out;
  double level = 1.0;
  for (int cycle = 0; cycle < kChipCycles; cycle++) {
    for (int i = 0; i < kChipCycle; i++) out.push_back(level * (i < kChipCycle / 4 ? 0.75 : -0.25));
    if (cycle < kChipCycles - 1) level *= 0.971;
  }
  return out;
}

// Drums are made for the rate their note plays them at: C-2 is 8363 Hz,
// C-3 twice that.
constexpr double kRateC2 = 8363, kRateC3 = 16726;

// A sine that falls from 155 Hz to 45 Hz, with a short click of noise.
Wave Kick() {
  Wave out;
  Noise noise{0x1234567u};
  double phase = 0, sweep = 1, level = 1.2;
  for (int i = 0; i < 2800; i++) {
    double v = level * Sine(phase);
    if (i < 60) v += 0.3 * (1 - i / 60.0) * noise.Next();
    out.push_back(std::max(-1.0, std::min(1.0, v)));  // clipped a little, for punch
    phase += (45 + 110 * sweep) / kRateC2;
    sweep *= 0.9967;
    level *= 0.9991;
  }
  return out;
}

// A falling tone for the body and a longer, brighter noise for the wires.
Wave Snare() {
  Wave out;
  Noise noise{0xBEEF1u};
  double phase = 0, tone = 1, wires = 1, previous = 0;
  for (int i = 0; i < 4000; i++) {
    double white = noise.Next();
    double bright = white - 0.5 * previous;
    previous = white;
    out.push_back(0.55 * tone * Sine(phase) + 0.6 * wires * bright);
    phase += (160 + 30 * tone) / kRateC3;
    tone *= 0.9986;
    wires *= 0.9993;
  }
  return out;
}

// Differenced noise (only the highest frequencies) with a fast or slow decay.
Wave Metal(uint32_t seed, int points, double decay) {
  Wave out;
  Noise noise{seed};
  double level = 1, previous = 0;
  for (int i = 0; i < points; i++) {
    double white = noise.Next();
    out.push_back(level * (white - previous) * 0.5);
    previous = white;
    level *= decay;
  }
  return out;
}
Wave HiHat() { return Metal(0xC0FFEEu, 1400, 0.9972); }
Wave Crash() { return Metal(0xFACADEu, 12000, 0.99972); }

enum Instrument : uint8_t { kLead = 1, kBass, kChip, kKick, kSnare, kHat, kCrash };

void AddInstruments(ModBuilder &mod) {
  struct {
    Instrument number;
    const char *name;
    uint8_t volume;
    Wave wave;
    uint16_t loopStartWords, loopWords;  // 0 words: plays once
  } instruments[] = {
      {kLead, "lead: two saws", 56, Lead(), 0, kLeadPoints / 2},
      {kBass, "bass", 40, Bass(), (kBassCycles - 1) * kBassCycle / 2, kBassCycle / 2},
      {kChip, "chip: pulse 25%", 40, Chip(), (kChipCycles - 1) * kChipCycle / 2, kChipCycle / 2},
      {kKick, "kick", 64, Kick(), 0, 0},
      {kSnare, "snare", 50, Snare(), 0, 0},
      {kHat, "hi-hat", 28, HiHat(), 0, 0},
      {kCrash, "crash", 36, Crash(), 0, 0},
  };
  for (const auto &inst : instruments) {
    modbuilder::ModSample &s = mod.Sample(inst.number);
    s.name = inst.name;
    s.volume = inst.volume;
    s.SignedData(ToPoints(inst.wave));
    if (inst.loopWords > 1) s.Loop(inst.loopStartWords, inst.loopWords);
  }
}

// ---------------------------------------------------------------------------
// Writing the score

constexpr unsigned kRowsPerBar = 16;

enum Channel : unsigned { kLeadChannel = 0, kBassChannel, kChordChannel, kDrumChannel };

// The vibrato the lead uses: speed 8 dips the pitch and brings it back within
// one row of six ticks, so a row after it starts from the true note.
constexpr unsigned kVibrato = 0x483;

// Writes one bar of one channel from 16 whitespace-separated tokens, one a
// row, the way a tracker shows them:
//   .         nothing new: the note sounds on
//   A-2       a note, with the part's sample
//   C08   a note and an effect: digit and parameter in hex
//   :A10      an effect alone
//   ~         the lead's vibrato
//   /         tone portamento on towards its note
// A note under tone portamento (effect 3) goes without its sample number,
// which would reset the volume and the pitch the slide starts from.
void Bar(ModBuilder &mod, unsigned pattern, unsigned bar, Channel channel, Instrument sample,
         const std::string &rows) {
  std::istringstream in(rows);
  std::vector<std::string> tokens;
  for (std::string token; in >> token;) tokens.push_back(token);
  if (tokens.size() != kRowsPerBar)
    Fail("bar " + std::to_string(bar) + " of pattern " + std::to_string(pattern) + " has " +
         std::to_string(tokens.size()) + " rows: " + rows);

  for (unsigned i = 0; i < kRowsPerBar; i++) {
    const std::string &token = tokens[i];
    const unsigned row = bar * kRowsPerBar + i;
    if (token == ".") continue;
    unsigned effect = 0;
    if (token == "~") effect = kVibrato;
    else if (token == "/") effect = 0x300;
    std::string note = token;
    size_t colon = token.find(':');
    if (colon != std::string::npos) {
      note = token.substr(0, colon);
      std::string fx = token.substr(colon + 1);
      char *end = nullptr;
      effect = unsigned(std::strtoul(fx.c_str(), &end, 16));
      if (fx.size() != 3 || *end != '\0') Fail("not an effect: '" + token + "'");
    }
    unsigned period = 0, number = 0;
    if (!note.empty() && note != "~" && note != "/") {
      period = Period(note);
      number = (effect >> 8) == 3 ? 0 : sample;
    }
    mod.Cell(pattern, row, channel, period, number, effect >> 8, effect & 0xFF);
  }
}

void Lead(ModBuilder &mod, unsigned pattern, unsigned bar, const std::string &rows) {
  Bar(mod, pattern, bar, kLeadChannel, kLead, rows);
}

// The bass figure of a bar: R the root, O the root an octave up.
void Bass(ModBuilder &mod, unsigned pattern, unsigned bar, const std::string &root) {
  const char kFigure[] = "R..R..R.O..R.RO.";
  std::string rows;
  for (const char *c = kFigure; *c; c++)
    rows += (*c == 'R' ? root : *c == 'O' ? OctaveUp(root) : ".") + " ";
  Bar(mod, pattern, bar, kBassChannel, kBass, rows);
}

// A chord as an arpeggio over `root`, struck six times a bar. The engine
// plays note + x on ticks 1 and 4 and note + y on ticks 2, 3 and 5, and holds
// the last of them into the next row: y is the tone heard most, so it is the
// third, and the root is left to the bass.
void Chord(ModBuilder &mod, unsigned pattern, unsigned bar, const std::string &root,
           const std::string &arpeggio) {
  const char kStrikes[] = "X..X..X.X..X..X.";
  std::string rows;
  for (const char *c = kStrikes; *c; c++) rows += (*c == 'X' ? root : "") + ":0" + arpeggio + " ";
  Bar(mod, pattern, bar, kChordChannel, kChip, rows);
}

// One drum a row on channel 3: K kick, S snare, s soft snare, H hi-hat,
// h soft hi-hat, C crash, . nothing.
void Drums(ModBuilder &mod, unsigned pattern, unsigned bar, const std::string &hits) {
  if (hits.size() != kRowsPerBar) Fail("drum bar needs 16 rows: " + hits);
  for (unsigned i = 0; i < kRowsPerBar; i++) {
    const unsigned row = bar * kRowsPerBar + i;
    switch (hits[i]) {
      case '.': break;
      case 'K': mod.Cell(pattern, row, kDrumChannel, Period("C-2"), kKick); break;
      case 'S': mod.Cell(pattern, row, kDrumChannel, Period("C-3"), kSnare); break;
      case 's': mod.Cell(pattern, row, kDrumChannel, Period("C-3"), kSnare, 0xC, 0x1C); break;
      case 'H': mod.Cell(pattern, row, kDrumChannel, Period("C-3"), kHat); break;
      case 'h': mod.Cell(pattern, row, kDrumChannel, Period("C-3"), kHat, 0xC, 0x12); break;
      case 'C': mod.Cell(pattern, row, kDrumChannel, Period("C-3"), kCrash); break;
      default: Fail(std::string("unknown drum '") + hits[i] + "' in " + hits);
    }
  }
}

// The chords, as root and arpeggio, and the bass root that goes under them.
struct Harmony {
  const char *chordRoot, *arpeggio, *bassRoot;
};
const Harmony kAm{"A-1", "73", "A-1"};  // C and E over A
const Harmony kF{"F-1", "74", "F-1"};   // A and C over F
const Harmony kC{"G-1", "95", "C-1"};   // C and E over C
const Harmony kG{"G-1", "74", "G-1"};   // B and D over G
const Harmony kEm{"G-1", "94", "E-1"};  // B and E over E

void Harmonies(ModBuilder &mod, unsigned pattern, const Harmony (&bars)[4], unsigned bassFrom = 0) {
  for (unsigned bar = 0; bar < 4; bar++) {
    Chord(mod, pattern, bar, bars[bar].chordRoot, bars[bar].arpeggio);
    if (bar >= bassFrom) Bass(mod, pattern, bar, bars[bar].bassRoot);
  }
}

const char kBeat[] = "K.h.S.h.K.K.S.hh";
const char kFill[] = "K.h.S.h.K.s.sSSS";

// Bars 1-4: chords and hi-hats, then kick, then the full beat and the bass;
// the lead swells in on the last bar and slides up into the theme.
void Intro(ModBuilder &mod) {
  const unsigned p = 0;
  Harmonies(mod, p, {kAm, kF, kC, kG}, 2);
  Drums(mod, p, 0, "h.h.h.h.h.h.h.h.");
  Drums(mod, p, 1, "K.h.h.h.K.h.h.hh");
  Drums(mod, p, 2, kBeat);
  Drums(mod, p, 3, kFill);
  Lead(mod, p, 3, "B-2:C04 :A10 :A10 :A10 :A10 :A10 :A10 :A10 :A10 :A10 :A10 . D-3:303 / / /");
}

// Bars 5-8: the theme.
void Theme(ModBuilder &mod) {
  const unsigned p = 1;
  Harmonies(mod, p, {kAm, kF, kC, kG});
  Drums(mod, p, 0, "C.h.S.h.K.K.S.hh");
  Drums(mod, p, 1, kBeat);
  Drums(mod, p, 2, kBeat);
  Drums(mod, p, 3, "K.h.S.h.K.h.S.hS");
  Lead(mod, p, 0, "A-2 . C-3 . E-3 . . . ~ ~ ~ ~ D-3 . C-3 .");
  Lead(mod, p, 1, "D-3 . . . C-3 . A-2 . . . ~ ~ ~ ~ ~ ~");
  Lead(mod, p, 2, "G-2 . A-2 . C-3 . . . E-3 . . . D-3 . E-3 .");
  Lead(mod, p, 3, "G-3 . . . D-3:306 / / / ~ ~ ~ ~ B-2 . D-3 .");
}

// Bars 9-12: the answer climbs, with an arpeggio in the lead itself.
void Answer(ModBuilder &mod) {
  const unsigned p = 2;
  Harmonies(mod, p, {kF, kG, kEm, kAm});
  Drums(mod, p, 0, "C.h.S.h.K.K.S.hh");
  Drums(mod, p, 1, kBeat);
  Drums(mod, p, 2, kBeat);
  Drums(mod, p, 3, kFill);
  Lead(mod, p, 0, "C-3 . . . A-2 . C-3 . F-3 . . . ~ ~ E-3 .");
  Lead(mod, p, 1, "D-3 . . . B-2 . D-3 . G-3:047 :047 :047 :047 F-3 . E-3 .");
  Lead(mod, p, 2, "B-2 . . . E-3 . . . ~ ~ ~ ~ G-3:304 / / .");
  Lead(mod, p, 3, "A-3 . . . E-3 . C-3 . A-2 . . . ~ ~ ~ ~");
}

// Bars 13-16: the theme once more, a slide home to A and a fade to silence
// (vibrato with volume slide in the lead, volume slides under it).
void Ending(ModBuilder &mod) {
  const unsigned p = 3;
  const Harmony bars[4] = {kAm, kF, kG, kAm};
  for (unsigned bar = 0; bar < 3; bar++) {
    Chord(mod, p, bar, bars[bar].chordRoot, bars[bar].arpeggio);
    Bass(mod, p, bar, bars[bar].bassRoot);
  }
  Bar(mod, p, 3, kChordChannel, kChip,
      "A-1:073 :073 :073 :073 :073 :073 :A01 :A01 :A01 :A01 :A01 :A01 . . . .");
  Bar(mod, p, 3, kBassChannel, kBass,
      "A-1 . . . :A01 :A01 :A01 :A01 :A01 :A01 :A01 :A01 :A01 :A01 :A01 :A01");
  Drums(mod, p, 0, "C.h.S.h.K.K.S.hh");
  Drums(mod, p, 1, kBeat);
  Drums(mod, p, 2, kFill);
  Drums(mod, p, 3, "C...............");
  Lead(mod, p, 0, "A-2 . C-3 . E-3 . . . ~ ~ ~ ~ D-3 . C-3 .");
  Lead(mod, p, 1, "D-3 . . . C-3 . A-2 . . . ~ ~ ~ ~ ~ ~");
  Lead(mod, p, 2, "D-3 . . . B-2 . . . G-2 . . . A-2:302 / / /");
  Lead(mod, p, 3, "~ ~ ~ ~ :601 :601 :601 :601 :601 :601 :602 :602 :602 . . .");
}

// On failure, a partly written regular file is removed, so that a build
// never takes it for the song.
bool WriteFile(const char *path, const std::vector<uint8_t> &bytes) {
  FILE *file = std::fopen(path, "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    int error = errno;
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) std::remove(path);
    errno = error;
  }
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compose_demo OUTPUT_PATH\n");
    return 2;
  }
  ModBuilder mod;
  mod.Title("first light").Orders({0, 1, 2, 3});
  AddInstruments(mod);
  Intro(mod);
  Theme(mod);
  Answer(mod);
  Ending(mod);

  errno = 0;
  if (!WriteFile(argv[1], mod.Build())) {
    std::fprintf(stderr, "compose_demo: cannot write '%s': %s\n", argv[1],
                 errno ? std::strerror(errno) : "write failed");
    return 1;
  }
  return 0;
}
