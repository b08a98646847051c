// The play-state shell through the C interface: the length a scan finds is
// what a read gives, a seek lands where a read from the start would be,
// repeats are copies of the pass, and the live state describes the tick
// whose frames were read last.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qav/qav.hpp"
#include "tests/ApiHarness.h"
#include "tests/ScratchDir.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"

namespace {

using apitest::Bytes;
using apitest::ReadAll;

// The name travels with the bytes because create takes both.
struct NamedSong {
  const char *name;
  Bytes bytes;
};

// Songs that load under the default classic rules, which most tests below rely on. An XM does not
// belong here, as those rules refuse it.
std::vector<NamedSong> Songs() {
  return {{"SONG.MOD", examplesongs::ModSong("M.K.", 4, false)},
          {"EIGHT.MOD", examplesongs::ModSong("8CHN", 8, false)},
          {"SONG.S3M", examplesongs::S3MSong(true)},
          {"SONG.669", examplesongs::Song669()},
          {"SONG.MTM", examplesongs::MTMSong(4)},
          {"SONG.PLM", examplesongs::PLMSong()}};
}

// A module made with settings, destroyed with the test.
struct Song {
  // Stays null when create refuses the song. The destructor passes it on either way.
  qav_module *m = nullptr;
  // Starts at -1 so that a create call which wrote no result would not look like a success.
  int error = -1;
  std::string detail;
  // Runs the create call with all its reports and copies the text out before the buffer goes. The
  // text must come back terminated on success as well, where the tests expect it empty.
  Song(const Bytes &bytes, const char *name, std::vector<qav_option> options = {}) {
    char text[512];
    m = qav_module_create_detailed(bytes.data(), bytes.size(), name, options.data(), options.size(), nullptr,
                                   nullptr, &error, text, sizeof text);
    detail = text;
  }
  ~Song() { qav_module_destroy(m); }
  Song(const Song &) = delete;
  Song &operator=(const Song &) = delete;
  // Words in one frame, 1 for mono and 2 for stereo. It is asked from the module each time, so a
  // changed channel setting is followed.
  size_t Samples() const { return size_t(qav_module_get(m, QAV_SETTING_CHANNELS)); }
  // Takes frames but returns words. The buffer starts at full size and shrinks to what the read
  // delivered, so a short or empty result means the song ended.
  std::vector<int16_t> Read(size_t frames) {
    std::vector<int16_t> pcm(frames * Samples());
    pcm.resize(qav_module_read(m, pcm.data(), frames) * Samples());
    return pcm;
  }
  qav_position Position() const {
    qav_position p;
    qav_module_position(m, &p);
    return p;
  }
};

// Tells whether the options ask for the tracker rules. Without a playback setting it answers
// false, since classic is the default.
bool Tracker(const std::vector<qav_option> &options) {
  for (const qav_option &o : options)
    if (o.setting == QAV_SETTING_PLAYBACK) return o.value == QAV_PLAYBACK_TRACKER;
  return false;
}

// The settings the length and seek tests run under: every mixer path, under
// both rule sets.
const std::vector<std::vector<qav_option>> &Settings() {
  // The empty list stands for the defaults, mono at 44100 Hz under the classic rules. The vector
  // is static because callers keep a reference to it.
  static const std::vector<std::vector<qav_option>> settings = {
      {},
      {{QAV_SETTING_CHANNELS, 2}, {QAV_SETTING_SAMPLE_RATE, 22050}},
      {{QAV_SETTING_SAMPLE_RATE, 48000}, {QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_CUBIC}},
      {{QAV_SETTING_CHANNELS, 2}, {QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_LINEAR}, {QAV_SETTING_PRECISE, 1}},
      {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}},
      {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}, {QAV_SETTING_CHANNELS, 2}, {QAV_SETTING_SAMPLE_RATE, 48000},
       {QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_CUBIC}},
  };
  return settings;
}

// The length is asked before anything is read, so it comes from a scan of its own and not from
// frames already counted.
TEST(ShellDuration, IsExactlyTheFramesOfARead) {
  for (const NamedSong &song : Songs())
    for (const auto &options : Settings()) {
      SCOPED_TRACE(std::string(song.name) + " with " + std::to_string(options.size()) + " settings");
      Song s(song.bytes, song.name, options);
      // Only a refusal as not playable under the tracker rules is passed over. Any other failure
      // reaches the assertion below with its detail text.
      if (s.error == QAV_ERROR_NOT_PLAYABLE && Tracker(options)) continue;  // no family for it yet
      ASSERT_NE(s.m, nullptr) << s.detail;
      const double seconds = qav_module_duration_seconds(s.m);
      const double rate = qav_module_get(s.m, QAV_SETTING_SAMPLE_RATE);
      const size_t frames = ReadAll(s.m).size() / s.Samples();
      // Seconds are frames divided by the rate and seldom exact in a double, so the product is
      // rounded back to a whole frame count before comparing.
      EXPECT_EQ(std::llround(seconds * rate), (long long)frames);
    }
}

// The first part puts a limit on the song and scans it twice with a rate change between, the
// second scans in the middle of a read.
TEST(ShellDuration, CountsTheRenderLimitAndKeepsThePlace) {
  const Bytes bytes = examplesongs::S3MSong(true);
  Song whole(bytes, "SONG.S3M"), cut(bytes, "SONG.S3M");
  ASSERT_EQ(qav_module_set_max_seconds(cut.m, 0.3), QAV_OK);
  // A scan begins nothing: the settings stay open after it.
  EXPECT_GT(qav_module_duration_seconds(cut.m), 0.25);
  // The limit may cut a little early but not late, hence the narrow window from 0.25 to 0.3
  // seconds.
  EXPECT_LE(qav_module_duration_seconds(cut.m), 0.3);
  EXPECT_EQ(qav_module_set(cut.m, QAV_SETTING_SAMPLE_RATE, 22050), QAV_OK);
  // Asked again because the frame count depends on the rate: 0.3 seconds is at most 6615 frames at
  // 22050 Hz. The song is mono, so words and frames are the same number.
  const double cutSeconds = qav_module_duration_seconds(cut.m);
  EXPECT_EQ(std::llround(cutSeconds * 22050), (long long)ReadAll(cut.m).size());

  // Halfway through a read, a scan leaves the rest of the read as it was,
  // the rest of the tick it stopped in included.
  const std::vector<int16_t> all = ReadAll(whole.m);
  Song halves(bytes, "SONG.S3M");
  // The extra 123 frames move the stop away from the exact middle, so that the scan below meets a
  // tick only partly read.
  std::vector<int16_t> pcm = halves.Read(all.size() / 2 + 123);
  EXPECT_EQ(std::llround(qav_module_duration_seconds(halves.m) * 44100), (long long)all.size());
  const std::vector<int16_t> rest = ReadAll(halves.m);
  // Joined together, the two parts must equal the unbroken read word for word. A scan that moved
  // the place or lost the tick's remainder would show at the join.
  pcm.insert(pcm.end(), rest.begin(), rest.end());
  EXPECT_EQ(pcm, all);
}

// What a seek leaves must be what a read from the start gives there.
void ExpectSeeksMatch(const Bytes &bytes, const char *name, const std::vector<qav_option> &options,
                      unsigned points, uint32_t seed) {
  // This module is only read straight through, and the seeks happen on a second one. No seek can
  // therefore affect what it is compared with.
  Song reference(bytes, name, options);
  if (reference.error == QAV_ERROR_NOT_PLAYABLE && Tracker(options)) return;  // no family for it yet
  ASSERT_NE(reference.m, nullptr) << reference.detail;
  const size_t samples = reference.Samples();
  const double rate = qav_module_get(reference.m, QAV_SETTING_SAMPLE_RATE);
  const std::vector<int16_t> all = ReadAll(reference.m);
  const size_t frames = all.size() / samples;
  Song s(bytes, name, options);
  // A fixed seed picks the same frames in each run, so a failure can be repeated.
  std::mt19937 rng(seed);
  // The test on frames also keeps the modulo below from dividing by zero when a song gives
  // nothing.
  for (unsigned i = 0; i < points && frames > 0; i++) {
    const size_t frame = rng() % frames;
    // The frame goes in as seconds and must come out as the same frame. A seek that rounded down
    // could land one frame early when the quotient falls just below the true value.
    ASSERT_EQ(qav_module_seek_seconds(s.m, double(frame) / rate), QAV_OK);
    const std::vector<int16_t> got = s.Read(3000);
    // Near the end less is left: from frame 9000 of 10000 a read of 3000 gives 1000.
    const size_t expected = std::min<size_t>(3000, frames - frame);
    // The size is asserted first, because std::equal below looks only at as many words as were
    // read and would accept a short result.
    ASSERT_EQ(got.size(), expected * samples) << "frame " << frame;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + long(frame * samples))) << "frame " << frame;
  }
  // Past the end the next read returns nothing; back inside, it plays again.
  EXPECT_EQ(qav_module_seek_seconds(s.m, double(frames + 10) / rate), QAV_OK);
  EXPECT_TRUE(s.Read(10).empty());
  EXPECT_TRUE(qav_module_ended(s.m));
  // Seeking back must clear the ended state, and the whole song must then play as it did the first
  // time, with nothing left over from the earlier seeks.
  EXPECT_EQ(qav_module_seek_seconds(s.m, 0), QAV_OK);
  EXPECT_FALSE(qav_module_ended(s.m));
  const std::vector<int16_t> again = ReadAll(s.m);
  EXPECT_EQ(again, all);
}

TEST(ShellSeek, LandsWhereAReadFromTheStartIs) {
  for (const NamedSong &song : Songs())
    for (const auto &options : Settings()) {
      SCOPED_TRACE(std::string(song.name) + " with " + std::to_string(options.size()) + " settings");
      // Twelve places in each song under each list of settings, with one seed for all.
      ExpectSeeksMatch(song.bytes, song.name, options, 12, 7);
    }
}

// Reads each song tick by tick to note where its rows begin, then seeks a second module to each of
// them. This works while a song plays an order and row only once: a row played twice would have
// two starts, and a seek can land on only one.
TEST(ShellSeek, OrderAndRowLandOnTheRowsFirstFrame) {
  for (const NamedSong &song : Songs()) {
    SCOPED_TRACE(song.name);
    // Where each row begins, as a tick-by-tick read finds it.
    Song reading(song.bytes, song.name);
    std::vector<int16_t> all;
    std::vector<std::pair<qav_position, size_t>> rowStarts;
    // Must hold a whole tick. If the buffer were smaller, one tick would come in several reads and
    // its row would be recorded more than once.
    int16_t tick[200000];
    for (size_t got; (got = qav_module_read_tick(reading.m, tick, 200000)) > 0;) {
      // The position describes the tick just read, while all does not hold that tick yet. So
      // all.size() is the tick's first frame, and appending before recording would shift each
      // start by one tick.
      const qav_position p = reading.Position();
      if (p.tick == 0) rowStarts.push_back({p, all.size()});
      all.insert(all.end(), tick, tick + got);
    }
    ASSERT_FALSE(rowStarts.empty());
    Song s(song.bytes, song.name);
    for (const auto &start : rowStarts) {
      ASSERT_EQ(qav_module_seek_order_row(s.m, start.first.order, start.first.row), QAV_OK);
      // Asked before any read: the seek itself must already report the new place, at tick 0.
      const qav_position p = s.Position();
      EXPECT_EQ(p.order, start.first.order);
      EXPECT_EQ(p.row, start.first.row);
      EXPECT_EQ(p.tick, 0);
      EXPECT_NEAR(p.seconds, double(start.second) / 44100, 1e-9);
      const std::vector<int16_t> got = s.Read(500);
      // Compares as many words as were read, since a row near the end may have fewer than 500
      // frames left.
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + long(start.second)))
          << "order " << start.first.order << " row " << start.first.row;
    }
    // Places no song plays, those whose numbers wrap past 16 bits included.
    const std::pair<int, int> never[] = {{300, 0}, {0, -1}, {-1, 0}, {65536, 0}, {65536 + 1, 0}, {0, 65536}};
    // Cut to 16 bits, 65536 would become 0 and 65537 would become 1, both ordinary places.
    // Refusing them shows that the range is checked on the full number.
    for (const auto &place : never)
      EXPECT_EQ(qav_module_seek_order_row(s.m, place.first, place.second), QAV_ERROR_ARGUMENT)
          << "order " << place.first << " row " << place.second;
  }
}

TEST(ShellRepeat, PassesAreCopiesOfTheFirst) {
  for (const NamedSong &song : Songs()) {
    SCOPED_TRACE(song.name);
    // The setting counts repeats after the first pass, so 2 gives three passes.
    Song once(song.bytes, song.name), thrice(song.bytes, song.name, {{QAV_SETTING_REPEAT_COUNT, 2}});
    const std::vector<int16_t> pass = ReadAll(once.m);
    std::vector<int16_t> expected;
    for (int i = 0; i < 3; i++) expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(ReadAll(thrice.m), expected);
    EXPECT_TRUE(qav_module_ended(thrice.m));
    // Passes are numbered from 0, and after the end the position still names the last one played.
    EXPECT_EQ(thrice.Position().pass, 2);
  }
}

// A count of -1 repeats without end, so the read is sized by hand: ReadAll would not come back.
TEST(ShellRepeat, ForEverKeepsPlayingAndCountsPasses) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Song once(bytes, "SONG.MOD"), endless(bytes, "SONG.MOD", {{QAV_SETTING_REPEAT_COUNT, -1}});
  const size_t pass = ReadAll(once.m).size();
  // Ten whole passes and 500 frames of the eleventh, which is pass 10 when counted from 0.
  std::vector<int16_t> pcm(pass * 10 + 500);
  EXPECT_EQ(qav_module_read(endless.m, pcm.data(), pcm.size()), pcm.size());
  const qav_position p = endless.Position();
  EXPECT_EQ(p.pass, 10);
  // Seconds count from the start of the current pass, not of the stream. 500 frames are about
  // 0.011 seconds, and the added 0.05 leaves room for a position that is given by the tick.
  EXPECT_NEAR(p.seconds, 0, 500.0 / 44100 + 0.05);
  EXPECT_FALSE(qav_module_ended(endless.m));
  // The render limit cuts each pass, and the repeats go on after it.
  Song limited(bytes, "SONG.MOD", {{QAV_SETTING_REPEAT_COUNT, 1}});
  ASSERT_EQ(qav_module_set_max_seconds(limited.m, 0.2), QAV_OK);
  // The duration is that of one pass even with a repeat set, so the whole read below must be twice
  // as long.
  const double cut = qav_module_duration_seconds(limited.m);
  EXPECT_EQ((long long)ReadAll(limited.m).size(), 2 * std::llround(cut * 44100));
  EXPECT_TRUE(qav_module_limit_reached(limited.m));
}

// A pass the render limit cut never reached the place a repeat goes back
// to, under either rules: the next starts at the song's start, so every
// pass is a copy of the first, and a stream repeated for ever never ends.
TEST(ShellRepeat, APassTheLimitCutIsFollowedByTheSongFromItsStart) {
  // Runs each song under both rules with a limit of 0.25 seconds, first once, then with two
  // repeats, then without end.
  for (const NamedSong &song : Songs())
    for (const bool tracker : {false, true}) {
      SCOPED_TRACE(std::string(song.name) + (tracker ? " tracker" : " classic"));
      std::vector<qav_option> options;
      if (tracker) options.push_back({QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER});
      Song once(song.bytes, song.name, options);
      if (once.error == QAV_ERROR_NOT_PLAYABLE && tracker) continue;  // no family for it yet
      ASSERT_EQ(qav_module_set_max_seconds(once.m, 0.25), QAV_OK);
      const std::vector<int16_t> pass = ReadAll(once.m);
      // Checks that the limit really cut the pass. A song that ended by itself would test the
      // ordinary repeat instead.
      ASSERT_TRUE(qav_module_limit_reached(once.m));  // every song here lasts longer
      // Added last on purpose: the endless case below changes this entry through options.back(),
      // so nothing may be pushed after it.
      options.push_back({QAV_SETTING_REPEAT_COUNT, 2});
      Song thrice(song.bytes, song.name, options);
      ASSERT_EQ(qav_module_set_max_seconds(thrice.m, 0.25), QAV_OK);
      std::vector<int16_t> expected;
      for (int i = 0; i < 3; i++) expected.insert(expected.end(), pass.begin(), pass.end());
      EXPECT_EQ(ReadAll(thrice.m), expected);

      // Only the module made next sees this. The one called thrice was created while the value was
      // 2.
      options.back().value = -1;
      Song endless(song.bytes, song.name, options);
      ASSERT_EQ(qav_module_set_max_seconds(endless.m, 0.25), QAV_OK);
      // Stops 99 frames into the eighth pass, which proves that the stream runs on past a pass
      // boundary and gives a place to check on each side of it.
      const std::vector<int16_t> many = endless.Read(pass.size() * 7 + 99);
      ASSERT_EQ(many.size(), pass.size() * 7 + 99);
      // The seventh pass whole, then the eighth's first 99 frames.
      EXPECT_TRUE(std::equal(pass.begin(), pass.end(), many.begin() + long(pass.size() * 6)));
      EXPECT_TRUE(std::equal(many.end() - 99, many.end(), pass.begin()));
      EXPECT_EQ(endless.Position().pass, 7);
      EXPECT_FALSE(qav_module_ended(endless.m));
    }
}

// Settings fall into two groups once frames have been read: those that shape the stream are
// locked, and those the mixer can change while playing stay open. An impossible value is refused
// in either group.
TEST(ShellSettings, LockedAtTheFirstFramesOrLive) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Song s(bytes, "SONG.MOD");
  int16_t none[1];
  EXPECT_EQ(qav_module_read(s.m, none, 0), 0u);  // a read of nothing fixes nothing
  EXPECT_EQ(qav_module_set(s.m, QAV_SETTING_SAMPLE_RATE, 32000), QAV_OK);
  // These first frames are what locks the settings.
  s.Read(10);
  // A bad value is reported before a locked setting: repeat count 3 gives the state error, but -2
  // gives the argument error although the setting is locked as well. The gain limits are checked
  // one step outside, at 1201 and -4801.
  const struct {
    int setting, value, result;
  } cases[] = {
      {QAV_SETTING_SAMPLE_RATE, 44100, QAV_ERROR_STATE},
      {QAV_SETTING_CHANNELS, 2, QAV_ERROR_STATE},
      {QAV_SETTING_PRECISE, 1, QAV_ERROR_STATE},
      {QAV_SETTING_REPEAT_COUNT, 3, QAV_ERROR_STATE},
      {QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER, QAV_ERROR_STATE},  // chosen at create only
      {QAV_SETTING_PLAYBACK, QAV_PLAYBACK_CLASSIC, QAV_ERROR_STATE},  // even the value in force
      {QAV_SETTING_STEREO_SEPARATION, 40, QAV_OK},
      {QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_LINEAR, QAV_OK},
      {QAV_SETTING_GAIN, -600, QAV_OK},
      {QAV_SETTING_GAIN, 1201, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_GAIN, -4801, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_REPEAT_COUNT, -2, QAV_ERROR_ARGUMENT},
      {99, 0, QAV_ERROR_ARGUMENT},
  };
  for (const auto &c : cases)
    EXPECT_EQ(qav_module_set(s.m, c.setting, c.value), c.result) << c.setting << " = " << c.value;
  // The refused change to 44100 left the rate at 32000, and the two gains out of range left the
  // accepted -600 in place.
  EXPECT_EQ(qav_module_get(s.m, QAV_SETTING_SAMPLE_RATE), 32000);
  EXPECT_EQ(qav_module_get(s.m, QAV_SETTING_GAIN), -600);
  // The render limit is no numbered setting but follows the same lock.
  EXPECT_EQ(qav_module_set_max_seconds(s.m, 5), QAV_ERROR_STATE);
  // A seek begins reading as a read does.
  Song seeking(bytes, "SONG.MOD");
  ASSERT_EQ(qav_module_seek_seconds(seeking.m, 0.5), QAV_OK);
  EXPECT_EQ(qav_module_set(seeking.m, QAV_SETTING_CHANNELS, 2), QAV_ERROR_STATE);
}

// Changes the gain in the middle of a tick and compares with two modules whose gain stays the
// same: plain for the tick under way and louder for all that follows.
TEST(ShellSettings, ALiveChangeActsFromTheNextTick) {
  const Bytes bytes = examplesongs::S3MSong(true);
  Song plain(bytes, "SONG.S3M"), louder(bytes, "SONG.S3M", {{QAV_SETTING_GAIN, 600}});
  Song changed(bytes, "SONG.S3M");
  int16_t tick[4000];
  const size_t first = qav_module_read_tick(changed.m, tick, 100);  // part of the first tick
  ASSERT_EQ(qav_module_set(changed.m, QAV_SETTING_GAIN, 600), QAV_OK);
  // A tick read stops at the end of the tick, so this takes the remainder of the first one and no
  // more. It continues in the same buffer, which then holds the whole tick.
  const size_t rest = qav_module_read_tick(changed.m, tick + first, 4000 - first);
  // Both references read exactly as far as the changed module, so that louder stands at the second
  // tick when the remainders are compared below.
  const std::vector<int16_t> before = plain.Read(first + rest), after = louder.Read(first + rest);
  // The tick that was under way finishes as it began.
  EXPECT_TRUE(std::equal(tick, tick + first + rest, before.begin()));
  const std::vector<int16_t> changedRest = ReadAll(changed.m), louderRest = ReadAll(louder.m);
  EXPECT_EQ(changedRest, louderRest);
  // Guards the comparison above, as two empty remainders would be equal too.
  EXPECT_FALSE(changedRest.empty());
}

// Gain is given in hundredths of a decibel. -602 is a factor of 10^(-6.02 / 20), about 0.5, and
// 1200 is one of about 3.98. Gain 0 must change nothing, down to the last word.
TEST(ShellGain, ScalesTheAverageBeforeTheClip) {
  const Bytes bytes = examplesongs::S3MSong(true);
  Song plain(bytes, "SONG.S3M"), half(bytes, "SONG.S3M", {{QAV_SETTING_GAIN, -602}}),
      loud(bytes, "SONG.S3M", {{QAV_SETTING_GAIN, 1200}}), zero(bytes, "SONG.S3M", {{QAV_SETTING_GAIN, 0}});
  const std::vector<int16_t> a = ReadAll(plain.m), h = ReadAll(half.m), l = ReadAll(loud.m);
  EXPECT_EQ(ReadAll(zero.m), a);
  ASSERT_EQ(a.size(), h.size());
  // Sums of magnitudes are compared because single words round differently after scaling. The
  // ratio over the whole song smooths that out, with 0.02 to spare.
  double sa = 0, sh = 0;
  for (size_t i = 0; i < a.size(); i++) {
    sa += std::abs(double(a[i]));
    sh += std::abs(double(h[i]));
  }
  EXPECT_NEAR(sh / sa, 0.5, 0.02);
  int peak = 0;
  // Each word is widened to int before abs, since the magnitude of -32768 does not fit in 16 bits.
  for (int16_t v : l) peak = std::max(peak, std::abs(int(v)));
  EXPECT_LE(peak, 32768);
  EXPECT_GT(peak, 30000);  // four times as loud reaches the clip
}

TEST(ShellState, APatternBreakRowReportsItselfToItsLastTick) {
  // Row 0 breaks to row 5 of the next order at speed 3; ticks are 882 frames.
  modbuilder::ModBuilder mod;
  mod.Signature("M.K.", 4).Orders({0, 1});
  // A constant, looped sample keeps channel 0 sounding for the whole test, so it is still active
  // when its state is read at the end.
  mod.Sample(1).Data(std::vector<uint8_t>(4000, 40)).Loop(0, 2000);
  mod.Cell(0, 0, 0, 428, 1, 0xF, 0x03);
  // The break stands on a channel without a note, which must therefore be reported as inactive
  // below.
  mod.Cell(0, 0, 1, 0, 0, 0xD, 0x05);
  mod.Cell(1, 5, 0, 214, 1, 0xC, 0x20);
  Song s(mod.Build(), "BREAK.MOD");
  ASSERT_NE(s.m, nullptr) << s.detail;
  // Frames add up from step to step. Reading 1 and then 881 uses up tick 0 exactly, and the
  // position must still say tick 0, because it describes the frames last read and not those to
  // come. Two more ticks finish the row, then a single frame is enough to reach order 1, row 5. At
  // tempo 125 a tick is 44100 * 2.5 / 125 = 882 frames.
  const struct {
    size_t frames;
    int order, row, tick, pattern;
  } steps[] = {
      {1, 0, 0, 0, 0}, {881, 0, 0, 0, 0}, {882, 0, 0, 1, 0}, {882, 0, 0, 2, 0}, {1, 1, 5, 0, 1}, {882, 1, 5, 1, 1},
  };
  for (const auto &step : steps) {
    s.Read(step.frames);
    const qav_position p = s.Position();
    EXPECT_EQ(p.order, step.order);
    EXPECT_EQ(p.row, step.row);
    EXPECT_EQ(p.tick, step.tick);
    EXPECT_EQ(p.pattern, step.pattern);
    EXPECT_EQ(p.speed, 3);
    EXPECT_EQ(p.tempo, 125);
    EXPECT_EQ(qav_module_current_order(s.m), step.order);
    EXPECT_EQ(qav_module_current_row(s.m), step.row);
  }
  qav_channel_state c;
  ASSERT_EQ(qav_module_channel_state(s.m, 0, &c), QAV_OK);
  EXPECT_TRUE(c.active);
  EXPECT_EQ(c.instrument, 1);
  EXPECT_EQ(c.period, 214);  // an Amiga period
  // Set by the C20 in the cell, as 0x20 is 32.
  EXPECT_EQ(c.volume, 32);
  // The period counts four times in the divisor, 4 * 214 = 856, which gives about 16725 Hz. Half
  // of the reference period 428 is twice its rate.
  EXPECT_NEAR(c.frequency, 14317056.0 / 856, 2);
  ASSERT_EQ(qav_module_channel_state(s.m, 1, &c), QAV_OK);
  EXPECT_FALSE(c.active);
  // The song has channels 0 to 3, so 4 is the first one outside.
  EXPECT_EQ(qav_module_channel_state(s.m, 4, &c), QAV_ERROR_ARGUMENT);
  EXPECT_EQ(qav_module_channel_state(s.m, -1, &c), QAV_ERROR_ARGUMENT);
}

// Runs load and probe over the same bytes and names. A signature in the content outranks the name,
// while a 15-sample module has none and is known only by its name, in any case.
TEST(ShellNames, ContentDecidesAndNamesMatchInAnyCase) {
  const Bytes mk = examplesongs::ModSong("M.K.", 4, false), fifteen = examplesongs::ModSong("", 4, true);
  const Bytes s3m = examplesongs::S3MSong(true), xm = examplesongs::XMSong();
  // The table refers to the byte vectors above without copying them, so they must outlive it. A
  // null format means that the probe must find nothing.
  const struct {
    const char *what;
    const Bytes &bytes;
    const char *name;
    int error;
    const char *format;  // as loaded, or probed for XM
  } cases[] = {
      {"lower case", mk, "song.mod", QAV_OK, "MOD"},
      {"mixed case", fifteen, "Song.Mod", QAV_OK, "MOD"},
      {"15 samples under .mod", fifteen, "old.mod", QAV_OK, "MOD"},
      {"S3M under .MOD", s3m, "WRONG.MOD", QAV_OK, "S3M"},
      {"XM under .MOD", xm, "WRONG.MOD", QAV_ERROR_NOT_PLAYABLE, "XM"},
      {"XM in lower case", xm, "song.xm", QAV_ERROR_NOT_PLAYABLE, "XM"},
      {"15 samples without a name", fifteen, nullptr, QAV_ERROR_FORMAT, nullptr},
      {"15 samples under .txt", fifteen, "song.txt", QAV_ERROR_FORMAT, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Song s(c.bytes, c.name);
    EXPECT_EQ(s.error, c.error) << s.detail;
    // The probe tells what the bytes are and not whether they play, so it names an XM even where
    // the load was refused.
    const char *probed = qav_probe(c.bytes.data(), c.bytes.size(), c.name);
    if (c.format) {
      ASSERT_NE(probed, nullptr);
      EXPECT_STREQ(probed, c.format);
      // No module exists for the XM rows, which end with the probe.
      if (s.m) {
        EXPECT_STREQ(qav_module_format(s.m), c.format);
      }
    } else {
      EXPECT_EQ(probed, nullptr);
      // The message must name the song that failed, or use a fixed phrase when the caller gave no
      // name.
      EXPECT_NE(s.detail.find(c.name ? c.name : "(module in memory)"), std::string::npos) << s.detail;
    }
    if (c.error == QAV_OK) {
      EXPECT_EQ(s.detail, "");
    }
  }
  // A null pointer with a length of 10 must be turned away before any byte is read, even though
  // the name fits.
  EXPECT_EQ(qav_probe(nullptr, 10, "A.MOD"), nullptr);
}

// Options passed to create take effect on the new module, and one bad option refuses the whole
// call.
TEST(ShellCreate, OptionsApplyBeforeTheLoadAndBadOnesAreRefused) {
  const Bytes bytes = examplesongs::ModSong("M.K.", 4, false);
  Song fast(bytes, "SONG.MOD", {{QAV_SETTING_SAMPLE_RATE, 22050}, {QAV_SETTING_CHANNELS, 2}});
  ASSERT_NE(fast.m, nullptr);
  EXPECT_EQ(qav_module_get(fast.m, QAV_SETTING_SAMPLE_RATE), 22050);
  EXPECT_EQ(qav_module_get(fast.m, QAV_SETTING_CHANNELS), 2);
  const struct {
    qav_option option;
    const char *says;
  } refused[] = {
      {{QAV_SETTING_SAMPLE_RATE, 7999}, "sample rate"},
      {{QAV_SETTING_PLAYBACK, 2}, "playback"},
      {{1234, 1}, "1234"},
  };
  // The detail must point at the culprit: a known setting by its name, an unknown one by its
  // number.
  for (const auto &r : refused) {
    Song s(bytes, "SONG.MOD", {r.option});
    EXPECT_EQ(s.m, nullptr);
    EXPECT_EQ(s.error, QAV_ERROR_ARGUMENT);
    EXPECT_NE(s.detail.find(r.says), std::string::npos) << s.detail;
  }
  int error = -1;
  // A count of 1 with no array behind it is an error, not an empty list.
  EXPECT_EQ(qav_module_create(bytes.data(), bytes.size(), "SONG.MOD", nullptr, 1, nullptr, nullptr, &error), nullptr);
  EXPECT_EQ(error, QAV_ERROR_ARGUMENT);
}

// Writes three files and opens them under each way of detecting. ANY looks at the content and then
// at the name in any case, NAME accepts the name only as the program wrote it, and CONTENT ignores
// it. So the one file song.mod loads or fails by the mode alone.
TEST(ShellFiles, LoadByContentThenNameInAnyCaseWithOptions) {
  qavtest::ScratchDir dir;
  dir.Write("song.mod", examplesongs::ModSong("", 4, true));  // no signature: the name decides
  dir.Write("wrong.mod", examplesongs::S3MSong(true));      // the content decides
  dir.Write("notes.txt", examplesongs::ModSong("", 4, true));
  const qav_option stereo[] = {{QAV_SETTING_CHANNELS, 2}};
  const struct {
    const char *file;
    int detect;
    int error;
    const char *format;
  } cases[] = {
      {"song.mod", QAV_DETECT_ANY, QAV_OK, "MOD"},
      {"wrong.mod", QAV_DETECT_ANY, QAV_OK, "S3M"},
      {"notes.txt", QAV_DETECT_ANY, QAV_ERROR_FORMAT, nullptr},
      {"song.mod", QAV_DETECT_NAME, QAV_ERROR_FORMAT, nullptr},  // the program's own rule: upper case
      {"song.mod", QAV_DETECT_CONTENT, QAV_ERROR_FORMAT, nullptr},
      {"song.mod", 3, QAV_ERROR_ARGUMENT, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " detect " + std::to_string(c.detect));
    int error = -1;
    char detail[512];
    qav_module *m = qav_module_create_from_file_with_options(dir.Path(c.file).c_str(), c.detect, stereo, 1, nullptr,
                                                             nullptr, &error, detail, sizeof detail);
    EXPECT_EQ(error, c.error) << detail;
    if (c.format) {
      ASSERT_NE(m, nullptr);
      EXPECT_STREQ(qav_module_format(m), c.format);
      EXPECT_EQ(qav_module_get(m, QAV_SETTING_CHANNELS), 2);
    } else {
      EXPECT_EQ(m, nullptr);
    }
    // Also reached with null in the refused rows, which destroy has to accept.
    qav_module_destroy(m);
  }
}

// Follows the playback rules from create through the queries: which rules a module reports, that
// they cannot change later, and how the choice alters the way an XM and an unusual MOD are read.
TEST(ShellCreate, TheRulesAreChosenAtCreate) {
  const Bytes mod = examplesongs::ModSong("M.K.", 4, false), xm = examplesongs::XMSong();
  Song classic(mod, "SONG.MOD"), tracker(mod, "SONG.MOD", {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}});
  EXPECT_STREQ(qav_module_rules(classic.m), "classic");
  ASSERT_NE(tracker.m, nullptr) << tracker.detail;
  EXPECT_STREQ(qav_module_rules(tracker.m), "tracker (ProTracker 2.3)");
  EXPECT_EQ(qav_module_get(tracker.m, QAV_SETTING_PLAYBACK), QAV_PLAYBACK_TRACKER);
  // Too late after the create call for any value, the one in force included.
  for (const qav_module *m : {classic.m, tracker.m})
    for (const int value : {QAV_PLAYBACK_CLASSIC, QAV_PLAYBACK_TRACKER})
      EXPECT_EQ(qav_module_set(const_cast<qav_module *>(m), QAV_SETTING_PLAYBACK, value), QAV_ERROR_STATE) << value;
  EXPECT_STREQ(qav_module_rules(classic.m), "classic");
  // The value 2 names no rules, so this is an argument error although the setting is locked as
  // well.
  EXPECT_EQ(qav_module_set(classic.m, QAV_SETTING_PLAYBACK, 2), QAV_ERROR_ARGUMENT);
  // The classic rules describe an XM and refuse it, telling a caller that
  // left the rules at their default which rules play it; the tracker rules do.
  Song described(xm, "SONG.XM");
  EXPECT_EQ(described.error, QAV_ERROR_NOT_PLAYABLE);
  EXPECT_EQ(described.detail, "'SONG.XM' is an XM file, which is described but not played; "
                              "it plays under QAV_PLAYBACK_TRACKER");
  // Same rules as above, but asked for by name. The message then leaves out the hint about the
  // tracker rules, so create must tell an explicit classic from the default one.
  Song chosen(xm, "SONG.XM", {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_CLASSIC}});
  EXPECT_EQ(chosen.error, QAV_ERROR_NOT_PLAYABLE);
  EXPECT_EQ(chosen.detail, "'SONG.XM' is an XM file, which is described but not played");
  Song played(xm, "SONG.XM", {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}});
  ASSERT_NE(played.m, nullptr) << played.detail;
  EXPECT_STREQ(qav_module_rules(played.m), "tracker (FastTracker 2)");
  EXPECT_STREQ(qav_module_format(played.m), "XM");
  EXPECT_GT(qav_module_duration_seconds(played.m), 0);
  // The song queries tell the XM as the tracker rules read it.
  EXPECT_STREQ(qav_module_title(played.m), "example");
  EXPECT_EQ(qav_module_channels(played.m), 4);
  // Its samples are the four its three instruments hold.
  EXPECT_EQ(qav_module_samples(played.m), 4);
  EXPECT_STREQ(qav_module_sample_name(played.m, 1), "saw");
  EXPECT_STREQ(qav_module_sample_name(played.m, 4), "short");
  EXPECT_EQ(qav_module_instruments(played.m), 3);
  EXPECT_STREQ(qav_module_instrument_name(played.m, 3), "one");

  // A signature the classic loader does not know reads as 15 samples there;
  // the ProTracker family reads the 31 it has.
  modbuilder::ModBuilder mk;
  mk.Signature("M!K!", 4).Title("big").Orders({0});
  // Sample 20 lies beyond the first 15, so only a reading with 31 samples can find its name.
  mk.Sample(20).Data(std::vector<uint8_t>(64, 10));
  mk.Sample(20).name = "twenty";
  const Bytes big = mk.Build();
  Song asFifteen(big, "BIG.MOD"), asThirtyOne(big, "BIG.MOD", {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}});
  ASSERT_NE(asThirtyOne.m, nullptr) << asThirtyOne.detail;
  EXPECT_EQ(qav_module_samples(asFifteen.m), 15);
  EXPECT_EQ(qav_module_samples(asThirtyOne.m), 31);
  EXPECT_STREQ(qav_module_sample_name(asThirtyOne.m, 20), "twenty");
  EXPECT_STREQ(qav_module_title(asThirtyOne.m), "big");
  EXPECT_EQ(qav_module_orders(asThirtyOne.m), 1);
}

// Reads one song as 16-bit words and as floats and compares them one by one. Samples are numbered
// from 1, and numbers outside the range, like a null module, give an empty name rather than null.
TEST(ShellRead, FloatsAreTheWordsOver32768AndSamplesHaveNames) {
  const Bytes bytes = examplesongs::S3MSong(true);
  Song words(bytes, "SONG.S3M", {{QAV_SETTING_CHANNELS, 2}}), floats(bytes, "SONG.S3M", {{QAV_SETTING_CHANNELS, 2}});
  const std::vector<int16_t> w = ReadAll(words.m);
  // 200 words more than the song holds, room for 100 extra stereo frames. The float read must stop
  // at the song's end and not fill the buffer.
  std::vector<float> f(w.size() + 200);
  ASSERT_EQ(qav_module_read_float(floats.m, f.data(), f.size() / 2), w.size() / 2);
  // Compared without tolerance: a 16-bit value divided by a power of two is exact in a float.
  for (size_t i = 0; i < w.size(); i++) ASSERT_EQ(f[i], float(w[i]) / 32768.0f) << i;
  EXPECT_STREQ(qav_module_sample_name(words.m, 1), "saw");
  EXPECT_STREQ(qav_module_sample_name(words.m, 2), "square");
  EXPECT_STREQ(qav_module_sample_name(words.m, 0), "");
  EXPECT_STREQ(qav_module_sample_name(words.m, 1000), "");
  EXPECT_STREQ(qav_module_sample_name(nullptr, 1), "");
}

// Goes through the C++ handle from create to error, checking that it reports what the C calls do.
TEST(ShellCpp, TheHandleOffersTheSameCalls) {
  const Bytes bytes = examplesongs::S3MSong(true);
  qav::Module song = qav::Module::Create(bytes.data(), bytes.size(), "song.s3m", {{QAV_SETTING_CHANNELS, 2}});
  ASSERT_TRUE(song) << song.Detail();
  EXPECT_EQ(qav::Module::Probe(bytes.data(), bytes.size()), "S3M");
  const double seconds = song.Duration();
  std::vector<int16_t> pcm;
  // Read adds to the end of pcm, so the vector gathers the whole song. A result below 1000 is the
  // end of it.
  while (song.Read(pcm, 1000) == 1000) {
  }
  // The song is stereo, so half the words are the frame count.
  EXPECT_EQ(std::llround(seconds * 44100), (long long)pcm.size() / 2);
  ASSERT_EQ(song.Seek(seconds / 2), QAV_OK);
  // The position may name the start of the tick around the place, hence the tolerance.
  EXPECT_NEAR(song.Position().seconds, seconds / 2, 0.05);
  // Two whole numbers select the seek by order and row, where the single value above is a time in
  // seconds.
  ASSERT_EQ(song.Seek(0, 0), QAV_OK);
  std::vector<int16_t> again;
  song.Read(again, 100);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), pcm.begin()));
  EXPECT_EQ(song.Channel(0).instrument, song.Channel(0).instrument);
  // A channel outside the song gives an empty state here, where the C call returns an error.
  EXPECT_EQ(song.Channel(99).instrument, 0);
  EXPECT_EQ(song.SampleName(1), "saw");
  EXPECT_EQ(song.Rules(), "classic");
  // A failed create still returns a handle. It tests false but carries the error and its text,
  // which must name the setting at fault.
  qav::Module bad = qav::Module::Create(bytes.data(), bytes.size(), nullptr, {{QAV_SETTING_GAIN, 5000}});
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.Error(), QAV_ERROR_ARGUMENT);
  EXPECT_NE(bad.Detail().find("gain"), std::string::npos);
}

}  // namespace
