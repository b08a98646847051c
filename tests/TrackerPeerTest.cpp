// libxmp's own MOD player tests (../shared/peertests, beside the project),
// replayed under the tracker rules: each case's per-frame rows, ticks,
// periods and volumes against the tick states. libxmp is a peer, not the
// tracker: where it and ProTracker 2.3's replayer part, the cases below say
// so and why, and those cases are held to what the tracker does instead.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TrackerHarness.h"

namespace {

// Plays each module of the two case tables through the rules and holds the result to recorded
// frames. The module's bytes become a Rules object, RunTracker yields its ticks, ReadData parses
// the expected frames, and Compare pairs the two by time and counts the differences in an Outcome.
// The tests then check those counts against both flags of the case, so a case marked false fails
// once it starts to match. The peer directory is found relative to the corpus directory set at
// build time, and without its tests.tsv both tests skip.
std::string PeerDir() { return std::string(QAV_CORPUS_DIR) + "/../peertests"; }

// One voice in one frame, already scaled by ReadData to the units Compare works in. The time is in
// whole milliseconds and marks the end of the tick, and frame is the tick's number within its row.
struct DataLine {
  int time, row, frame, channel;
  double period;  // Amiga units
  int volume;     // 0..64
};

// One frame's lines (libxmp writes none for a frame without a sounding voice).
struct DataFrame {
  // Taken from the first line of the group. Compare reads the position here and not from the
  // voices.
  int time = 0, row = 0, frame = 0;
  std::vector<DataLine> voices;
};

// Groups the lines of a data file into frames, in file order. A file that cannot be opened gives
// an empty list, which the tests treat as a failure, not as a song without voices.
std::vector<DataFrame> ReadData(const std::string &path) {
  std::vector<DataFrame> frames;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    DataLine d{};
    double period = 0;
    int note, instrument, volume;
    // A line that does not begin with eight numbers is skipped, and whatever follows the eighth is
    // ignored. The note and the instrument are read only to get to the volume behind them.
    if (!(fields >> d.time >> d.row >> d.frame >> d.channel >> period >> note >> instrument >> volume)) continue;
    // The file holds periods in fixed point with 4096 to a unit: 1753088 is period 428. Dividing a
    // double keeps the fraction.
    d.period = period / 4096;
    // Integer division drops the remainder, so 1024 gives 64 but 1023 gives 63. Compare's
    // tolerance of one volume step takes this up.
    d.volume = volume / 16;
    // Only neighbouring lines with the same time share a frame, so the voices of one tick must
    // stand together in the file.
    if (frames.empty() || frames.back().time != d.time) frames.push_back({d.time, d.row, d.frame, {}});
    frames.back().voices.push_back(d);
  }
  return frames;
}

// Binary mode keeps the module's bytes unchanged on platforms that translate line ends. A file
// that cannot be opened gives an empty vector, which the callers assert against.
std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The counts have different units: a frame adds at most one to rowMismatches or to missing, while
// periods and volumes count once per voice. A missing frame has no tick to compare with, so it
// adds to no other count.
struct Outcome {
  size_t frames = 0, rowMismatches = 0, periodMismatches = 0, volumeMismatches = 0, missing = 0;
  std::string first;  // the first mismatch, described
};

// Matches each data frame to the tick that ends at its time (libxmp counts
// 2500 / BPM ms a tick), then compares the row, the tick and every voice.
Outcome Compare(const std::vector<qavtest::TrackerTick> &ticks, const std::vector<DataFrame> &data) {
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
      if (std::fabs(v.period - d.period) > d.period * 0.006) {
        o.periodMismatches++;
        note("period of channel " + std::to_string(d.channel) + " at " + where.str() + ": ours " +
             std::to_string(v.period) + ", libxmp " + std::to_string(d.period));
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

// Both flags are exact expectations, not permissions to differ. Voices can only match where rows
// do, so a case with rowsMatch false and voicesMatch true could never pass.
struct PeerCase {
  const char *module, *data;
  bool rowsMatch;    // every frame's row and tick, at libxmp's times
  bool voicesMatch;  // and every sounding voice's period and volume
  const char *reason;  // where they do not, why
};

// Only one case is a ProTracker reading: the others test other trackers'
// own rules, which libxmp picks by the file's signature and ProTracker 2.3
// does not have.
const PeerCase kCases[] = {
    {"pattern_jump_octalyser_break.mod", "pattern_jump_octalyser_break.data", true, true, ""},
    {"pattern_loop_dt_breakjump.mod", "pattern_loop_dt_breakjump_mod.data", false, false,
     "Digital Tracker's jumps out of a pattern loop (libxmp fingerprints FA0x files); ProTracker's E6x is per "
     "channel and a break leaves its loop"},
    {"pattern_loop_dt.mod", "pattern_loop_dt_mod.data", false, false,
     "Digital Tracker's loop rules and its row-0 tempo; ProTracker's tempo counts from the next tick"},
    {"pattern_loop_octalyser.mod", "pattern_loop_octalyser.data", false, false,
     "Octalyser's pattern loop (CD61 files), which libxmp emulates; ProTracker's E6x differs"},
    {"pattern_loop_octalyser_breakjump.mod", "pattern_loop_octalyser_breakjump.data", false, false,
     "Octalyser's loop with breaks and jumps, as above"},
    {"flt_am_envelope.mod", "flt_am_envelope.data", true, false,
     "StarTrekker's AM synth instruments live in a companion .NT file, which libxmp reads; ProTracker plays the "
     "MOD's own samples"},
    {"flt_am_ignore_volfx.mod", "flt_am_ignore_volfx.data", true, false, "StarTrekker AM instruments, as above"},
    {"flt_am_new_note.mod", "flt_am_new_note.data", true, false, "StarTrekker AM instruments, as above"},
    {"flt_am_override.mod", "flt_am_override.data", true, false, "StarTrekker AM instruments, as above"},
    {"flt_am_period_fall.mod", "flt_am_period_fall.data", true, false, "StarTrekker AM instruments, as above"},
};

TEST(TrackerPeerTests, ModCasesAgainstLibxmpsFrames) {
  if (!std::ifstream(PeerDir() + "/tests.tsv")) GTEST_SKIP() << "no peer tests at " << PeerDir() << ": not compared";
  for (const PeerCase &c : kCases) {
    const std::vector<uint8_t> bytes = ReadBytes(PeerDir() + "/data/" + c.module);
    ASSERT_FALSE(bytes.empty()) << c.module;
    const std::vector<DataFrame> data = ReadData(PeerDir() + "/data/" + c.data);
    ASSERT_FALSE(data.empty()) << c.data;
    std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(bytes);
    ASSERT_TRUE(rules) << c.module;
    StreamSettings stream;
    stream.channels = 2;
    const std::vector<qavtest::TrackerTick> ticks = qavtest::RunTracker(*rules, 100000, false, stream);
    // Two of these loop for ever by ProTracker's own end test (channels'
    // loops clearing each other's rows): the third reading of a row in the
    // same loop state ends them.
    EXPECT_LT(ticks.size(), 100000u) << c.module << " does not end";
    const Outcome o = Compare(ticks, data);
    const bool rowsMatched = o.rowMismatches + o.missing == 0;
    const bool voicesMatched = rowsMatched && o.periodMismatches + o.volumeMismatches == 0;
    std::printf("%-40s %4zu frames: rows %zu, periods %zu, volumes %zu, missing %zu%s%s\n", c.module, o.frames,
                o.rowMismatches, o.periodMismatches, o.volumeMismatches, o.missing, o.first.empty() ? "" : "; first: ",
                o.first.c_str());
    EXPECT_EQ(rowsMatched, c.rowsMatch) << c.module << ": " << c.reason << "; first: " << o.first;
    EXPECT_EQ(voicesMatched, c.voicesMatch) << c.module << ": " << c.reason << "; first: " << o.first;
  }
}

}  // namespace
