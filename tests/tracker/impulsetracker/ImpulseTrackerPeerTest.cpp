// libxmp's own IT player tests (../shared/peertests), replayed by the
// Impulse Tracker family: each case's per-frame rows, ticks, periods and
// volumes against the tick states. libxmp is a peer: where it and IT 2.14's
// replayer part, or where this family does not yet play what a case tests,
// the table below says so, and the case is held to that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/tracker/PeerFrames.h"

namespace {

using qavtest::PeerDir;

// The cases whose frames do not all match, and why.
struct Departure {
  bool rowsMatch;
  const char *reason;
};
constexpr const char *kLoopReading =
    "libxmp plays these loops by the rules of the IT version named in Cwt/v; IT 2.14's SBx moves a channel's loop start to the row after a finished loop (it_m_eff.c, SBx), so when two channels loop on one row the first channel's next SBx jumps past its old start and the passes come out fewer";
const std::map<std::string, Departure> kDepartures = {
    {"pattern_loop_it100.it", {false, kLoopReading}},
    {"pattern_loop_it104.it", {false, kLoopReading}},
    {"pattern_loop_mpt.it", {false, kLoopReading}},
    {"pattern_loop_it100_breakjump.it", {false, kLoopReading}},
    {"pattern_loop_mpt_breakjump.it", {false, kLoopReading}},
    {"reverse_it.it", {true, "OpenMPT's play-backwards S9F (the case's subject), which IT 2.14 does not have"}},
    {"it_double_toneporta.it", {true, "not yet built: Gx in the volume column beside Gxx advances the portamento twice"}},
    {"mpt_it_double_toneporta.it", {true, "Modplug Tracker's tone portamento memory (the case's subject), as above"}},
    {"duplicate_check_transpose.it", {true, "not yet matched: duplicate check actions"}},
    {"it_fade_env_reset.it", {true, "not yet matched: a new instrument's note during fade-out"}},
    {"it_fade_env_reset_carry.it", {true, "not yet matched: as above, with carry"}},
    {"note_after_cut.it", {true, "not yet matched: the pitch of a note after a cut with a slide"}},
    {"it_note_delay_nna.it", {true, "not yet matched: a delayed note's new note action"}},
    {"portamento_after_keyoff.it", {true, "not yet matched: the fade-out of a key-off note under portamento"}},
    {"portamento_after_keyoff_cg.it", {true, "not yet matched: as above, compatible Gxx"}},
    {"portamento_nna_sample.it", {true, "not yet matched: portamento to a new sample cancels the new note action"}},
    {"portamento_sustain.it", {true, "not yet matched: portamento keeps the sustain loop and envelope"}},
    {"storlek_17.it", {true, "not yet matched: note delay inside a row delay"}},
    {"storlek_25.it", {true, "not yet matched: portamento with a pitch slide in the volume column"}},
};

std::unique_ptr<Rules> ITRulesFor(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadITSource(reader, song);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(std::move(song), quiet);
}

// libxmp's periods are in Amiga units, IT's C-5 speed included.
double HzToAmiga(const VoiceReport &v) { return v.frequency > 0 ? 8363.0 * 428.0 / v.frequency : 0; }

TEST(ImpulseTrackerPeerTests, ITCasesAgainstLibxmpsFrames) {
  std::ifstream list(PeerDir() + "/tests.tsv");
  if (!list) GTEST_SKIP() << "no peer tests at " << PeerDir() << ": not compared";
  std::string line;
  int cases = 0;
  while (std::getline(list, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 6 || f[1] != "IT") continue;
    cases++;
    const std::string module = f[4].substr(f[4].find('/') + 1);
    const std::vector<uint8_t> bytes = qavtest::ReadBytes(PeerDir() + "/" + f[4]);
    ASSERT_FALSE(bytes.empty()) << module;
    std::unique_ptr<Rules> rules = ITRulesFor(bytes);
    ASSERT_TRUE(rules) << module;
    StreamSettings stream;
    stream.channels = 2;
    std::vector<qavtest::TrackerTick> ticks = qavtest::RunTracker(*rules, 100000, false, stream);
    EXPECT_LT(ticks.size(), 100000u) << module << " does not end";
    // libxmp counts an IT row delay's repeats from tick 0 again.
    for (qavtest::TrackerTick &t : ticks) t.at.tick %= std::max(t.at.speed, 1);
    // A voice faded or enveloped to nothing ends in IT; libxmp keeps it
    // at volume 0. Silent either way, it is not compared.
    std::vector<qavtest::DataFrame> data = qavtest::ReadData(PeerDir() + "/" + f[5]);
    for (qavtest::DataFrame &frame : data)
      frame.voices.erase(std::remove_if(frame.voices.begin(), frame.voices.end(),
                                        [](const qavtest::DataLine &d) { return d.volume == 0; }),
                         frame.voices.end());
    const qavtest::Outcome o = qavtest::Compare(ticks, data, HzToAmiga);
    const bool rowsMatched = o.rowMismatches + o.missing == 0;
    const bool voicesMatched = rowsMatched && o.periodMismatches + o.volumeMismatches == 0;
    std::printf("%-36s %4zu frames: rows %zu, periods %zu, volumes %zu, missing %zu%s%s\n", module.c_str(), o.frames,
                o.rowMismatches, o.periodMismatches, o.volumeMismatches, o.missing, o.first.empty() ? "" : "; first: ",
                o.first.c_str());
    const auto departure = kDepartures.find(module);
    if (departure == kDepartures.end()) {
      EXPECT_TRUE(voicesMatched) << module << "; first: " << o.first;
    } else {
      EXPECT_EQ(rowsMatched, departure->second.rowsMatch) << module << ": " << departure->second.reason;
      EXPECT_FALSE(voicesMatched) << module << " now matches: take it off the departures";
    }
  }
  EXPECT_EQ(cases, 60);
}

}  // namespace
