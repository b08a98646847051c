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

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "tests/tracker/PeerFrames.h"
#include "tests/tracker/TrackerHarness.h"

namespace {

using qavtest::Compare;
using qavtest::DataFrame;
using qavtest::Outcome;
using qavtest::PeerDir;
using qavtest::ReadBytes;
using qavtest::ReadData;

// Drives both tests below from tables: a row names a module and the frame data recorded for it,
// and states how far the two are expected to agree. A test loads the module into rules, steps them
// without mixing, lets Compare pair the ticks with the data's frames by time, and reduces the
// mismatch counts to two booleans that must equal the row's. An expected disagreement is therefore
// checked as strictly as an expected match. The MOD and XM tests differ in how they read the
// module and how they convert periods to the data's units.
struct PeerCase {
  // Both are file names under PeerDir()/data/. The data's name is spelled out because it can't be
  // derived from the module's: pattern_loop_dt.mod goes with pattern_loop_dt_mod.data, but
  // flt_am_envelope.mod with flt_am_envelope.data.
  const char *module, *data;
  bool rowsMatch;    // every frame's row and tick, at libxmp's times
  // True is only reachable together with rowsMatch, since the tests count voices as matched only
  // when the rows are; a row saying false, true would fail whatever was played.
  bool voicesMatch;  // and every sounding voice's period and volume
  // Shown in the failure message beside the first mismatch; empty where both flags are true.
  const char *reason;  // where they do not, why
};

double QuarterAmiga(const VoiceReport &v) { return v.period / 4.0; }

// Only one case is a plain tracker reading: the others test other trackers'
// own rules, which libxmp picks by the file's signature and neither
// ProTracker 2.3 nor FastTracker 2 has. The six-channel files play by
// FastTracker 2's rules, the four-channel ones by ProTracker's.
const PeerCase kCases[] = {
    {"pattern_jump_octalyser_break.mod", "pattern_jump_octalyser_break.data", true, true, ""},
    {"pattern_loop_dt_breakjump.mod", "pattern_loop_dt_breakjump_mod.data", false, false,
     "Digital Tracker's jumps out of a pattern loop (libxmp fingerprints FA0x files); ProTracker's E6x is per "
     "channel and a break leaves its loop"},
    {"pattern_loop_dt.mod", "pattern_loop_dt_mod.data", false, false,
     "Digital Tracker's loop rules and its row-0 tempo; in FastTracker 2 two loops on one channel share its "
     "counter and start each other again for ever"},
    {"pattern_loop_octalyser.mod", "pattern_loop_octalyser.data", false, false,
     "Octalyser's pattern loop (CD61 files), which libxmp emulates; FastTracker 2's E6x, as above"},
    {"pattern_loop_octalyser_breakjump.mod", "pattern_loop_octalyser_breakjump.data", false, false,
     "Octalyser's loop with breaks and jumps; FastTracker 2 starts the next order at the loop's row (as in "
     "pattern_loop_mpt_breakjump.xm)"},
    {"flt_am_envelope.mod", "flt_am_envelope.data", true, false,
     "StarTrekker's AM synth instruments live in a companion .NT file, which libxmp reads; ProTracker plays the "
     "MOD's own samples"},
    {"flt_am_ignore_volfx.mod", "flt_am_ignore_volfx.data", true, false, "StarTrekker AM instruments, as above"},
    {"flt_am_new_note.mod", "flt_am_new_note.data", true, false, "StarTrekker AM instruments, as above"},
    {"flt_am_override.mod", "flt_am_override.data", true, false, "StarTrekker AM instruments, as above"},
    {"flt_am_period_fall.mod", "flt_am_period_fall.data", true, false, "StarTrekker AM instruments, as above"},
};

// libxmp's XM cases, played by FastTracker 2's rules. Where libxmp reads
// FastTracker 2 otherwise than its replayer does, the case says how.
const PeerCase kXMCases[] = {
    {"finefx_ft2.xm", "finefx_ft2.data", true, true, ""},
    {"pattern_jump_ft2_break.xm", "pattern_jump_ft2_break.data", true, true, ""},
    {"pattern_jump_mpt_break.xm", "pattern_jump_mpt_break_xm.data", false, false,
     "OpenMPT's reading, where Bxx and Dxx on one row work in either order; in FastTracker 2 a Bxx to the right of a Dxx sets the break row back to 0"},
    {"pattern_jump_skale_break.xm", "pattern_jump_skale_break.data", false, false,
     "Skale Tracker's reading of Bxx with Dxx, as above; FastTracker 2's Bxx right of Dxx starts the next order at row 0"},
    {"pattern_loop_mpt_breakjump.xm", "pattern_loop_mpt_breakjump_xm.data", false, false,
     "a jump and a loop on one row: FastTracker 2's replayer takes the loop's row as the break row, so the next order starts there; libxmp starts it at row 0"},
    {"pattern_loop_mpt.xm", "pattern_loop_mpt_xm.data", false, false,
     "OpenMPT's reading of two channels' loops ending on one row (row 3's E61 beside E62: four passes here in the data, six in "
     "FastTracker 2's replayer, whose per-channel counters both must run out together); libxmp 4.5 plays the six, then lets "
     "an E60 alone choose the row the next pattern starts at, where the replayer starts it at 0 as libopenmpt does"},
    {"reverse_xm.xm", "reverse_xm.data", true, true, ""},
    {"ft2_delay_defaults.xm", "ft2_delay_defaults.data", true, true, ""},
    {"ft2_delay_envelope_off.xm", "ft2_delay_envelope_off.data", true, true, ""},
    {"ft2_delay_envelope_on.xm", "ft2_delay_envelope_on.data", true, true, ""},
    {"ft2_delay_envelope_sustain.xm", "ft2_delay_envelope_sustain.data", true, true, ""},
    {"ft2_delay_note_memory.xm", "ft2_delay_note_memory.data", true, true, ""},
    {"ft2_delay_volume_column.xm", "ft2_delay_volume_column.data", true, true, ""},
    {"ft2_double_toneporta.xm", "ft2_double_toneporta.data", true, true, ""},
    {"ft2_envelope_invalid_ins.xm", "ft2_envelope_invalid_ins.data", true, true, ""},
    {"ft2_envelope_reset.xm", "ft2_envelope_reset.data", true, true, ""},
    {"ft2_instrument_fade_update.xm", "ft2_instrument_fade_update.data", true, true, ""},
    {"ft2_instrument_memory_default.xm", "ft2_instrument_memory_default.data", true, true, ""},
    {"ft2_invalid_ins_defaults.xm", "ft2_invalid_ins_defaults.data", true, true, ""},
    {"ft2_invalid_porta_target.xm", "ft2_invalid_porta_target.data", true, true, ""},
    {"ft2_k00_defaults.xm", "ft2_k00_defaults.data", true, true, ""},
    {"ft2_k00_is_note_off.xm", "ft2_k00_is_note_off.data", true, true, ""},
    {"ft2_kxx.xm", "ft2_kxx.data", true, false,
     "Kxx on an instrument whose sustain is point 0 of a two-point envelope: the replayer interpolates from point 0 on the key-off tick (volume 56 after one fade step), libxmp jumps to the next point's 0"},
    {"ft2_no_note_ins_envelope.xm", "ft2_no_note_ins_envelope.data", true, true, ""},
    {"ft2_note_invalid_subins.xm", "ft2_note_invalid_subins.data", true, true, ""},
    {"ft2_note_no_fadeout_reset.xm", "ft2_note_no_fadeout_reset.data", true, true, ""},
    {"ft2_note_off_after_invalid_ins.xm", "ft2_note_off_after_invalid_ins.data", true, true, ""},
    {"ft2_note_off_fade.xm", "ft2_note_off_fade.data", true, true, ""},
    {"ft2_note_off_sustain.xm", "ft2_note_off_sustain.data", true, true, ""},
    {"ft2_note_range.xm", "ft2_note_range.data", true, true, ""},
    {"ft2_note_range_instrument_fade.xm", "ft2_note_range_instrument_fade.data", true, true, ""},
    {"ft2_offset_memory.xm", "ft2_offset_memory.data", true, true, ""},
    {"read_event_ft2.xm", "read_event_ft2.data", true, true, ""},
    {"ft2_tremor_delay.xm", "ft2_tremor_delay.data", true, true, ""},
    {"ft2_tremor_reset.xm", "ft2_tremor_reset.data", true, true, ""},
    {"ft2_volume_fadeout.xm", "ft2_volume_fadeout.data", true, false,
     "two ticks of an envelope rising from 0 after a key-off: the replayer keeps the envelope's fraction (2.9 x 7/8 = 2.5, "
     "3/64 here), libxmp drops it (2 x 7/8 = 1.75/64)"},
    {"mpt_xm_double_toneporta.xm", "mpt_xm_double_toneporta.data", true, false,
     "Modplug Tracker's tone portamento memory (the case's subject), not FastTracker 2's"},
    {"mt2_xm_double_toneporta.xm", "mt2_xm_double_toneporta.data", true, false,
     "MadTracker 2's tone portamento memory, as above"},
    {"rstst_double_toneporta.xm", "rstst_double_toneporta.data", true, false,
     "rst SoundTracker's tone portamento memory, as above"},
    {"lxx_after_loop.xm", "lxx_after_loop.data", true, false,
     "Lxx onto the loop's end point: the replayer's envelope step loops back at once (64 on the row's first tick), libxmp's skips the loop; this case says FastTracker 2 skips it, which the replayer's order (Lxx, then the envelope's tick) does not show"},
    {"xm_no_cxx_dxx_memory.xm", "xm_no_cxx_dxx_memory.data", true, true, ""},
    {"xm_portamento_envelope_reset.xm", "xm_portamento_envelope_reset.data", true, true, ""},
    {"xm_portamento_target.xm", "xm_portamento_target.data", true, true, ""},
};

// The XM counterpart of qavtest::TrackerRulesFor, which reads its bytes as a MOD. The result can
// be null, so the caller asserts on it before stepping.
std::unique_ptr<Rules> XMRulesFor(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadXMSource(reader, song);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  // The song must not be read after this call, as std::move lets MakeTrackerRules take its
  // contents.
  return MakeTrackerRules(std::move(song), quiet);
}

// libxmp writes XM periods in Amiga units: a linear period P as
// 428 x 2^((P - 4608) / 768), an Amiga one at a quarter of FastTracker's.
double LinearToAmiga(const VoiceReport &v) { return v.period ? 428.0 * std::exp2((v.period - 4608.0) / 768.0) : 0; }
// Runs the MOD table. One pass over a case loads, plays, compares, prints and then checks, with no
// state carried to the next.
TEST(TrackerPeerTests, ModCasesAgainstLibxmpsFrames) {
  // The index file is only opened to see whether the peer data is there; its contents are not
  // read, and the cases come from the table above. Without it the test is skipped, but once it
  // exists a missing module or data file is a failure.
  if (!std::ifstream(PeerDir() + "/tests.tsv")) GTEST_SKIP() << "no peer tests at " << PeerDir() << ": not compared";
  for (const PeerCase &c : kCases) {
    const std::vector<uint8_t> bytes = ReadBytes(PeerDir() + "/data/" + c.module);
    // ReadBytes returns an empty vector for a file it can't open, so this catches a missing
    // module. An ASSERT leaves the whole test, so the cases after it are not run.
    ASSERT_FALSE(bytes.empty()) << c.module;
    const std::vector<DataFrame> data = ReadData(PeerDir() + "/data/" + c.data);
    // ReadData drops lines that don't parse, so a missing or malformed file ends up empty here.
    // Compare would find no mismatch in zero frames, and a case expecting a match would then pass
    // without having compared anything.
    ASSERT_FALSE(data.empty()) << c.data;
    std::unique_ptr<Rules> rules = qavtest::TrackerRulesFor(bytes);
    ASSERT_TRUE(rules) << c.module;
    StreamSettings stream;
    stream.channels = 2;
    // Steps with mixing off, since the comparison needs only positions, tempos and voice reports.
    // The run stops when Step returns 0 or at 100000 ticks, so a song that never ends still
    // returns, and reaching the cap is what the next check detects.
    const std::vector<qavtest::TrackerTick> ticks = qavtest::RunTracker(*rules, 100000, false, stream);
    // Two of these loop for ever by the trackers' own end tests (channels'
    // loops clearing each other's rows): the third reading of a row in the
    // same loop state ends them.
    EXPECT_LT(ticks.size(), 100000u) << c.module << " does not end";
    // The wider files play by FastTracker 2's rules, in its Amiga units.
    const bool fastTracker = rules->Name() == "tracker (FastTracker 2)";
    // The two-argument call takes periods as they are, which suits ProTracker's units. With the
    // wrong choice a FastTracker 2 period of 1712 would be held against 428, far beyond Compare's
    // tolerance of 0.6 percent.
    const Outcome o = fastTracker ? Compare(ticks, data, QuarterAmiga) : Compare(ticks, data);
    // A frame with no tick ending within 1.5 ms counts against the rows as well. At tempo 125
    // ticks end at 20, 40 and 60 ms: a frame at 41 ms pairs with the second, one at 43 ms is
    // missing. Ticks after the data's last frame are not counted.
    const bool rowsMatched = o.rowMismatches + o.missing == 0;
    // Voices are judged only when the rows agree, because missing frames have no voices compared
    // and zero mismatches there would prove nothing. Volumes may differ by one step: a stored 1024
    // reads as 64, so 63 passes and 62 does not.
    const bool voicesMatched = rowsMatched && o.periodMismatches + o.volumeMismatches == 0;
    // Printed for passing cases too, so the size of an expected disagreement stays visible and a
    // change in it can be noticed even while the booleans below hold.
    std::printf("%-40s %4zu frames: rows %zu, periods %zu, volumes %zu, missing %zu%s%s\n", c.module, o.frames,
                o.rowMismatches, o.periodMismatches, o.volumeMismatches, o.missing, o.first.empty() ? "" : "; first: ",
                o.first.c_str());
    // Equality works both ways: a case listed as differing also fails once it starts to match, and
    // its table row and reason then need updating. EXPECT rather than ASSERT lets the remaining
    // cases run.
    EXPECT_EQ(rowsMatched, c.rowsMatch) << c.module << ": " << c.reason << "; first: " << o.first;
    EXPECT_EQ(voicesMatched, c.voicesMatch) << c.module << ": " << c.reason << "; first: " << o.first;
  }
}

// Follows the same steps as the MOD test, but reads the modules as XM and picks the period
// conversion from the file's own header instead of from the rules' name.
TEST(TrackerPeerTests, XMCasesAgainstLibxmpsFrames) {
  if (!std::ifstream(PeerDir() + "/tests.tsv")) GTEST_SKIP() << "no peer tests at " << PeerDir() << ": not compared";
  for (const PeerCase &c : kXMCases) {
    const std::vector<uint8_t> bytes = ReadBytes(PeerDir() + "/data/" + c.module);
    ASSERT_FALSE(bytes.empty()) << c.module;
    const std::vector<DataFrame> data = ReadData(PeerDir() + "/data/" + c.data);
    // Guards against an empty comparison passing, as in the MOD test.
    ASSERT_FALSE(data.empty()) << c.data;
    std::unique_ptr<Rules> rules = XMRulesFor(bytes);
    ASSERT_TRUE(rules) << c.module;
    // Bit 0 of header byte 74 selects the linear frequency table, the field XMBuilder writes as 1.
    // The size test comes first so that a file of 74 bytes or fewer is never indexed there; it
    // counts as not linear.
    const bool linear = bytes.size() > 74 && (bytes[74] & 1);
    StreamSettings stream;
    stream.channels = 2;
    const std::vector<qavtest::TrackerTick> ticks = qavtest::RunTracker(*rules, 100000, false, stream);
    // The two period scales need different conversions: a linear 4608 is 428 and 3840, one octave
    // of 768 lower in value, is 214, while an Amiga 1712 is 428. The data holds its periods times
    // 4096, so 1753088 there is read as 428 too.
    const Outcome o = Compare(ticks, data, linear ? LinearToAmiga : QuarterAmiga);
    const bool rowsMatched = o.rowMismatches + o.missing == 0;
    // As with the MODs, a row or timing mismatch rules out a voice match, so the XM cases with
    // rowsMatch false have voicesMatch false as well.
    const bool voicesMatched = rowsMatched && o.periodMismatches + o.volumeMismatches == 0;
    std::printf("%-40s %4zu frames: rows %zu, periods %zu, volumes %zu, missing %zu%s%s\n", c.module, o.frames,
                o.rowMismatches, o.periodMismatches, o.volumeMismatches, o.missing, o.first.empty() ? "" : "; first: ",
                o.first.c_str());
    EXPECT_EQ(rowsMatched, c.rowsMatch) << c.module << ": " << c.reason << "; first: " << o.first;
    // The first mismatch in the message may concern a row, a period or a volume, whichever Compare
    // met first, so it need not be of the kind this check is about.
    EXPECT_EQ(voicesMatched, c.voicesMatch) << c.module << ": " << c.reason << "; first: " << o.first;
  }
}

}  // namespace
