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
    {"it_double_toneporta.it",
     {true, "libxmp slides by the Gxx value; in IT 2.14 the volume column's G, initialised after Gxx on the first "
            "tick, rewrites the shared memory and both slides then step by it (InitCommandG -> InitCommandG11 -> "
            "InitVolumeEffect -> InitCommandG11, it_m_eff.c)"}},
    {"mpt_it_double_toneporta.it", {true, "Modplug Tracker's tone portamento memory (the case's subject), as above"}},
    {"it_fade_env_reset.it",
     {true, "a volume envelope that ends above 0 starts the fade-out on the tick it ends (UpdateInstruments: the "
            "last node sets SF_FADEOUT and the fade is applied in the same pass, it_music.c); libxmp fades from "
            "the tick after"}},
    {"it_fade_env_reset_carry.it", {true, "as it_fade_env_reset.it"}},
    {"note_after_cut.it",
     {true, "Hxy runs its first step on the row's first tick in IT 2.14 (InitCommandH -> InitVibrato -> CommandH, "
            "it_m_eff.c); libxmp starts vibrato on the tick after"}},
    {"portamento_nna_sample.it",
     {true, "a volume-column G with an instrument whose keyboard gives another sample: IT 2.14 switches the sample "
            "under the voice at position 0 and slides on from the old pitch (InitCommandG11 -> Gxx_ChangeSample, "
            "it_m_eff.c); libxmp starts the new sample at the new note's pitch"}},
    {"portamento_sustain.it",
     {true, "an instrument number beside the volume column's G on a sounding sample-mode channel switches to that "
            "sample and takes its default volume (InitNoCommand -> InitVolumeEffect -> InitCommandG11 -> "
            "Gxx_ChangeSample, it_m_eff.c); libxmp keeps the playing volume"}},
};

// The host channels a song's patterns use: libxmp's channels from there on
// are the voices new note actions left behind, which these rules report
// with no channel (only each host channel's own voice).
unsigned UsedChannels(const SourceSong &song) {
  unsigned used = 0;
  for (const it::Pattern &p : song.it->patterns)
    for (const it::Event &e : p.events) used = std::max(used, e.channel + 1u);
  return used;
}

std::unique_ptr<Rules> ITRulesFor(const std::vector<uint8_t> &bytes, unsigned &used) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadITSource(reader, song);
  used = song.it ? UsedChannels(song) : 0;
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
    unsigned used = 0;
    std::unique_ptr<Rules> rules = ITRulesFor(bytes, used);
    ASSERT_TRUE(rules) << module;
    StreamSettings stream;
    stream.channels = 2;
    std::vector<qavtest::TrackerTick> ticks = qavtest::RunTracker(*rules, 100000, false, stream);
    EXPECT_LT(ticks.size(), 100000u) << module << " does not end";
    // libxmp counts an IT row delay's repeats from tick 0 again.
    for (qavtest::TrackerTick &t : ticks) t.at.tick %= std::max(t.at.speed, 1);
    // A voice faded or enveloped to nothing ends in IT; libxmp keeps it
    // at volume 0. Silent either way, it is not compared; nor are the
    // background voices.
    std::vector<qavtest::DataFrame> data = qavtest::ReadData(PeerDir() + "/" + f[5]);
    for (qavtest::DataFrame &frame : data)
      frame.voices.erase(std::remove_if(frame.voices.begin(), frame.voices.end(),
                                        [used](const qavtest::DataLine &d) {
                                          return d.volume == 0 || d.channel >= int(used);
                                        }),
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
