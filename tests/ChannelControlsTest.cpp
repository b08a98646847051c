// The listener's controls under the tracker rules: each channel's VU
// against the channel's own render (every other channel muted), mutes live
// from the next tick and kept across a seek, the tempo factor's length and
// the pitch factor's frequencies, and what the classic rules refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ModBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tick = std::vector<int16_t>;

// Plays songs under the tracker rules one tick at a time and checks mutes, meters and the tempo
// and pitch factors, mostly against another render of the same bytes. Song owns one module from
// constructor to destructor; ReadTick takes the next tick and Ticks collects them, an empty tick
// meaning the end. Controls act between ticks, so a test changes one, reads on, and compares by
// tick number with a reference. Song forces the tracker rules, so the one test of the classic
// rules creates its module directly.
struct Song {
  qav_module *m = nullptr;
  int error = -1;
  Song(const Bytes &bytes, const char *name, std::vector<qav_option> options = {}) {
    // The list is a copy, so the tracker option is not added to the caller's vector, which the
    // meter test passes to several songs.
    options.push_back({QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER});
    m = qav_module_create(bytes.data(), bytes.size(), name, options.data(), options.size(), nullptr, nullptr,
                          &error);
  }
  ~Song() { qav_module_destroy(m); }
  // A copy would hold the same handle, and both destructors would destroy it.
  Song(const Song &) = delete;
  Song &operator=(const Song &) = delete;

  // The next tick's frames; empty at the end.
  Tick ReadTick() {
    Tick t(48000 * 2);
    // The call counts in frames and the vector in samples: it asks for 48,000 frames, and a tick
    // of 882 frames becomes 882 samples in mono or 1,764 in stereo.
    t.resize(qav_module_read_tick(m, t.data(), t.size() / 2) * size_t(qav_module_get(m, QAV_SETTING_CHANNELS)));
    return t;
  }
  std::vector<Tick> Ticks(size_t most = 100000) {
    std::vector<Tick> ticks;
    // When the limit stops the loop, one further tick has already been read and is dropped, so the
    // module then stands a tick beyond the last one returned.
    for (Tick t = ReadTick(); !t.empty() && ticks.size() < most; t = ReadTick()) ticks.push_back(t);
    return ticks;
  }
};

int Peak(const Tick &t) {
  int peak = 0;
  // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
  for (int16_t w : t) peak = std::max(peak, std::abs(int(w)));
  return peak;
}

// Four channels, each its own sample at its own volume, so that no two
// channels' meters agree by chance; loops keep them sounding.
Bytes FourVoices() {
  modbuilder::ModBuilder mod;
  mod.Signature("M.K.", 4).Orders({0});
  const unsigned volumes[4] = {64, 40, 20, 52};
  for (unsigned c = 0; c < 4; c++) {
    std::vector<int8_t> points(64);
    // The points stay within -100..99, so they fit a signed byte. The factor c + 1 makes the
    // waveforms differ: the second point is -93 for channel 0 and -86 for channel 1.
    for (size_t i = 0; i < points.size(); i++) points[i] = int8_t((i * (c + 1) * 7) % 200 - 100);
    mod.Sample(c + 1).SignedData(points).Loop(0, 32);
    mod.Sample(c + 1).volume = uint8_t(volumes[c]);
    // The periods run 428, 388, 348 and 308, so the channels differ in pitch as well as in
    // waveform and volume.
    mod.Cell(0, 0, c, 428 - 40 * c, c + 1, 0xC, volumes[c]);
  }
  mod.Cell(0, 8, 1, 0, 0, 0xA, 0x04);  // channel 1 fades from row 8
  mod.Cell(0, 16, 3, 0, 0, 0xC, 0x00);  // channel 3 falls silent at row 16
  return mod.Build();
}

TEST(ChannelVu, EachChannelsMeterIsThePeakOfItsOwnRender) {
  const Bytes bytes = FourVoices();
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels == 2 ? "stereo" : "mono");
    const std::vector<qav_option> options = {{QAV_SETTING_CHANNELS, channels}};
    Song plain(bytes, "SONG.MOD", options);
    const std::vector<Tick> together = plain.Ticks(200);
    Song metered(bytes, "SONG.MOD", options);
    ASSERT_NE(metered.m, nullptr);
    // This call has to come before the first tick: it switches the metering on, and a tick read
    // earlier would have no peak to compare.
    EXPECT_EQ(qav_module_channel_vu(metered.m, 0), 0.0f);  // metering starts with the first call
    std::vector<std::vector<float>> vu(4);
    for (size_t t = 0; t < together.size(); t++) {
      // The metered render is compared with one from a module that was never asked for a meter,
      // since measuring must leave the sound as it is.
      EXPECT_EQ(metered.ReadTick(), together[t]) << "metering changed tick " << t;
      // Collected right after the tick, because the meter describes the latest tick and the next
      // one replaces it.
      for (int c = 0; c < 4; c++) vu[size_t(c)].push_back(qav_module_channel_vu(metered.m, c));
    }
    for (int c = 0; c < 4; c++) {
      Song solo(bytes, "SONG.MOD", options);
      for (int other = 0; other < 4; other++)
        if (other != c) {
          // Muted before anything is read, so the other three channels are silent from tick 0 and
          // the mix is this channel's own render.
          ASSERT_EQ(qav_module_mute_channel(solo.m, other, 1), QAV_OK);
        }
      const std::vector<Tick> alone = solo.Ticks(together.size());
      ASSERT_EQ(alone.size(), together.size());
      bool heard = false;
      for (size_t t = 0; t < alone.size(); t++) {
        // The meter is the peak as a share of full scale: a peak of 8192 gives 0.25.
        EXPECT_FLOAT_EQ(vu[size_t(c)][t], float(Peak(alone[t])) / 32768.0f) << "channel " << c << " tick " << t;
        heard = heard || Peak(alone[t]) > 0;
      }
      // Without this a channel that never sounds would pass, with a meter of 0 equal to a peak of
      // 0.
      EXPECT_TRUE(heard) << "channel " << c;
    }
    // Channel 3 set to volume 0 at row 16 (tick 96 at speed 6) meters 0.
    EXPECT_EQ(vu[3][100], 0.0f);
    // Tick 10 lies in row 1, well before the volume is set to 0, so the meter's silence later is a
    // change and not its constant value.
    EXPECT_GT(vu[3][10], 0.0f);
  }
}

TEST(ChannelMute, ActsFromTheNextTickAndOutlastsASeek) {
  const Bytes bytes = FourVoices();
  Song full(bytes, "SONG.MOD");
  const std::vector<Tick> heard = full.Ticks(60);
  Song mutedFromStart(bytes, "SONG.MOD");
  ASSERT_EQ(qav_module_mute_channel(mutedFromStart.m, 2, 1), QAV_OK);
  const std::vector<Tick> without = mutedFromStart.Ticks(60);
  // Makes sure that channel 2 can be heard in the mix; otherwise the two references would be alike
  // and the checks below would prove nothing.
  ASSERT_NE(without[5], heard[5]);

  Song live(bytes, "SONG.MOD");
  for (size_t t = 0; t < 20; t++) ASSERT_EQ(live.ReadTick(), heard[t]);
  ASSERT_EQ(qav_module_mute_channel(live.m, 2, 1), QAV_OK);
  // The late mute must match a module muted from the start at the same tick numbers, so the switch
  // neither delays the song nor leaves a rest of the voice.
  for (size_t t = 20; t < 40; t++) EXPECT_EQ(live.ReadTick(), without[t]) << "tick " << t;
  // Unmuted, the channel is back where the song is.
  ASSERT_EQ(qav_module_mute_channel(live.m, 2, 0), QAV_OK);
  // These ticks equal the render that was never muted, so the channel has to keep moving through
  // its sample and effects while it is silent.
  for (size_t t = 40; t < 60; t++) EXPECT_EQ(live.ReadTick(), heard[t]) << "tick " << t;
  // Muted again, a seek to the start keeps the mute.
  ASSERT_EQ(qav_module_mute_channel(live.m, 2, 1), QAV_OK);
  // The seek sets the song's position back but not the listener's choice, so the ticks count from
  // 0 again in the muted reference.
  ASSERT_EQ(qav_module_seek_seconds(live.m, 0), QAV_OK);
  for (size_t t = 0; t < 10; t++) EXPECT_EQ(live.ReadTick(), without[t]) << "after the seek, tick " << t;
}

TEST(ChannelControls, OutsideTheSongAndUnderTheClassicRules) {
  const Bytes bytes = FourVoices();
  Song tracker(bytes, "SONG.MOD");
  // The song has channels 0 to 3, so these are the nearest numbers outside on either side.
  for (int channel : {-1, 4}) {
    EXPECT_EQ(qav_module_mute_channel(tracker.m, channel, 1), QAV_ERROR_ARGUMENT);
    EXPECT_EQ(qav_module_channel_vu(tracker.m, channel), 0.0f);
  }
  EXPECT_EQ(qav_module_mute_channel(nullptr, 0, 1), QAV_ERROR_ARGUMENT);
  // -1 says that there is no meter at all, for a null module or under the classic rules; a channel
  // outside the song reads as silent, 0.
  EXPECT_EQ(qav_module_channel_vu(nullptr, 0), -1.0f);

  // Created with no options, which leaves the module under the classic rules.
  qav_module *classic = qav_module_create(bytes.data(), bytes.size(), "SONG.MOD", nullptr, 0, nullptr, nullptr, nullptr);
  ASSERT_NE(classic, nullptr);
  EXPECT_EQ(qav_module_mute_channel(classic, 0, 1), QAV_ERROR_UNSUPPORTED);
  EXPECT_EQ(qav_module_channel_vu(classic, 0), -1.0f);
  // The neutral values, a tempo factor of 1000 and a pitch factor of 0, are accepted because they
  // ask for no change. 249 and 2401 are out of range under either rules, so they give
  // QAV_ERROR_ARGUMENT and not QAV_ERROR_UNSUPPORTED.
  const struct {
    int setting, value, expected;
  } settings[] = {
      {QAV_SETTING_TEMPO_FACTOR, 2000, QAV_ERROR_UNSUPPORTED}, {QAV_SETTING_TEMPO_FACTOR, 1000, QAV_OK},
      {QAV_SETTING_PITCH_FACTOR, 1200, QAV_ERROR_UNSUPPORTED}, {QAV_SETTING_PITCH_FACTOR, 0, QAV_OK},
      {QAV_SETTING_TEMPO_FACTOR, 249, QAV_ERROR_ARGUMENT},     {QAV_SETTING_PITCH_FACTOR, 2401, QAV_ERROR_ARGUMENT},
      {QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_SINC, QAV_ERROR_UNSUPPORTED},
      {QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_CUBIC, QAV_OK},
  };
  for (const auto &s : settings)
    EXPECT_EQ(qav_module_set(classic, s.setting, s.value), s.expected) << s.setting << " = " << s.value;
  qav_module_destroy(classic);

  // Given at creation, the same refusal takes another form: no module comes back, the error is
  // QAV_ERROR_ARGUMENT, and the reason stands in detail.
  const qav_option faster[] = {{QAV_SETTING_TEMPO_FACTOR, 2000}};
  int error = QAV_OK;
  char detail[200];
  EXPECT_EQ(qav_module_create_detailed(bytes.data(), bytes.size(), "SONG.MOD", faster, 1, nullptr, nullptr, &error,
                                       detail, sizeof detail),
            nullptr);
  EXPECT_EQ(error, QAV_ERROR_ARGUMENT);
  EXPECT_STREQ(detail, "the tempo factor works under the tracker rules only");
  const qav_option sinc[] = {{QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_SINC}};
  EXPECT_EQ(qav_module_create_detailed(bytes.data(), bytes.size(), "SONG.MOD", sinc, 1, nullptr, nullptr, &error,
                                       detail, sizeof detail),
            nullptr);
  EXPECT_EQ(error, QAV_ERROR_ARGUMENT);
  EXPECT_STREQ(detail, "the interpolation 3 works under the tracker rules only");
  // The same table under the tracker rules: what was unsupported is now accepted, and only the
  // values out of range are still refused.
  for (const auto &s : settings) EXPECT_EQ(qav_module_set(tracker.m, s.setting, s.value), s.expected == QAV_ERROR_ARGUMENT ? QAV_ERROR_ARGUMENT : QAV_OK);
}

// Every tick half as long, to the frame: the lengths are counted in whole
// frames, the fraction carried.
TEST(TempoFactor, TwiceTheTempoHalvesTheLengthOfEveryFamily) {
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat())
    for (const Bytes &bytes : format.songs()) {
      const std::string name = std::string("SONG.") + format.format;
      // The factor counts in thousandths, so 2000 is twice the tempo and 500 is half.
      Song normal(bytes, name.c_str()), faster(bytes, name.c_str(), {{QAV_SETTING_TEMPO_FACTOR, 2000}}),
          slower(bytes, name.c_str(), {{QAV_SETTING_TEMPO_FACTOR, 500}});
      ASSERT_NE(normal.m, nullptr) << name;
      const double frames = qav_module_duration_seconds(normal.m) * 44100;
      // One frame of tolerance, because the total is a whole number of frames and half of an odd
      // length is not.
      EXPECT_NEAR(qav_module_duration_seconds(faster.m) * 44100, frames / 2, 1.0) << name;
      EXPECT_NEAR(qav_module_duration_seconds(slower.m) * 44100, frames * 2, 1.0) << name;
      // The song's own tempo is reported as it stands.
      qav_position a{}, b{};
      // Both modules take one tick first, so that their positions describe the same point of the
      // song.
      normal.ReadTick();
      faster.ReadTick();
      qav_module_position(normal.m, &a);
      qav_module_position(faster.m, &b);
      EXPECT_EQ(a.tempo, b.tempo) << name;
    }
}

TEST(TempoFactor, IsLiveFromTheNextTick) {
  Song song(FourVoices(), "SONG.MOD");
  const size_t first = song.ReadTick().size();
  ASSERT_EQ(qav_module_set(song.m, QAV_SETTING_TEMPO_FACTOR, 2000), QAV_OK);
  // At 44,100 Hz and tempo 125 the tick goes from 882 frames to 441, with no fraction to carry.
  EXPECT_EQ(song.ReadTick().size(), first / 2);
}

// +1,200 cents: every voice twice as fast through its sample, so each
// frame of the doubled render is the frame twice as far into the plain one.
TEST(PitchFactor, AnOctaveUpDoublesEveryFrequency) {
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat())
    for (const Bytes &bytes : format.songs()) {
      const std::string name = std::string("SONG.") + format.format;
      Song plain(bytes, name.c_str()), up(bytes, name.c_str(), {{QAV_SETTING_PITCH_FACTOR, 1200}});
      int compared = 0;
      // The loop's condition reads the plain song and its body the raised one, which keeps the two
      // on the same tick; 400 ticks bound the longer songs.
      for (int t = 0; t < 400 && !plain.ReadTick().empty(); t++) {
        up.ReadTick();
        for (int c = 0; c < qav_module_channels(plain.m); c++) {
          qav_channel_state a{}, b{};
          qav_module_channel_state(plain.m, c, &a);
          qav_module_channel_state(up.m, c, &b);
          if (a.frequency == 0) continue;  // short one-shot samples end within their tick
          EXPECT_DOUBLE_EQ(b.frequency, 2 * a.frequency) << name << " tick " << t << " channel " << c;
          compared++;
        }
      }
      // Channels without a frequency are passed over, so this makes sure that some comparison took
      // place.
      EXPECT_GT(compared, 0) << name;
    }

  modbuilder::ModBuilder mod;
  mod.Signature("M.K.", 4).Orders({0});
  std::vector<int8_t> saw(200);
  for (size_t i = 0; i < saw.size(); i++) saw[i] = int8_t(int(i) - 100);
  mod.Sample(1).SignedData(saw).Loop(20, 80);
  // One note with no effect and a looped sample: the frequency stays constant and the voice keeps
  // sounding, which the frame by frame comparison below needs.
  mod.Cell(0, 0, 0, 428, 1);
  const Bytes one = mod.Build();
  Song plain(one, "SONG.MOD"), up(one, "SONG.MOD", {{QAV_SETTING_PITCH_FACTOR, 1200}});
  // The raised song needs half as many frames: its last, 9,999, is compared with frame 19,998 of
  // the plain one, still inside the 20,000 read.
  std::vector<int16_t> a(20000), b(10000);
  ASSERT_EQ(qav_module_read(plain.m, a.data(), a.size()), a.size());
  ASSERT_EQ(qav_module_read(up.m, b.data(), b.size()), b.size());
  for (size_t n = 0; n < b.size(); n++) ASSERT_EQ(b[n], a[2 * n]) << "frame " << n;
}

}  // namespace
