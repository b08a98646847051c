// Measures how cleanly each render mode plays a pure tone, beside the peer
// players xmp and openmpt123 where they are installed.
//
// For each pitch, a MOD is written whose one note holds a looped sine cycle
// for 64 rows; each renderer turns it into mono 16-bit PCM at 44100 Hz. A
// window from the middle is fitted with a sine (frequency refined around
// the expected one, then amplitude and phase by least squares, the constant
// offset removed); the fitted tone is the signal and everything left -
// quantisation, interpolation error, aliasing - is noise.
//
//   quality_measure [work-directory [program]]
//
// `program` renders "ours" instead of this build's redevurur (another
// build, for a table before and after a change).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/builders/ModBuilder.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr unsigned kCyclePoints = 64;
constexpr double kWindowStart = 1.0, kWindowSeconds = 4.0;

std::vector<int8_t> SineCycle() {
  std::vector<int8_t> points(kCyclePoints);
  for (unsigned i = 0; i < kCyclePoints; i++) points[i] = int8_t(std::lround(127 * std::sin(2 * M_PI * i / kCyclePoints)));
  return points;
}

std::vector<uint8_t> ToneModule(unsigned period) {
  modbuilder::ModBuilder mod;
  mod.Title("tone").Orders({0});
  mod.Sample(1).SignedData(SineCycle()).Loop(0, kCyclePoints / 2);
  mod.Cell(0, 0, 0, period, 1);
  return mod.Build();
}

std::vector<int16_t> ReadPcm(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); i++)
    words[i] = int16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8));
  return words;
}

// Least-squares fit of a*cos + b*sin + c at `frequency`; the residual power
// and the tone's power over the window.
struct Fit {
  double signal = 0, noise = 0;
};

// cos and sin of w*i for i = 0, 1, ... by rotation, which is exact enough
// in double precision over any window here and far cheaper than the calls.
struct Rotor {
  double c = 1, s = 0, dc, ds;
  explicit Rotor(double w) : dc(std::cos(w)), ds(std::sin(w)) {}
  void Next() {
    const double c2 = c * dc - s * ds;
    s = s * dc + c * ds;
    c = c2;
  }
};

Fit FitAt(const std::vector<double> &x, double frequency) {
  const size_t n = x.size();
  const double w = 2 * M_PI * frequency / kRate;
  // Normal equations for [cos, sin, 1].
  double m[3][3] = {}, r[3] = {};
  Rotor rotor(w);
  for (size_t i = 0; i < n; i++, rotor.Next()) {
    const double basis[3] = {rotor.c, rotor.s, 1};
    for (int a = 0; a < 3; a++) {
      r[a] += basis[a] * x[i];
      for (int b = a; b < 3; b++) m[a][b] += basis[a] * basis[b];
    }
  }
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < a; b++) m[a][b] = m[b][a];
  // Gaussian elimination; the matrix is well conditioned for windows of
  // many periods.
  for (int a = 0; a < 3; a++)
    for (int b = a + 1; b < 3; b++) {
      const double f = m[b][a] / m[a][a];
      for (int k = 0; k < 3; k++) m[b][k] -= f * m[a][k];
      r[b] -= f * r[a];
    }
  double coef[3];
  for (int a = 2; a >= 0; a--) {
    double s = r[a];
    for (int k = a + 1; k < 3; k++) s -= m[a][k] * coef[k];
    coef[a] = s / m[a][a];
  }
  Fit fit;
  Rotor again(w);
  for (size_t i = 0; i < n; i++, again.Next()) {
    const double tone = coef[0] * again.c + coef[1] * again.s;
    const double rest = x[i] - tone - coef[2];
    fit.signal += tone * tone;
    fit.noise += rest * rest;
  }
  return fit;
}

// SNR in dB of the best-fitting tone within 8% of `expected` Hz (players
// round periods to their own note tables, by up to a semitone's half).
double ToneSnr(const std::vector<int16_t> &pcm, double expected) {
  const size_t start = size_t(kWindowStart * kRate), count = size_t(kWindowSeconds * kRate);
  if (pcm.size() < start + count) return NAN;
  std::vector<double> x(pcm.begin() + long(start), pcm.begin() + long(start + count));
  // A grid over a short stretch finds the peak's neighbourhood (its lobe is
  // wide there); a golden-section search over the whole window its top.
  const std::vector<double> stretch(x.begin(), x.begin() + long(kRate / 2));
  const double lo0 = expected * 0.92, hi0 = expected * 1.08, grid = (hi0 - lo0) / 400;
  double best = expected, bestSignal = -1;
  for (int k = 0; k <= 400; k++) {
    const double f = lo0 + grid * k;
    const double s = FitAt(stretch, f).signal;
    if (s > bestSignal) bestSignal = s, best = f;
  }
  double lo = best - 2 * grid, hi = best + 2 * grid;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int k = 0; k < 40; k++) {
    const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
    if (FitAt(x, a).signal > FitAt(x, b).signal)
      hi = b;
    else
      lo = a;
  }
  const Fit fit = FitAt(x, (lo + hi) / 2);
  return 10 * std::log10(fit.signal / fit.noise);
}

struct Mode {
  std::string name;
  // Renders the module at `path` into raw 16-bit mono PCM at `out`; false
  // when the renderer is not there.
  std::function<bool(const std::string &path, const std::string &out)> render;
  // The Amiga clock the renderer plays periods by.
  double clock;
  // ProTracker's own range of periods, outside which it holds the pitch at
  // the nearest end (the tracker rules of a 4-channel MOD).
  bool trackerRange = false;
};

// Runs a shell command with its messages thrown away.
bool Run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// This program, as a user runs it, with the mode's options; another build
// of it where one is named (for a table before and after a change).
std::string gBinary = QAV_BINARY;

bool RenderHere(const std::string &path, const std::string &out, const char *options) {
  return Run("'" + gBinary + "' -q " + options + " -o '" + out + "' '" + path + "'");
}

std::vector<Mode> Modes() {
  // This engine plays a period p at 14317056 / (4 p) Hz, the peers at the
  // PAL clock 7093789.2 / (2 p).
  const double here = 14317056.0 / 4, pal = 7093789.2 / 2;
  std::vector<Mode> modes;
  const struct { const char *name, *options; } ours[] = {
      {"nearest", "--interpolation nearest"}, {"nearest precise", "--interpolation nearest --precise"},
      {"linear", "--interpolation linear"},   {"linear precise", "--interpolation linear --precise"},
      {"cubic", "--interpolation cubic"},     {"cubic precise", "--interpolation cubic --precise"},
  };
  for (const auto &m : ours)
    modes.push_back({m.name, [m](const std::string &p, const std::string &o) { return RenderHere(p, o, m.options); },
                     here});
  // The tracker rules play a MOD at the PAL clock, as the peers do.
  const struct { const char *name, *options; } tracker[] = {
      {"tracker nearest", "--tracker --interpolation nearest"},
      {"tracker linear", "--tracker --interpolation linear"},
      {"tracker cubic", "--tracker --interpolation cubic"},
      {"tracker sinc", "--tracker --interpolation sinc"},
  };
  for (const auto &m : tracker)
    modes.push_back({m.name, [m](const std::string &p, const std::string &o) { return RenderHere(p, o, m.options); },
                     pal, true});
  for (const char *kind : {"nearest", "linear", "spline"})
    modes.push_back({std::string("xmp ") + kind,
                     [kind](const std::string &p, const std::string &o) {
                       return Run("xmp -q --norc --nocmd -m -f 44100 -b 16 -i " + std::string(kind) + " -d file -o '" + o +
                                  "' '" + p + "' >/dev/null");
                     },
                     pal});
  for (const char *taps : {"1", "2", "4", "8"})
    modes.push_back({std::string("openmpt123 --filter ") + taps,
                     [taps](const std::string &p, const std::string &o) {
                       return Run("openmpt123 --quiet --batch --no-float --channels 1 --samplerate 44100 --filter " +
                                  std::string(taps) + " --stdout '" + p + "' > '" + o + "'");
                     },
                     pal});
  return modes;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  if (argc > 2) gBinary = argv[2];
  const unsigned periods[] = {1712, 856, 428, 214, 107, 53, 26};
  const std::vector<Mode> modes = Modes();

  std::printf("| mode |");
  for (unsigned p : periods) std::printf(" period %u |", p);
  std::printf("\n|---|");
  for (size_t i = 0; i < std::size(periods); i++) std::printf("---|");
  std::printf("\n| step (points per output sample, this engine) |");
  for (unsigned p : periods) std::printf(" %.3f |", 14317056.0 / 4 / p / kRate);
  std::printf("\n");

  std::vector<std::string> modules;
  for (unsigned p : periods) {
    const std::string path = dir + "/tone" + std::to_string(p) + ".MOD";
    const std::vector<uint8_t> bytes = ToneModule(p);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    modules.push_back(path);
  }
  for (const Mode &mode : modes) {
    std::printf("| %s |", mode.name.c_str());
    for (size_t i = 0; i < std::size(periods); i++) {
      if (mode.trackerRange && (periods[i] < 113 || periods[i] > 856)) {
        std::printf(" held |");
        continue;
      }
      const std::string out = dir + "/render.raw";
      std::remove(out.c_str());
      if (!mode.render(modules[i], out)) {
        std::printf(" n/a |");
        continue;
      }
      std::printf(" %.1f |", ToneSnr(ReadPcm(out), mode.clock / periods[i] / kCyclePoints));
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}
