// XM under the tracker rules, as FastTracker 2 plays it: the file as stored,
// pitch and time, effects with their own memories and quirks, instruments
// with envelopes, fade-out and auto-vibrato, and the song's flow. Each
// case is a tiny XM built in code with the bytes and ticks that matter
// written out, and the tick states expected worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/builders/ExampleSongs.h"
#include "tests/builders/XMBuilder.h"
#ifdef QAV_WITH_VORBISENC
#include "tests/builders/OggVorbisBuilder.h"
#endif
#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "qav/qav.h"
#include "tests/tracker/TrackerHarness.h"
#include "tracker/fasttracker/FastTrackerReplayer.h"
#include "tracker/mixer/VoiceMixer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Cell {
  uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct Envelope {
  std::vector<std::pair<uint16_t, uint16_t>> points;  // tick, value
  uint8_t sustain = 0, loopStart = 0, loopEnd = 0, flags = 0;
};

struct Sample {
  std::vector<uint8_t> bytes;  // as stored: deltas
  uint32_t loopStart = 0, loopLength = 0;
  uint8_t volume = 64, type = 0, pan = 128;
  int8_t finetune = 0, relativeNote = 0;
};

struct Instrument {
  Envelope volume, panning;
  uint8_t vibType = 0, vibSweep = 0, vibDepth = 0, vibRate = 0;
  uint16_t fadeout = 0;
  std::vector<Sample> samples = std::vector<Sample>(1);
};

// A song of one pattern (or more), its cells given per row and channel.
struct Song {
  unsigned channels = 1;
  bool linear = true;
  uint8_t speed = 6, bpm = 125, restart = 0;
  std::vector<uint8_t> orders{0};
  std::vector<std::vector<std::vector<Cell>>> patterns;  // [pattern][row][channel]
  std::vector<Instrument> instruments = std::vector<Instrument>(1);

  Bytes Build() const {
    XMBuilder b;
    b.channels = uint16_t(channels);
    b.songLength = uint16_t(orders.size());
    std::copy(orders.begin(), orders.end(), b.orders.begin());
    for (const auto &rows : patterns) {
      XMBuilder::Pattern p;
      p.rows = uint16_t(rows.size());
      for (const auto &row : rows)
        for (unsigned c = 0; c < channels; c++) {
          const Cell e = c < row.size() ? row[c] : Cell{};
          p.packed.insert(p.packed.end(), {e.note, e.instrument, e.volume, e.effect, e.param});
        }
      b.patterns.push_back(p);
    }
    for (const Instrument &ins : instruments) {
      XMBuilder::Instrument i;
      for (const Sample &s : ins.samples) i.samples.push_back({"", s.bytes, {}});
      b.instruments.push_back(i);
    }
    XMBuilder::Image image = b.Build();
    Bytes &out = image.bytes;
    const auto put16 = [&out](size_t at, unsigned v) {
      out[at] = uint8_t(v);
      out[at + 1] = uint8_t(v >> 8);
    };
    const auto put32 = [&](size_t at, uint32_t v) {
      put16(at, v & 0xFFFF);
      put16(at + 2, v >> 16);
    };
    put16(66, restart);
    put16(74, linear ? 1 : 0);
    put16(76, speed);
    put16(78, bpm);
    for (size_t n = 0; n < instruments.size(); n++) {
      const Instrument &ins = instruments[n];
      const size_t at = image.instrumentAt[n];
      const auto envelope = [&](const Envelope &e, size_t points, size_t count, size_t sustain, size_t type) {
        for (size_t p = 0; p < e.points.size(); p++) {
          put16(at + points + 4 * p, e.points[p].first);
          put16(at + points + 4 * p + 2, e.points[p].second);
        }
        out[at + count] = uint8_t(e.points.size());
        out[at + sustain] = e.sustain;
        out[at + sustain + 1] = e.loopStart;
        out[at + sustain + 2] = e.loopEnd;
        out[at + type] = e.flags;
      };
      envelope(ins.volume, 129, 225, 227, 233);
      envelope(ins.panning, 177, 226, 230, 234);
      out[at + 235] = ins.vibType;
      out[at + 236] = ins.vibSweep;
      out[at + 237] = ins.vibDepth;
      out[at + 238] = ins.vibRate;
      put16(at + 239, ins.fadeout);
      for (size_t s = 0; s < ins.samples.size(); s++) {
        const Sample &smp = ins.samples[s];
        const size_t h = image.sampleHeaderAt[n][s];
        put32(h + 4, smp.loopStart);
        put32(h + 8, smp.loopLength);
        out[h + 12] = smp.volume;
        out[h + 13] = uint8_t(smp.finetune);
        out[h + 14] = smp.type;
        out[h + 15] = smp.pan;
        out[h + 16] = uint8_t(smp.relativeNote);
      }
    }
    return out;
  }
};

// A sample of `n` points of 64, stored as deltas (64, then zeros).
Sample Flat(size_t n, uint8_t volume = 64) {
  Sample s;
  s.bytes.assign(n, 0);
  s.bytes[0] = 64;
  s.volume = volume;
  return s;
}

// One channel's rows, every other row empty.
std::vector<std::vector<Cell>> Rows(std::vector<Cell> cells, size_t rows = 64) {
  std::vector<std::vector<Cell>> out(rows);
  for (size_t r = 0; r < cells.size() && r < rows; r++) out[r] = {cells[r]};
  return out;
}

SourceSong SourceOf(const Bytes &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadXMSource(reader, song);
  return song;
}

std::unique_ptr<Rules> RulesOf(const Bytes &bytes) {
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(SourceOf(bytes), quiet);
}

std::vector<qavtest::TrackerTick> Play(const Song &song, size_t ticks) {
  std::unique_ptr<Rules> rules = RulesOf(song.Build());
  if (!rules) return {};
  return qavtest::RunTracker(*rules, ticks);
}

constexpr uint8_t C4 = 49, KeyOff = 97;
// Effects by their letters' numbers.
constexpr uint8_t kE = 0x0E, kF = 0x0F, kG = 16, kH = 17, kK = 20, kL = 21, kR = 27, kT = 29, kX = 33;

// ---------------------------------------------------------------- the file

TEST(FastTrackerSource, HeaderSizesAreRespectedAndCountsClamped) {
  Song song;
  song.patterns = {Rows({{C4, 1}}, 4)};
  song.instruments[0].samples = {Flat(64)};
  Bytes bytes = song.Build();
  ByteReader plain(bytes);
  SourceSong source;
  ReadXMSource(plain, source);
  ASSERT_EQ(source.format, SourceFormat::kXM);
  EXPECT_EQ(source.xm->patterns[0][0].note, C4);
  EXPECT_EQ(source.xm->rows[0], 4);
  // A header 4 bytes longer moves everything after it: the reader follows
  // the size field, where the describing walk assumes 276.
  Bytes longer = bytes;
  longer.insert(longer.begin() + 336, 4, 0xEE);
  longer[60] = (276 + 4) & 0xFF;
  longer[61] = (276 + 4) >> 8;
  const SourceSong moved = SourceOf(longer);
  ASSERT_EQ(moved.format, SourceFormat::kXM);
  EXPECT_EQ(moved.xm->patterns[0][0].note, C4);
  ASSERT_EQ(moved.xm->instruments.size(), 1u);
  EXPECT_EQ(moved.xm->instruments[0].samples[0].data.size(), 64u);

  struct Case {
    const char *what;
    unsigned channels;
    bool played;
  } cases[] = {{"no channels", 0, false}, {"32 channels", 32, true}, {"33 channels", 33, false}};
  for (const Case &c : cases) {
    Bytes b = bytes;
    b[68] = uint8_t(c.channels);
    EXPECT_EQ(SourceOf(b).format == SourceFormat::kXM, c.played) << c.what;
  }
}

TEST(FastTrackerSource, InstrumentHeaderSizeZeroMeansAWholeHeader) {
  Song song;
  song.patterns = {Rows({}, 1)};
  song.instruments[0].fadeout = 0x123;
  Bytes bytes = song.Build();
  // The first instrument starts after the one 9-byte pattern header and its
  // 5 packed bytes.
  const size_t at = 336 + 9 + 5;
  ASSERT_EQ(bytes[at], 263 & 0xFF);
  bytes[at] = bytes[at + 1] = 0;
  const SourceSong source = SourceOf(bytes);
  ASSERT_EQ(source.xm->instruments.size(), 1u);
  EXPECT_EQ(source.xm->instruments[0].fadeout, 0x123);
  EXPECT_EQ(source.xm->instruments[0].samples.size(), 1u);
}

TEST(FastTrackerSource, SamplesAreDecodedFromDeltasAndTheirLoopsChecked) {
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    uint8_t type;
    uint32_t loopStart, loopLength;  // stored, in bytes
    std::vector<int16_t> points;
    xm::Loop loop;
    uint32_t wantStart, wantLength;  // in points
    bool vorbis = false;
  } cases[] = {
      {"8-bit deltas", {10, 5, 0xFB}, 0, 0, 0, {2560, 3840, 2560}, xm::Loop::kNone, 0, 0},
      {"16-bit deltas, lengths halved", {0x00, 0x01, 0x00, 0x01}, 0x11, 0, 4, {256, 512}, xm::Loop::kForward, 0, 2},
      {"both loop bits: ping-pong", {1, 1, 1, 1}, 3, 1, 2, {256, 512, 768, 1024}, xm::Loop::kPingPong, 1, 2},
      {"loop past the end cut there", {1, 1, 1, 1}, 1, 2, 10, {256, 512, 768, 1024}, xm::Loop::kForward, 2, 2},
      {"loop starting past the end: none", {1, 1}, 1, 5, 2, {256, 512}, xm::Loop::kNone, 2, 0},
      {"loop of no length: none", {1, 1}, 2, 1, 0, {256, 512}, xm::Loop::kNone, 1, 0},
      // An OXM's sample: a 4-byte length, then an Ogg stream, not decoded.
      {"Ogg Vorbis data: no points", {12, 0, 0, 0, 'O', 'g', 'g', 'S', 0, 2, 0, 0}, 1, 0, 8, {}, xm::Loop::kNone, 0, 0,
       true},
      {"\"OggS\" elsewhere: deltas", {'O', 'g', 'g', 'S'}, 0, 0, 0, {20224, -18944, 7424, 28672}, xm::Loop::kNone, 0,
       0},
  };
  for (const Case &c : cases) {
    Song song;
    song.patterns = {Rows({}, 1)};
    Sample s;
    s.bytes = c.bytes;
    s.type = c.type;
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    song.instruments[0].samples = {s};
    const SourceSong source = SourceOf(song.Build());
    ASSERT_EQ(source.xm->instruments.size(), 1u) << c.what;
    const xm::Sample &got = source.xm->instruments[0].samples[0];
    EXPECT_EQ(got.data, c.points) << c.what;
    EXPECT_EQ(got.loop, c.loop) << c.what;
    EXPECT_EQ(got.loopStart, c.wantStart) << c.what;
    EXPECT_EQ(got.loopLength, c.wantLength) << c.what;
    EXPECT_EQ(got.vorbis, c.vorbis) << c.what;
    if (c.vorbis) {
      EXPECT_EQ(got.length, 0u) << c.what;
    }
  }
}

TEST(FastTrackerSource, ModPlugADPCMSamplesAreDecodedAndWhatFollowsIsFound) {
  // Instrument 1: an ADPCM sample of 5 points (reserved byte 0xAD): 16
  // steps, step n being n as a signed nibble, then 3 bytes of nibbles
  // 1, 2 | 3, 4 | 15 (-1), low first; the points run 1, 3, 6, 10, 9. Then
  // an 8-bit delta sample, found right after the 19 bytes.
  std::vector<uint8_t> adpcm;
  for (int n = 0; n < 16; n++) adpcm.push_back(uint8_t(n < 8 ? n : n - 16));
  adpcm.insert(adpcm.end(), {0x21, 0x43, 0x0F});
  XMBuilder b;
  b.channels = 1;
  b.patterns = {XMBuilder::Pattern{1, {}, {}}};
  XMBuilder::Instrument ins;
  ins.samples = {XMBuilder::Sample{"adpcm", adpcm, 5u}, XMBuilder::Sample{"plain", {10, 5}, {}}};
  b.instruments = {ins};
  XMBuilder::Image image = b.Build();
  image.bytes[image.sampleHeaderAt[0][0] + 17] = 0xAD;
  const SourceSong source = SourceOf(image.bytes);
  ASSERT_TRUE(source.xm);
  ASSERT_EQ(source.xm->instruments.size(), 1u);
  const auto &samples = source.xm->instruments[0].samples;
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_TRUE(samples[0].adpcm);
  EXPECT_EQ(samples[0].length, 5u);
  EXPECT_EQ(samples[0].data, (std::vector<int16_t>{256, 768, 1536, 2560, 2304}));
  EXPECT_FALSE(samples[1].adpcm);
  EXPECT_EQ(samples[1].data, (std::vector<int16_t>{2560, 3840}));
  // The marker on a 16-bit sample is no ADPCM: its bytes are deltas.
  image.bytes[image.sampleHeaderAt[0][0] + 14] = 0x10;
  EXPECT_FALSE(SourceOf(image.bytes).xm->instruments[0].samples[0].adpcm);
}

// An OXM's samples are Ogg Vorbis streams: a stream that decodes plays, one
// that does not is a warning naming it, and its voice stays silent.
TEST(FastTrackerSource, OggVorbisSamplesDecodeOrAreNamedAndPlaySilent) {
  Song song;
  song.patterns = {Rows({{C4, 1}, {}, {C4, 2}}, 4)};
  Sample damaged;
  damaged.bytes = {12, 0, 0, 0, 'O', 'g', 'g', 'S', 0, 2, 0, 0};
  song.instruments.resize(2);
  song.instruments[0].samples = {damaged};
  song.instruments[1].samples = {Flat(300)};
  const SourceSong source = SourceOf(song.Build());
  ASSERT_EQ(source.warnings.size(), 1u);
  EXPECT_EQ(source.warnings[0].rfind("instrument 1's sample 1 is Ogg Vorbis that cannot be decoded: ", 0), 0u)
      << source.warnings[0];
  EXPECT_NE(source.warnings[0].find("; it plays silent"), std::string::npos);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  std::unique_ptr<Rules> rules = MakeTrackerRules(SourceOf(song.Build()), quiet);
  ASSERT_TRUE(rules);
  const auto ticks = qavtest::RunTracker(*rules, 16);
  ASSERT_EQ(ticks.size(), 16u);
  EXPECT_FALSE(ticks[0].voices[0].active);  // the damaged sample
  EXPECT_TRUE(ticks[12].voices[0].active);  // the plain one, two rows on

#if defined(QAV_WITH_VORBISENC) && defined(QAV_WITH_VORBISFILE)
  // A 441 Hz sine of 4410 points, a tenth of a second: the decoded points
  // follow it within Vorbis's error, and as many as the stored length says.
  std::vector<int16_t> sine(4410);
  for (size_t i = 0; i < sine.size(); i++) sine[i] = int16_t(16000 * std::sin(2 * M_PI * 441 * double(i) / 44100));
  Sample ogg;
  ogg.bytes = oggbuilder::OxmSampleBytes(sine);
  ogg.type = 0x10;
  song.instruments[0].samples = {ogg};
  const SourceSong decoded = SourceOf(song.Build());
  EXPECT_TRUE(decoded.warnings.empty()) << decoded.warnings[0];
  const xm::Sample &got = decoded.xm->instruments[0].samples[0];
  EXPECT_TRUE(got.vorbis);
  ASSERT_EQ(got.length, sine.size());
  ASSERT_EQ(got.data.size(), sine.size());
  double error = 0, signal = 0;
  for (size_t i = 0; i < sine.size(); i++) {
    error += std::pow(double(got.data[i]) - sine[i], 2);
    signal += std::pow(double(sine[i]), 2);
  }
  EXPECT_GT(10 * std::log10(signal / error), 20.0) << "decoded points far from the sine";
#endif
}

// Fills a stretch of the stack below the caller with `value`, so that a
// read of memory the loader never wrote shows as that value.
__attribute__((noinline)) void PaintStack(uint8_t value) {
  volatile uint8_t area[128 * 1024];
  for (size_t i = 0; i < sizeof area; i++) area[i] = value;
}

// An XM whose one instrument's header stops after `size` bytes: the 263-byte
// header cut there, its stated size set to match. The instrument starts
// after the 336-byte header, the pattern's 9 and its 4 rows of 5 packed bytes.
Bytes WithInstrumentHeaderOf(uint32_t size) {
  Song song;
  song.patterns = {Rows({{C4, 1}}, 4)};
  song.instruments[0].samples = {Flat(300)};
  Bytes bytes = song.Build();
  const size_t at = 336 + 9 + 4 * 5;
  bytes.erase(bytes.begin() + long(at + size), bytes.begin() + long(at + 263));
  for (int b = 0; b < 4; b++) bytes[at + b] = uint8_t(size >> (8 * b));
  return bytes;
}

TEST(FastTrackerSource, AShortInstrumentHeaderReadsAsZerosPastItsSize) {
  // 33 bytes: size, name, type, sample count and sample header size; the
  // keymap, envelopes, vibrato and fade-out are not there.
  const Bytes bytes = WithInstrumentHeaderOf(33);
  for (const uint8_t paint : {uint8_t(0x00), uint8_t(0xA5), uint8_t(0xFF)}) {
    PaintStack(paint);
    const SourceSong source = SourceOf(bytes);
    ASSERT_EQ(source.format, SourceFormat::kXM);
    ASSERT_EQ(source.xm->instruments.size(), 1u);
    const xm::Instrument &ins = source.xm->instruments[0];
    ASSERT_EQ(ins.samples.size(), 1u) << int(paint);
    EXPECT_EQ(ins.samples[0].data.size(), 300u) << int(paint);
    EXPECT_EQ(std::count(ins.noteSample.begin(), ins.noteSample.end(), 0), 96) << int(paint);
    EXPECT_EQ(ins.volume.count + ins.volume.flags + ins.panning.count + ins.panning.flags, 0) << int(paint);
    EXPECT_EQ(ins.vibratoType + ins.vibratoSweep + ins.vibratoDepth + ins.vibratoRate, 0) << int(paint);
    EXPECT_EQ(ins.fadeout, 0) << int(paint);
  }
  // 20 bytes: the name cut after 16 characters, no sample count.
  Song named;
  named.patterns = {Rows({}, 1)};
  Bytes cut = named.Build();
  const size_t at = 336 + 9 + 5;
  std::copy_n("ABCDEFGHIJKLMNOPQRSTUV", 22, cut.begin() + long(at + 4));
  cut.erase(cut.begin() + long(at + 20), cut.begin() + long(at + 263));
  cut[at] = 20;
  PaintStack('Z');
  const SourceSong source = SourceOf(cut);
  ASSERT_EQ(source.xm->instruments.size(), 1u);
  EXPECT_EQ(source.xm->instruments[0].name, "ABCDEFGHIJKLMNOP");
  EXPECT_TRUE(source.xm->instruments[0].samples.empty());
}

TEST(FastTrackerSource, AShortInstrumentHeaderLoadsAlikeWhateverTheStackHeld) {
  const Bytes bytes = WithInstrumentHeaderOf(33);
  const qav_option tracker[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}};
  const auto render = [&](uint8_t paint) {
    PaintStack(paint);
    int error = -1;
    qav_module *m = qav_module_create(bytes.data(), bytes.size(), "S.XM", tracker, 1, nullptr, nullptr, &error);
    std::vector<int16_t> pcm(44100);
    pcm.resize(m ? qav_module_read(m, pcm.data(), pcm.size()) : 0);
    qav_module_destroy(m);
    return pcm;
  };
  const std::vector<int16_t> clear = render(0x00);
  ASSERT_FALSE(clear.empty());
  EXPECT_NE(std::count(clear.begin(), clear.end(), 0), long(clear.size()));  // the note sounds
  EXPECT_EQ(render(0xFF), clear);
  EXPECT_EQ(render(0x5A), clear);
}

TEST(FastTrackerSource, AFileTheTrackerCannotPlayIsRefusedForItsOwnReason) {
  Song song;
  song.patterns = {Rows({{C4, 1}}, 4)};
  const Bytes whole = song.Build();
  const auto withChannels = [&whole](uint8_t channels) {
    Bytes b = whole;
    b[68] = channels;
    return b;
  };
  struct Case {
    const char *what;
    Bytes bytes;
    std::string why;
  } cases[] = {
      {"cut inside the header", Bytes(whole.begin(), whole.begin() + 83),
       "'S.XM' is an XM file whose header ends at byte 83 of the 336 FastTracker 2 reads"},
      {"no channels", withChannels(0), "'S.XM' is an XM file of 0 channels, where FastTracker 2 plays 1 to 32"},
      {"33 channels", withChannels(33), "'S.XM' is an XM file of 33 channels, where FastTracker 2 plays 1 to 32"},
  };
  const qav_option tracker[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}};
  for (const Case &c : cases) {
    int error = -1;
    char why[256];
    qav_module *m = qav_module_create_detailed(c.bytes.data(), c.bytes.size(), "S.XM", tracker, 1, nullptr, nullptr,
                                               &error, why, sizeof why);
    EXPECT_EQ(m, nullptr) << c.what;
    EXPECT_EQ(error, QAV_ERROR_NOT_PLAYABLE) << c.what;
    EXPECT_EQ(std::string(why), c.why) << c.what;
    qav_module_destroy(m);
  }
}

TEST(FastTrackerSource, AFileCutAnywhereLoadsWhatItHolds) {
  Song song;
  song.patterns = {Rows({{C4, 1}}, 8)};
  song.instruments.resize(2);
  song.instruments[1].samples = {Flat(300)};
  const Bytes whole = song.Build();
  for (size_t cut = 0; cut <= whole.size(); cut += 7) {
    const Bytes part(whole.begin(), whole.begin() + long(cut));
    std::unique_ptr<Rules> rules = RulesOf(part);
    if (!rules) continue;
    const std::vector<qavtest::TrackerTick> ticks = qavtest::RunTracker(*rules, 200, true);
    EXPECT_FALSE(ticks.empty()) << cut;
  }
}

// ---------------------------------------------------------------- the voices

TEST(FastTrackerVoices, LoopsAreLaidOutAsForwardBlocks) {
  struct Case {
    const char *what;
    std::vector<int16_t> points;
    xm::Loop loop;
    uint32_t loopStart, loopLength;
    std::vector<int16_t> bank;
    uint32_t playEnd, blockStart, blockLength;
  } cases[] = {
      {"no loop", {1, 2, 3}, xm::Loop::kNone, 0, 0, {1, 2, 3}, 3, 0, 0},
      {"forward", {1, 2, 3, 4, 5}, xm::Loop::kForward, 1, 3, {1, 2, 3, 4}, 4, 1, 3},
      // Forwards then backwards, each end point played twice.
      {"ping-pong", {1, 2, 3, 4}, xm::Loop::kPingPong, 1, 3, {1, 2, 3, 4, 4, 3, 2}, 7, 1, 6},
      // Two points or fewer is the voice's "no loop": repeated until longer.
      {"one-point forward loop", {1, 2}, xm::Loop::kForward, 1, 1, {1, 2, 2, 2}, 4, 1, 3},
      {"two-point forward loop", {1, 2, 3}, xm::Loop::kForward, 1, 2, {1, 2, 3, 2, 3}, 5, 1, 4},
  };
  for (const Case &c : cases) {
    auto song = std::make_shared<xm::Song>();
    xm::Instrument ins;
    xm::Sample s;
    s.data = c.points;
    s.length = uint32_t(c.points.size());
    s.loop = c.loop;
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    ins.samples = {s};
    song->instruments = {ins};
    SourceSong source;
    source.format = SourceFormat::kXM;
    source.xm = song;
    SampleBank bank;
    const ft2::PreparedSong prepared = ft2::PrepareSong(source, bank);
    ASSERT_EQ(bank.wide.size(), 1u) << c.what;
    EXPECT_EQ(bank.wide[0], c.bank) << c.what;
    const ft2::SampleLayout &l = prepared.layouts[1][0];
    EXPECT_EQ(l.playEnd, c.playEnd) << c.what;
    EXPECT_EQ(l.loopStart, c.blockStart) << c.what;
    EXPECT_EQ(l.loopLength, c.blockLength) << c.what;
  }
}

// 9xx starts the sample xx x 256 points in; at or past its end the voice
// stays silent, and a looped sample's end is its loop's end, as the
// tracker's mixer has it (ft2-clone, voiceTrigger).
TEST(FastTrackerVoices, AnOffsetPastTheEndOrTheLoopsEndIsSilent) {
  struct Case {
    const char *what;
    uint8_t type;  // loop bits
    uint32_t loopStart, loopLength;
    uint8_t offset;
    bool sounds;
  } cases[] = {
      {"no loop, 903 inside", 0, 0, 0, 0x03, true},
      {"no loop, 904 at the end", 0, 0, 0, 0x04, false},
      {"loop 0+512, 901 inside the loop", 1, 0, 512, 0x01, true},
      {"loop 0+256, 901 at the loop's end", 1, 0, 256, 0x01, false},
      {"loop 0+256, 902 between loop end and sample end", 1, 0, 256, 0x02, false},
      {"ping-pong 0+256, 901", 2, 0, 256, 0x01, false},
      {"ping-pong 256+256, 901 inside", 2, 256, 256, 0x01, true},
  };
  for (const Case &c : cases) {
    Song song;
    song.instruments[0].samples = {Flat(1024, 32)};
    Sample &s = song.instruments[0].samples[0];
    s.type = c.type;
    s.loopStart = c.loopStart;
    s.loopLength = c.loopLength;
    song.patterns = {Rows({{C4, 1, 0, 9, c.offset}}, 2)};
    const auto ticks = Play(song, 2);
    ASSERT_EQ(ticks.size(), 2u) << c.what;
    EXPECT_EQ(ticks[0].voices[0].active, c.sounds) << c.what;
  }
}

TEST(FastTrackerVoices, WidePointsMixAtTheLevelOfNarrowOnesUnderEitherPanLaw) {
  SampleBank bank;
  bank.data = {std::vector<int8_t>(64, 64), std::vector<int8_t>(64, 64)};  // high bytes beside the wide points
  bank.wide = {{}, std::vector<int16_t>(64, 64 * 256)};
  const auto mix = [&bank](int sample, unsigned channels, uint8_t pan, bool squareRoot) {
    VoiceMixer mixer;
    mixer.Configure(channels, LiveSettings{});
    MixVoice v;
    v.Trigger({sample, 0, 64}, {});
    v.step = uint64_t(1) << 32;
    v.volume = 64;
    v.pan = pan;
    v.squareRootPan = squareRoot;
    std::vector<int16_t> out(8 * channels);
    mixer.Mix(&v, 1, bank, 8, out.data());
    return out;
  };
  const int16_t centre = mix(0, 1, 128, false)[0];
  ASSERT_GT(centre, 0);
  EXPECT_EQ(mix(1, 1, 128, false)[0], centre);  // 64 x 256 is 64
  EXPECT_EQ(mix(1, 1, 128, true)[0], centre);   // centred: the laws agree
  EXPECT_EQ(mix(1, 2, 128, true)[0], centre);
  // Hard right under the square root law: the right side at sqrt(255/256)
  // x sqrt(2), the left at sqrt(1/256) x sqrt(2) of the centred level (the
  // weights are whole 1/256 steps: within 2 %).
  const std::vector<int16_t> right = mix(1, 2, 255, true);
  EXPECT_NEAR(right[1], centre * std::sqrt(2.0 * 255 / 256), centre * 0.02);
  EXPECT_NEAR(right[0], centre * std::sqrt(2.0 / 256), centre * 0.02);
  // Mono takes the mean of the two sides.
  EXPECT_NEAR(mix(1, 1, 255, true)[0], (right[0] + right[1]) / 2.0, 2);
}

// ---------------------------------------------------------------- pitch and time

TEST(FastTrackerPitch, PeriodsAndRatesFollowTheHeadersTable) {
  struct Case {
    const char *what;
    bool linear;
    uint8_t note;
    int8_t finetune, relative;
    int period;
    double hz;
  } cases[] = {
      {"linear C-4", true, C4, 0, 0, 4608, 8363.0},
      {"linear C-5", true, C4 + 12, 0, 0, 3840, 16726.0},
      {"linear C-4, relative note +12", true, C4, 0, 12, 3840, 16726.0},
      {"linear C-4, finetune +64 (half a semitone)", true, C4, 64, 0, 4576, 8363.0 * std::exp2(32.0 / 768)},
      {"linear C-4, finetune -128", true, C4, -128, 0, 4672, 8363.0 * std::exp2(-64.0 / 768)},
      {"Amiga C-4", false, C4, 0, 0, 1712, 8363.0},
      {"Amiga C-3", false, C4 - 12, 0, 0, 3424, 8363.0 / 2},
      // The tracker's Amiga table, not 1712 x 2^(-n/12): E-4 is twice
      // ProTracker's 678 (a formula gives 1359), F-4 twice its 640 (1283).
      {"Amiga E-4", false, C4 + 4, 0, 0, 1356, 8363.0 * 1712 / 1356},
      {"Amiga F-4", false, C4 + 5, 0, 0, 1280, 8363.0 * 1712 / 1280},
      // An odd index, between two points: their average, rounded down
      // ((1356 + 1350) / 2).
      {"Amiga E-4, finetune +8", false, C4 + 4, 8, 0, 1353, 8363.0 * 1712 / 1353},
      // The top index a note reaches (B-9, relative note +23, finetune
      // +127: 1919) holds the first of the tracker's stray numbers, 22
      // where the octaves would give 29.
      {"Amiga top index", false, 96, 127, 23, 22, 8363.0 * 1712 / 22},
  };
  for (const Case &c : cases) {
    Song song;
    song.linear = c.linear;
    song.instruments[0].samples = {Flat(64)};
    song.instruments[0].samples[0].finetune = c.finetune;
    song.instruments[0].samples[0].relativeNote = c.relative;
    song.patterns = {Rows({{c.note, 1}}, 1)};
    const auto ticks = Play(song, 1);
    ASSERT_EQ(ticks.size(), 1u) << c.what;
    EXPECT_EQ(ticks[0].voices[0].period, c.period) << c.what;
    EXPECT_NEAR(ticks[0].voices[0].frequency, c.hz, 0.01) << c.what;
  }
}

TEST(FastTrackerTime, TicksLastTwoAndAHalfRateOverBpmWithTheFractionCarried) {
  struct Case {
    uint8_t bpm;
    std::vector<uint32_t> frames;
  } cases[] = {
      {125, {882, 882, 882, 882}},
      // 44100 x 2.5 / 128 = 861.328125: a frame more every third or fourth tick.
      {128, {861, 861, 861, 862, 861, 861, 862}},
      {32, {3445, 3445, 3445, 3446}},  // 3445.3125
  };
  for (const auto &c : cases) {
    Song song;
    song.bpm = c.bpm;
    song.patterns = {Rows({}, 64)};
    const auto ticks = Play(song, c.frames.size());
    ASSERT_EQ(ticks.size(), c.frames.size());
    for (size_t t = 0; t < ticks.size(); t++) EXPECT_EQ(ticks[t].frames, c.frames[t]) << int(c.bpm) << " tick " << t;
  }
}

TEST(FastTrackerTime, SpeedAndTempoEffectsTakeHoldOnTheirRow) {
  Song song;
  song.patterns = {Rows({{0, 0, 0, kF, 2}, {0, 0, 0, kF, 150}, {}}, 3)};
  const auto ticks = Play(song, 20);
  // Row 0 at speed 2 (F02 sets the tick counter too), row 1 timed at 150 BPM
  // from its first tick: 44100 x 2.5 / 150 = 735.
  ASSERT_GE(ticks.size(), 5u);
  EXPECT_EQ(ticks[0].at.speed, 2);
  EXPECT_EQ(ticks[1].at.row, 0);
  EXPECT_EQ(ticks[2].at.row, 1);
  EXPECT_EQ(ticks[1].frames, 882u);
  EXPECT_EQ(ticks[2].frames, 735u);
  EXPECT_EQ(ticks[2].at.tempo, 150);
}

TEST(FastTrackerTime, SpeedZeroIsPassedOver) {
  // F00 on row 1 of three rows at speed 2: libxmp and libopenmpt both play
  // on at speed 2 to the song's end (the tracker would hold the row).
  Song song;
  song.speed = 2;
  song.patterns = {Rows({{}, {0, 0, 0, kF, 0}, {}}, 3)};
  const auto ticks = Play(song, 20);
  ASSERT_EQ(ticks.size(), 6u);
  for (size_t t = 0; t < ticks.size(); t++) {
    EXPECT_EQ(ticks[t].at.row, int(t / 2)) << "tick " << t;
    EXPECT_EQ(ticks[t].at.tick, int(t % 2)) << "tick " << t;
    EXPECT_EQ(ticks[t].at.speed, 2) << "tick " << t;
  }
}

// ---------------------------------------------------------------- effects

struct EffectCase {
  const char *what;
  std::vector<Cell> rows;
  // Per tick from the first: the channel's period and volume (0..64).
  std::vector<int> periods, volumes;
};

void CheckEffects(const std::vector<EffectCase> &cases, uint8_t speed = 3) {
  for (const EffectCase &c : cases) {
    Song song;
    song.speed = speed;
    song.instruments[0].samples = {Flat(4096, 32)};
    song.instruments[0].samples[0].type = 1;  // looped, so that it sounds throughout
    song.instruments[0].samples[0].loopLength = 4096;
    song.patterns = {Rows(c.rows, 8)};
    const auto ticks = Play(song, std::max(c.periods.size(), c.volumes.size()));
    for (size_t t = 0; t < c.periods.size() && t < ticks.size(); t++)
      EXPECT_EQ(ticks[t].voices[0].period, c.periods[t]) << c.what << ", tick " << t;
    for (size_t t = 0; t < c.volumes.size() && t < ticks.size(); t++)
      EXPECT_EQ(ticks[t].voices[0].volume, c.volumes[t]) << c.what << ", tick " << t;
  }
}

TEST(FastTrackerEffects, SlidesAndTheirSeparateMemories) {
  CheckEffects({
      // 1xx and 2xx step four linear units an xx, from the second tick.
      {"102", {{C4, 1, 0, 1, 2}}, {4608, 4600, 4592}, {}},
      {"203 then 200 uses 2xx's own memory", {{C4, 1, 0, 2, 3}, {0, 0, 0, 2, 0}}, {4608, 4620, 4632, 4632, 4644}, {}},
      // 1xx's memory is not 2xx's: 100 after 203 slides by nothing.
      {"203 then 100", {{C4, 1, 0, 2, 3}, {0, 0, 0, 1, 0}}, {4608, 4620, 4632, 4632, 4632}, {}},
      // E1x on the first tick only, x4; X1x by one unit.
      {"E12", {{C4, 1, 0, kE, 0x12}}, {4600, 4600, 4600}, {}},
      {"X13 then X10", {{C4, 1, 0, kX, 0x13}, {0, 0, 0, kX, 0x10}}, {4605, 4605, 4605, 4602}, {}},
      // A0x down x a tick; Ax0 up. The sample's volume is 32.
      {"A02", {{C4, 1, 0, 0xA, 0x02}}, {}, {32, 30, 28}},
      {"A20 then A00", {{C4, 1, 0, 0xA, 0x20}, {0, 0, 0, 0xA, 0}}, {}, {32, 34, 36, 36, 38, 40}},
      // EAx/EBx on the first tick.
      {"EA4 then EB2", {{C4, 1, 0, kE, 0xA4}, {0, 0, 0, kE, 0xB2}}, {}, {36, 36, 36, 34}},
      // The volume column: set, slide down on later ticks, fine up at once.
      {"volume column 0x30, 0x62, 0x93", {{C4, 1, 0x30}, {0, 0, 0x62}, {0, 0, 0x93}}, {}, {32, 32, 32, 32, 30, 28, 31}},
  });
}

TEST(FastTrackerEffects, ArpeggioVibratoAndTonePortamento) {
  CheckEffects({
      // The down-counting tick reads the arpeggio backwards: at speed 3 the
      // ticks play note, +y, +x.
      {"037", {{C4, 1, 0, 0, 0x37}}, {4608, 4608 - 7 * 64, 4608 - 3 * 64}, {}},
      // 4xy: the sine's step (pos / 4) x depth / 32, pos moving on by 4x
      // from the second tick: pos 0, 16, (row 1's first tick holds), 32;
      // steps sin[0] = 0, sin[4] = 97, sin[8] = 180.
      {"444, 400", {{C4, 1, 0, 4, 0x44}, {0, 0, 0, 4, 0}}, {4608, 4608, 4620, 4620, 4630}, {}},
      // On a channel with no note the vibrato moves period 0 below zero
      // (0 - step); nothing plays, and the period says so.
      {"44F, 400 without a note", {{0, 0, 0, 4, 0x4F}, {0, 0, 0, 4, 0}}, {0, 0, 0, 0, 0, 0}, {}},
      // 3xx to C-5 at 0x10 x 4 a tick, stopping at the target.
      {"C-5 then 3xx", {{C4, 1}, {C4 + 12, 0, 0, 3, 0xC0}}, {4608, 4608, 4608, 4608, 3840, 3840}, {}},
      {"3xx slides", {{C4 + 1, 1}, {C4, 0, 0, 3, 0x04}}, {4544, 4544, 4544, 4544, 4560, 4576}, {}},
      // B-7 two semitones up is index 96 x 16 + 16 = 1552, past the
      // tracker's clamp: from 1550 on it plays index 1551 (period 1540, not
      // 1552's 1536), as ft2-clone's period2NotePeriod does.
      {"002 on B-7", {{96, 1, 0, 0, 0x02}}, {1600, 1540, 1600}, {}},
  }, 3);
}

TEST(FastTrackerEffects, NoteCutDelayRetrigAndTremor) {
  CheckEffects({
      {"EC1 cuts on tick 1", {{C4, 1, 0, kE, 0xC1}}, {}, {32, 0, 0}},
      {"EC0 cuts at once", {{C4, 1, 0, kE, 0xC0}}, {}, {0, 0, 0}},
      // ED2 triggers on tick 2; before it the channel is silent.
      {"ED2", {{C4, 1, 0, kE, 0xD2}}, {0, 0, 4608}, {0, 0, 32}},
      // ED at or past the speed: the note never plays.
      {"ED3 at speed 3", {{C4, 1, 0, kE, 0xD3}, {}}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // T21: on for 2 + 1 counts, off for 1 + 1, counted on the ticks after
      // the first across rows (a row's first tick holds the volume).
      {"T21", {{C4, 1, 0, kT, 0x21}, {0, 0, 0, kT, 0}}, {}, {32, 32, 32, 32, 32, 0}},
      // R12: every second tick, volume - 1; the first tick counts as one.
      {"R12", {{C4, 1, 0, kR, 0x12}}, {}, {32, 31, 31}},
  }, 3);
}

TEST(FastTrackerEffects, KeyOffAndKxx) {
  CheckEffects({
      // Without a volume envelope a key-off silences the channel at once.
      {"key-off note", {{C4, 1}, {KeyOff}}, {}, {32, 32, 32, 0, 0}},
      {"K00 on the row's first tick", {{C4, 1}, {0, 0, 0, kK, 0}}, {}, {32, 32, 32, 0}},
      {"K02 on tick 2", {{C4, 1, 0, kK, 2}}, {}, {32, 32, 0}},
      // An instrument number sets the sample's volume again.
      {"key-off, then the instrument alone", {{C4, 1}, {KeyOff}, {0, 1}}, {}, {32, 32, 32, 0, 0, 0, 32}},
  }, 3);
}

TEST(FastTrackerEffects, GlobalVolumeScalesTheFinalVolume) {
  CheckEffects({
      {"G20 halves", {{C4, 1, 0, kG, 0x20}}, {}, {16, 16}},
      {"H02 slides it down two a tick", {{C4, 1, 0, kH, 0x02}}, {}, {32, 31, 30}},
  }, 3);
}

// ---------------------------------------------------------------- instruments

struct InstrumentCase {
  const char *what;
  Instrument instrument;
  std::vector<Cell> rows;
  std::vector<int> volumes;  // per tick, final 0..64
};

void CheckInstrument(const InstrumentCase &c, uint8_t speed = 2) {
  Song song;
  song.speed = speed;
  Instrument ins = c.instrument;
  ins.samples = {Flat(8192)};
  ins.samples[0].type = 1;
  ins.samples[0].loopLength = 8192;
  song.instruments = {ins};
  song.patterns = {Rows(c.rows, 16)};
  const auto ticks = Play(song, c.volumes.size());
  ASSERT_EQ(ticks.size(), c.volumes.size()) << c.what;
  for (size_t t = 0; t < c.volumes.size(); t++)
    EXPECT_EQ(ticks[t].voices[0].volume, c.volumes[t]) << c.what << ", tick " << t;
}

TEST(FastTrackerInstruments, VolumeEnvelopePointsSustainAndLoop) {
  Instrument ramp;
  // 64 at tick 0, down to 0 at tick 4: 16 a tick.
  ramp.volume = {{{0, 64}, {4, 0}}, 0, 0, 0, 1};
  Instrument sustained = ramp;
  sustained.volume.points = {{0, 64}, {2, 32}, {4, 0}};
  sustained.volume.sustain = 1;
  sustained.volume.flags = 1 | 2;
  Instrument looped;
  looped.volume = {{{0, 64}, {2, 32}, {4, 0}}, 0, 1, 2, 1 | 4};
  for (const InstrumentCase &c : std::vector<InstrumentCase>{
           {"ramp", ramp, {{C4, 1}}, {64, 48, 32, 16, 0, 0}},
           // Holds at point 1 (32) while the key is down; released on row 2's
           // key-off, it goes on from there.
           {"sustain", sustained, {{C4, 1}, {}, {KeyOff}}, {64, 48, 32, 32, 32, 16, 0, 0}},
           // Between points 1 and 2 for ever: 32, 16, back to 32.
           {"loop", looped, {{C4, 1}}, {64, 48, 32, 16, 32, 16, 32}},
       })
    CheckInstrument(c);
}

TEST(FastTrackerInstruments, FadeoutRunsFromKeyOff) {
  Instrument fading;
  fading.volume = {{{0, 64}, {100, 64}}, 0, 0, 0, 1 | 2};
  fading.fadeout = 8192;  // a quarter of 32768 a tick
  // Key-off on tick 2: 48, 32, 16, 0 from the tick it happens.
  CheckInstrument({"fade", fading, {{C4, 1}, {KeyOff}}, {64, 64, 48, 32, 16, 0, 0}});
}

TEST(FastTrackerInstruments, AnInvalidInstrumentLeavesThePlaceholdersFadeout) {
  // Instrument 1 (envelope on, fade-out 0) sounds from row 0. A note with
  // an instrument number the song lacks (row 1) takes the tracker's
  // placeholder, a default new instrument whose fade-out is 128; instrument
  // 1's number alone (row 2) and a note without one (row 3) bring it back,
  // neither setting the fade-out again, so the key-off on row 4 fades at
  // 128/32768 a tick:
  // 3/4 after 64 ticks, 1/2 after 128. With instrument 1 named on row 1
  // its own fade-out of 0 holds the volume.
  struct Case {
    const char *what;
    uint8_t secondInstrument;
    int after64, after128;
  } cases[] = {{"invalid instrument 9", 9, 48, 32}, {"instrument 1", 1, 64, 64}};
  for (const Case &c : cases) {
    Song song;
    song.speed = 16;
    Instrument ins;
    ins.volume = {{{0, 64}, {100, 64}}, 0, 0, 0, 1};
    ins.samples = {Flat(8192)};
    ins.samples[0].type = 1;
    ins.samples[0].loopLength = 8192;
    song.instruments = {ins};
    song.patterns = {Rows({{C4, 1}, {C4, c.secondInstrument}, {0, 1}, {C4, 0, 0x50}, {KeyOff}}, 16)};
    const auto ticks = Play(song, 256);
    ASSERT_GE(ticks.size(), 192u) << c.what;
    EXPECT_EQ(ticks[63].voices[0].volume, 64) << c.what;  // before the key-off
    EXPECT_EQ(ticks[64 + 63].voices[0].volume, c.after64) << c.what;
    EXPECT_EQ(ticks[64 + 127].voices[0].volume, c.after128) << c.what;
  }
}

TEST(FastTrackerInstruments, AutoVibratoSweepsUpToItsDepth) {
  // Square auto-vibrato of depth 8, sweep 2 (the amplitude grows by depth/2
  // a tick), rate 128 (the square flips each tick): the period swings by
  // amplitude x 64 x 4 / 65536 each way, starting low (-64) then high.
  Song song;
  song.speed = 8;
  Instrument ins;
  ins.vibType = 1;
  ins.vibSweep = 2;
  ins.vibDepth = 8;
  ins.vibRate = 128;
  ins.samples = {Flat(4096)};
  song.instruments = {ins};
  song.patterns = {Rows({{C4, 1}}, 2)};
  const auto ticks = Play(song, 5);
  ASSERT_EQ(ticks.size(), 5u);
  // Amplitudes 0x400, 0x800, 0x800 (held at the depth), ...; the offset is
  // (+-64 x 4 x amplitude) >> 16: +-4, +-8.
  const int want[] = {4608 + 4, 4608 - 8, 4608 + 8, 4608 - 8, 4608 + 8};
  for (size_t t = 0; t < 5; t++) EXPECT_EQ(ticks[t].voices[0].period, want[t]) << t;
}

// ---------------------------------------------------------------- flow and quirks

TEST(FastTrackerFlow, RowDelayBreaksJumpsAndLoops) {
  struct Case {
    const char *what;
    std::vector<std::vector<std::vector<Cell>>> patterns;
    std::vector<uint8_t> orders;
    // The (order, row) of each row read, in order.
    std::vector<std::pair<int, int>> rows;
  } cases[] = {
      // D10 breaks to row 10 of the next order (its digits read as decimal).
      {"D10", {Rows({{0, 0, 0, 0xD, 0x10}}, 16), Rows({}, 12)}, {0, 1}, {{0, 0}, {1, 10}, {1, 11}}},
      // B00 goes back to the first order: the song has come round.
      {"B00", {Rows({{}, {0, 0, 0, 0xB, 0}}, 4)}, {0}, {{0, 0}, {0, 1}}},
      // E62 plays rows 1-2 three times; the loop's start is left as the row
      // the next pattern starts at.
      // D03 on the only order: the wrap lands on row 3, which this pass has
      // not played, so the song plays on to the end of the pattern.
      {"D03 on the only order", {Rows({{0, 0, 0, 0xD, 0x03}}, 6)}, {0}, {{0, 0}, {0, 3}, {0, 4}, {0, 5}}},
      {"E60/E62, then the next pattern",
       {Rows({{}, {0, 0, 0, kE, 0x60}, {0, 0, 0, kE, 0x62}, {}}, 4), Rows({}, 4)},
       {0, 1},
       {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}, {1, 1}, {1, 2}, {1, 3}}},
  };
  for (const Case &c : cases) {
    Song song;
    song.speed = 1;
    song.channels = 1;
    song.patterns = c.patterns;
    song.orders = c.orders;
    const auto ticks = Play(song, 100);
    std::vector<std::pair<int, int>> rows;
    for (const auto &t : ticks)
      if (t.at.tick == 0) rows.emplace_back(t.at.order, t.at.row);
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

TEST(FastTrackerFlow, TheRightmostRowDelayWins) {
  Song song;
  song.channels = 2;
  song.speed = 1;
  song.patterns = {{{{0, 0, 0, kE, 0xE3}, {0, 0, 0, kE, 0xE1}}, {}}};
  const auto ticks = Play(song, 10);
  // EE1 on the right: row 0 plays twice (two ticks at speed 1), then row 1.
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].at.row, 0);
  EXPECT_EQ(ticks[1].at.row, 0);
  EXPECT_EQ(ticks[1].at.tick, 1);
  EXPECT_EQ(ticks[2].at.row, 1);
}

TEST(FastTrackerFlow, TheSongEndsWhereItWouldRepeatAndGoesOnFromTheRestart) {
  Song song;
  song.speed = 1;
  song.restart = 1;
  song.orders = {0, 1};
  song.patterns = {Rows({}, 2), Rows({}, 3)};
  std::unique_ptr<Rules> rules = RulesOf(song.Build());
  ASSERT_TRUE(rules);
  const auto first = qavtest::RunTracker(*rules, 100);
  EXPECT_EQ(first.size(), 5u);  // 2 + 3 rows at speed 1
  rules->StartNextPass();
  ASSERT_NE(rules->Step(false), 0u);
  EXPECT_EQ(rules->Position().order, 1);
  EXPECT_EQ(rules->Position().row, 0);
  EXPECT_EQ(rules->Name(), "tracker (FastTracker 2)");
}

// The fuzz seed built for the instruments: the file holds what it is for,
// and the envelopes move as the tracker moves them.
TEST(FastTrackerInstruments, TheInstrumentSeedReachesEnvelopesFadeoutAndWideData) {
  const examplesongs::Bytes bytes = examplesongs::XMInstrumentSong();
  const SourceSong source = SourceOf(bytes);
  ASSERT_TRUE(source.xm);
  ASSERT_EQ(source.xm->instruments.size(), 3u);
  ASSERT_EQ(source.xm->instruments[2].samples.size(), 1u);
  EXPECT_TRUE(source.xm->instruments[2].samples[0].adpcm);
  EXPECT_EQ(source.xm->instruments[2].samples[0].data.size(), 48u);
  const xm::Instrument &enveloped = source.xm->instruments[0];
  ASSERT_EQ(enveloped.samples.size(), 1u);
  const xm::Sample &wide = enveloped.samples[0];
  EXPECT_EQ(wide.type & 0x10, 0x10);
  EXPECT_EQ(wide.loop, xm::Loop::kPingPong);
  EXPECT_EQ(wide.length, 64u);
  EXPECT_EQ(wide.loopStart, 16u);
  EXPECT_EQ(wide.loopLength, 32u);
  EXPECT_EQ(wide.data[1], int16_t(0x8400));  // deltas summed at full width
  EXPECT_EQ(enveloped.volume.flags, 7);
  EXPECT_EQ(enveloped.panning.flags, 7);
  EXPECT_EQ(enveloped.fadeout, 0x400);
  EXPECT_EQ(enveloped.vibratoDepth, 8);

  std::unique_ptr<Rules> rules = RulesOf(bytes);
  ASSERT_TRUE(rules);
  StreamSettings stream;
  stream.channels = 2;
  const auto ticks = qavtest::RunTracker(*rules, 200, true, stream);
  EXPECT_EQ(ticks.size(), 72u);  // 16 + 8 rows at speed 3
  // Channel 0, ticks 0-11. Volume: 64 to the sustain point's 32 over four
  // ticks, held; K02 keys off on tick 8, where the envelope still gives 32
  // (x 31/32 of fade-out), then it climbs towards 48 as the fade-out takes
  // 1/32 a tick. Panning: the envelope's loop ends on its sustain point, so
  // with the key down the loop wins and it starts over from 0 every 6 ticks.
  const int volumes[] = {64, 56, 48, 40, 32, 32, 32, 32, 31, 34, 36, 39};
  const int pans[] = {0, 42, 85, 127, 170, 213, 0, 42, 85, 127, 170, 213};
  ASSERT_GE(ticks.size(), 12u);
  bool sounds = false;
  for (size_t t = 0; t < 12; t++) {
    EXPECT_EQ(ticks[t].voices[0].volume, volumes[t]) << "tick " << t;
    EXPECT_EQ(ticks[t].voices[0].pan, pans[t]) << "tick " << t;
    sounds = sounds || ticks[t].firstWord != 0;
  }
  EXPECT_TRUE(sounds);
  // No effect moves the pitch on those ticks: the auto-vibrato does.
  std::set<int> periods;
  for (size_t t = 0; t < 12; t++) periods.insert(ticks[t].voices[0].period);
  EXPECT_GE(periods.size(), 3u);
}

TEST(FastTrackerFlow, SavedStatesPlayOnAlike) {
  Song song;
  song.channels = 2;
  Instrument ins;
  ins.volume = {{{0, 64}, {10, 20}, {30, 50}}, 1, 0, 2, 1 | 4};
  ins.vibDepth = 4;
  ins.vibRate = 9;
  Sample wide;
  for (int i = 0; i < 200; i++) wide.bytes.insert(wide.bytes.end(), {uint8_t((i * 7) & 0xFF), uint8_t(i)});
  wide.type = 0x10 | 2;
  wide.loopStart = 20;
  wide.loopLength = 300;
  ins.samples = {wide};
  song.instruments = {ins};
  song.patterns = {{{{C4, 1, 0, 4, 0x37}, {C4 + 7, 1}}, {}, {{0, 0, 0, 0xA, 1}}, {{KeyOff}}}};
  std::unique_ptr<Rules> rules = RulesOf(song.Build());
  ASSERT_TRUE(rules);
  StreamSettings stream;
  stream.channels = 2;
  LiveSettings live;
  live.interpolation = Interpolation::kCubic;
  rules->Start(stream, live);
  for (int t = 0; t < 5; t++) rules->Step(true);
  const std::unique_ptr<RulesState> saved = rules->Save();
  const std::vector<int16_t> once = qavtest::MixedWords(*rules, 10, 2);
  rules->Restore(*saved);
  const std::vector<int16_t> again = qavtest::MixedWords(*rules, 10, 2);
  EXPECT_EQ(once, again);
  bool sounds = false;
  for (int16_t w : once) sounds = sounds || w != 0;
  EXPECT_TRUE(sounds);
}

}  // namespace

// ---------------------------------------------------------------- volume ramping

// The tracker's mixer ramps every change of level (ft2-clone, ft2_audio.c):
// one set outright (Cxx, the volume column, an instrument's volume, a cut)
// over 5 ms, 220 frames at 44,100 Hz; a slide's step over the whole tick
// (882 frames at 125 BPM); a note's start in from silence, while what played
// fades out over 5 ms beside it. A flat sample makes the level the words.
TEST(FastTrackerRamping, ChangesOfLevelAreSpreadAsTheTrackersMixerSpreadsThem) {
  struct Case {
    const char *what;
    std::vector<Cell> rows;  // speed 1: a row a tick
    size_t at;               // the frame where the change begins
    uint32_t frames;         // the ramp's length
    double from, to;         // the levels around it, as shares of the first row's
  } cases[] = {
      {"C00 on row 1: 5 ms down", {{C4, 1}, {0, 0, 0, 0xC, 0x00}}, 882, 220, 1.0, 0.0},
      {"volume column 0x30 on row 1: 5 ms to half", {{C4, 1}, {0, 0, 0x30}}, 882, 220, 1.0, 0.5},
      {"EC0 cuts in 5 ms", {{C4, 1}, {0, 0, 0, kE, 0xC0}}, 882, 220, 1.0, 0.0},
      {"the note's start comes in over 5 ms", {{C4, 1}}, 0, 220, 0.0, 1.0},
  };
  for (const Case &c : cases) {
    Song song;
    song.speed = 1;
    song.instruments[0].samples = {Flat(8192, 64)};
    song.instruments[0].samples[0].type = 1;
    song.instruments[0].samples[0].loopLength = 8192;
    song.patterns = {Rows(c.rows, 4)};
    std::unique_ptr<Rules> rules = RulesOf(song.Build());
    ASSERT_TRUE(rules);
    const std::vector<int16_t> words = qavtest::MixedWords(*rules, 3);
    ASSERT_GT(words.size(), c.at + c.frames + 10) << c.what;
    const double full = words[600];  // the first row's level, its ramp over
    ASSERT_GT(full, 1000) << c.what;
    // Before, at the start, half way and after the ramp.
    if (c.at > 0) {
      EXPECT_NEAR(words[c.at - 1] / full, c.from, 0.01) << c.what;
    }
    EXPECT_NEAR(words[c.at + c.frames / 2] / full, (c.from + c.to) / 2, 0.08) << c.what;
    EXPECT_NEAR(words[c.at + c.frames + 5] / full, c.to, 0.01) << c.what;
    EXPECT_NE(words[c.at + 1], words[c.at + c.frames - 1]) << c.what << ": no ramp";
  }
}

// A slide's step spreads over its tick: A0F from 64 at speed 2 moves 15
// volume steps on the row's second tick, reached at that tick's end.
TEST(FastTrackerRamping, ASlideRampsOverTheWholeTick) {
  Song song;
  song.speed = 2;
  song.instruments[0].samples = {Flat(8192, 64)};
  song.instruments[0].samples[0].type = 1;
  song.instruments[0].samples[0].loopLength = 8192;
  song.patterns = {Rows({{C4, 1, 0, 0xA, 0x0F}}, 2)};
  std::unique_ptr<Rules> rules = RulesOf(song.Build());
  ASSERT_TRUE(rules);
  const std::vector<int16_t> words = qavtest::MixedWords(*rules, 2);
  ASSERT_EQ(words.size(), 2 * 882u);
  const double full = words[600];
  EXPECT_NEAR(words[882 + 441] / full, (64 + 49) / 128.0, 0.02);
  EXPECT_NEAR(words[2 * 882 - 1] / full, 49 / 64.0, 0.02);
}
