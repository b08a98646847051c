// libxmp's per-frame player data (../shared/peertests/data/*.data) and the
// comparison of a tracker family's ticks against it, shared by the peer
// tests of every family.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tracker/TrackerHarness.h"

namespace qavtest {

inline std::string PeerDir() { return std::string(QAV_CORPUS_DIR) + "/../peertests"; }

struct DataLine {
  int time, row, frame, channel;
  double period;  // Amiga units
  int volume;     // 0..64
};

// One frame's lines (libxmp writes none for a frame without a sounding voice).
struct DataFrame {
  int time = 0, row = 0, frame = 0;
  std::vector<DataLine> voices;
};

inline std::vector<DataFrame> ReadData(const std::string &path) {
  std::vector<DataFrame> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    DataLine d{};
    double period = 0;
    int note, instrument, volume;
    if (!(fields >> d.time >> d.row >> d.frame >> d.channel >> period >> note >> instrument >> volume)) continue;
    d.period = period / 4096;
    d.volume = volume / 16;
    if (frames.empty() || frames.back().time != d.time) frames.push_back({d.time, d.row, d.frame, {}});
    frames.back().voices.push_back(d);
  }
  return frames;
}

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
  size_t frames = 0, rowMismatches = 0, periodMismatches = 0, volumeMismatches = 0, missing = 0;
  std::string first;  // the first mismatch, described
};

// Matches each data frame to the tick that ends at its time (libxmp counts
// 2500 / BPM ms a tick), then compares the row, the tick and every voice.
// `amiga` gives a voice's period in libxmp's Amiga units.
inline Outcome Compare(const std::vector<qavtest::TrackerTick> &ticks, const std::vector<DataFrame> &data,
                double (*amiga)(const VoiceReport &) = [](const VoiceReport &v) { return double(v.period); }) {
  Outcome o;
  std::vector<double> ends;
  double t = 0;
  for (const qavtest::TrackerTick &tick : ticks) ends.push_back(t += 2500.0 / tick.at.tempo);
  size_t j = 0;
  const auto note = [&o](const std::string &what) {
    if (o.first.empty()) o.first = what;
  };
  for (const DataFrame &f : data) {
    o.frames++;
    while (j < ends.size() && ends[j] < f.time - 1.5) j++;
    if (j >= ends.size() || std::fabs(ends[j] - f.time) > 1.5) {
      o.missing++;
      note("no tick ends at " + std::to_string(f.time) + " ms");
      continue;
    }
    const qavtest::TrackerTick &tick = ticks[j];
    std::ostringstream where;
    where << f.time << " ms (row " << f.row << " frame " << f.frame << ", ours row " << tick.at.row << " tick "
          << tick.at.tick << ")";
    if (tick.at.row != f.row || tick.at.tick != f.frame) {
      o.rowMismatches++;
      note("row/tick at " + where.str());
    }
    for (const DataLine &d : f.voices) {
      if (d.channel >= int(tick.voices.size())) continue;
      const VoiceReport &v = tick.voices[size_t(d.channel)];
      const double period = amiga(v);
      if (std::fabs(period - d.period) > d.period * 0.006) {
        o.periodMismatches++;
        note("period of channel " + std::to_string(d.channel) + " at " + where.str() + ": ours " +
             std::to_string(period) + ", libxmp " + std::to_string(d.period));
      }
      if (std::abs(v.volume - d.volume) > 1) {
        o.volumeMismatches++;
        note("volume of channel " + std::to_string(d.channel) + " at " + where.str() + ": ours " +
             std::to_string(v.volume) + ", libxmp " + std::to_string(d.volume));
      }
    }
  }
  return o;
}

}  // namespace qavtest
