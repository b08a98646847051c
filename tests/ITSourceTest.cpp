// IT reader: the sample decompressor against bit streams worked by hand, the
// song as Impulse Tracker loads it (orders, old and new instruments, sample
// conversions, pattern memories, MIDI configuration, message), hostile
// files, the library's refusal under the classic rules, and every IT file of
// the peer tests.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builders/ITBuilder.h"
#include "loaders/ITCompression.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "qav/qav.h"

namespace {

// Values written least significant bit first, as the compressed blocks hold
// them: each pair is (value, width).
std::vector<uint8_t> Bits(std::initializer_list<std::pair<uint32_t, unsigned>> fields) {
  std::vector<uint8_t> out;
  unsigned at = 0;
  for (const auto &[value, width] : fields)
    for (unsigned i = 0; i < width; i++, at++) {
      if (at / 8 >= out.size()) out.push_back(0);
      out[at / 8] |= uint8_t(((value >> i) & 1) << (at % 8));
    }
  return out;
}

std::vector<int16_t> Decode(const std::vector<uint8_t> &block, uint32_t points, bool wide, bool twice,
                            bool *complete = nullptr) {
  std::vector<int16_t> out;
  const bool ok = it::DecodeCompressedBlock(block.data(), block.size(), points, wide, twice, out);
  if (complete) *complete = ok;
  return out;
}

std::vector<int16_t> Scaled(std::initializer_list<int> points) {
  std::vector<int16_t> out;
  for (int p : points) out.push_back(int16_t(p * 256));
  return out;
}

// 8-bit: every way the width changes, each followed by differences read at
// the new width.
//   width 9: +3, -2 (0xFE), then 0x102 -> width 3
//   width 3: +3 (011), -1 (111), escape 100 + field 6 -> 7, not below 3: width 8
//   width 8: +5, then 0x7C (border 0x7B + 1) -> 1
//   width 1: +0, escape 1 + field 1 -> 2, not below 1: width 3
//   width 3: +1
const std::vector<uint8_t> kEightBitBlock = Bits({{3, 9}, {0xFE, 9}, {0x102, 9}, {3, 3}, {7, 3}, {4, 3}, {6, 3},
                                                  {5, 8}, {0x7C, 8}, {0, 1}, {1, 1}, {1, 3}, {1, 3}});

TEST(ITCompression, EightBitWidthChangesAndBothIntegrations) {
  EXPECT_EQ(Decode(kEightBitBlock, 7, false, false), Scaled({3, 1, 4, 3, 8, 8, 9}));
  // IT 2.15 integrates the differences once more.
  EXPECT_EQ(Decode(kEightBitBlock, 7, false, true), Scaled({3, 4, 8, 11, 19, 27, 36}));
}

TEST(ITCompression, SixteenBitWidthChanges) {
  //   width 17: +16, then 0x10004 -> 5
  //   width 5: -1 (11111), escape 10000 + field 9 -> 10, not below 5: width 11
  //   width 11: +5, -1 (0x7FF), then border 0x3F7 + 16 -> 16, not below 11: width 17
  //   width 17: 0xFFFF (-1)
  const std::vector<uint8_t> block = Bits({{16, 17}, {0x10004, 17}, {31, 5}, {16, 5}, {9, 4}, {5, 11},
                                           {0x7FF, 11}, {0x407, 11}, {0xFFFF, 17}});
  EXPECT_EQ(Decode(block, 5, true, false), (std::vector<int16_t>{16, 15, 20, 19, 18}));
  EXPECT_EQ(Decode(block, 5, true, true), (std::vector<int16_t>{16, 31, 51, 70, 88}));
}

TEST(ITCompression, PointsWrapAtTheirWidth) {
  const std::vector<uint8_t> block = Bits({{0x7F, 9}, {1, 9}, {0xFF, 9}});
  EXPECT_EQ(Decode(block, 3, false, false), Scaled({127, -128, 127}));
  const std::vector<uint8_t> wide = Bits({{0x7FFF, 17}, {1, 17}});
  EXPECT_EQ(Decode(wide, 2, true, false), (std::vector<int16_t>{32767, -32768}));
}

TEST(ITCompression, ACorruptOrShortBlockEndsTheSample) {
  struct Case {
    const char *what;
    std::vector<uint8_t> block;
    std::vector<int16_t> points;
  };
  const Case cases[] = {
      {"width change to 0", Bits({{2, 9}, {0x1FF, 9}, {1, 9}}), Scaled({2})},
      {"width change past 9", Bits({{2, 9}, {0x109, 9}, {1, 9}}), Scaled({2})},
      {"bits end before the points", Bits({{2, 9}, {1, 9}}), Scaled({2, 3})},
      {"no bytes at all", {}, {}},
  };
  for (const Case &c : cases) {
    bool complete = true;
    EXPECT_EQ(Decode(c.block, 4, false, false, &complete), c.points) << c.what;
    EXPECT_FALSE(complete) << c.what;
  }
}

// Each block starts again from width 9 and zero: the second block's first
// difference is the point itself.
TEST(ITCompression, EveryBlockStartsAfresh) {
  std::vector<uint8_t> stream;
  const auto addBlock = [&](const std::vector<uint8_t> &bits) {
    stream.push_back(uint8_t(bits.size()));
    stream.push_back(uint8_t(bits.size() >> 8));
    stream.insert(stream.end(), bits.begin(), bits.end());
  };
  // 0x8000 points: +5, then width 1 for the rest (0x7FFF zero bits).
  std::vector<uint8_t> first = Bits({{5, 9}, {0x100, 9}});
  first.resize(first.size() + 0x7FFF / 8 + 1);
  addBlock(first);
  addBlock(Bits({{1, 9}, {1, 9}}));
  ByteReader file(stream);
  std::vector<int16_t> out;
  it::ReadCompressedSample(file, 0x8002, false, false, out);
  ASSERT_EQ(out.size(), 0x8002u);
  EXPECT_EQ(out[0], 5 * 256);
  EXPECT_EQ(out[0x7FFF], 5 * 256);
  EXPECT_EQ(out[0x8000], 1 * 256);
  EXPECT_EQ(out[0x8001], 2 * 256);
}

SourceSong Read(const std::vector<uint8_t> &bytes) {
  ByteReader file(bytes);
  SourceSong song;
  ReadITSource(file, song);
  return song;
}

TEST(ITSource, HeaderAndTheOrdersTheTrackerKeeps) {
  ITBuilder b;
  b.title = "header";
  b.flags = 1 | 4 | 16;
  b.globalVolume = 100, b.mixVolume = 80, b.speed = 3, b.tempo = 150, b.separation = 64;
  b.channelPan[5] = 100, b.channelPan[6] = 32 + 128, b.channelVolume[7] = 10;
  b.orders = {2, 254, 0, 1, 255};
  const SourceSong song = Read(b.Build().bytes);
  ASSERT_EQ(song.format, SourceFormat::kIT);
  const it::Song &s = *song.it;
  EXPECT_EQ(s.title, "header");
  EXPECT_TRUE(s.Has(it::kInstruments) && s.Has(it::kOldEffects) && !s.Has(it::kLinearSlides));
  EXPECT_EQ(s.globalVolume, 100);
  EXPECT_EQ(s.mixVolume, 80);
  EXPECT_EQ(s.speed, 3);
  EXPECT_EQ(s.tempo, 150);
  EXPECT_EQ(s.separation, 64);
  EXPECT_EQ(s.channelPan[5], 100);
  EXPECT_EQ(s.channelPan[6], 160);
  EXPECT_EQ(s.channelVolume[7], 10);
  // The last stored entry is dropped, whatever it is, and the rest is 255.
  EXPECT_EQ(std::vector<uint8_t>(s.orders.begin(), s.orders.begin() + 6),
            (std::vector<uint8_t>{2, 254, 0, 1, 255, 255}));
  b.orders = {3, 4};
  EXPECT_EQ(Read(b.Build().bytes).it->orders[1], 255);
  b.orders = {7};
  EXPECT_EQ(Read(b.Build().bytes).it->orders[0], 255);
  EXPECT_EQ(Read(b.Build().bytes).it->patterns.size(), it::kMaxPatterns);
}

TEST(ITSource, NewAndOldInstruments) {
  ITBuilder b;
  ITBuilder::Instrument ins;
  ins.name = "lead";
  ins.nna = 3, ins.dct = 1, ins.dca = 2, ins.fadeOut = 300;
  ins.pitchPanSeparation = -8, ins.pitchPanCentre = 48, ins.globalVolume = 90, ins.pan = 20;
  ins.randomVolume = 25, ins.randomPan = 10, ins.filterCutoff = 0x80 | 60, ins.filterResonance = 0x80 | 30;
  ins.volume = {1 | 2, {{64, 0}, {32, 10}, {0, 20}}, 1, 2, 0, 0};
  ins.pitch = {1 | 128, {{-32, 0}, {32, 4}}, 0, 0, 0, 0};
  std::array<std::array<uint8_t, 2>, 120> keys{};
  keys[60] = {72, 2};
  ins.keyboard = keys;
  b.instruments = {ins};
  const it::Instrument fresh = Read(b.Build().bytes).it->instruments.at(0);
  EXPECT_EQ(fresh.name, "lead");
  EXPECT_EQ(fresh.nna, 3);
  EXPECT_EQ(fresh.dct, 1);
  EXPECT_EQ(fresh.dca, 2);
  EXPECT_EQ(fresh.fadeOut, 300);
  EXPECT_EQ(fresh.pitchPanSeparation, -8);
  EXPECT_EQ(fresh.pitchPanCentre, 48);
  EXPECT_EQ(fresh.globalVolume, 90);
  EXPECT_EQ(fresh.pan, 20);
  EXPECT_EQ(fresh.filterCutoff, 0x80 | 60);
  EXPECT_EQ(fresh.filterResonance, 0x80 | 30);
  EXPECT_EQ(fresh.keyboard[60], (std::array<uint8_t, 2>{72, 2}));
  EXPECT_EQ(fresh.volumeEnvelope.count, 3);
  EXPECT_EQ(fresh.volumeEnvelope.nodes[1].value, 32);
  EXPECT_EQ(fresh.volumeEnvelope.nodes[2].tick, 20);
  EXPECT_EQ(fresh.volumeEnvelope.loopEnd, 2);
  EXPECT_EQ(fresh.pitchEnvelope.flags, 1 | 128);
  EXPECT_EQ(fresh.pitchEnvelope.nodes[0].value, -32);

  // IT 1.xx: fade-out doubled, duplicate check by note, no pan or pitch
  // envelope, the defaults the tracker fills in.
  b.compatibleWith = 0x0100;
  ins.fadeOut = 200, ins.dct = 1;
  b.instruments = {ins};
  const it::Instrument old = Read(b.Build().bytes).it->instruments.at(0);
  EXPECT_EQ(old.fadeOut, 400);
  EXPECT_EQ(old.nna, 3);
  EXPECT_EQ(old.dct, 1);
  EXPECT_EQ(old.dca, 0);
  EXPECT_EQ(old.globalVolume, 128);
  EXPECT_EQ(old.pitchPanCentre, 60);
  EXPECT_EQ(old.pan, 32 + 128);
  EXPECT_EQ(old.volumeEnvelope.flags, 1 | 2);
  EXPECT_EQ(old.volumeEnvelope.count, 3);
  EXPECT_EQ(old.volumeEnvelope.nodes[1].value, 32);
  EXPECT_EQ(old.volumeEnvelope.nodes[1].tick, 10);
  EXPECT_EQ(old.panEnvelope.count, 2);
  EXPECT_EQ(old.panEnvelope.nodes[1].tick, 99);
  EXPECT_EQ(old.pitchEnvelope.flags, 0);
  EXPECT_EQ(old.keyboard[60], (std::array<uint8_t, 2>{72, 2}));
}

TEST(ITSource, SampleDataAsTheTrackerLoadsIt) {
  struct Case {
    const char *what;
    ITBuilder::Sample sample;
    std::vector<int16_t> points;
  };
  const auto sample = [](uint8_t flags, uint8_t convert, std::vector<uint8_t> data, uint32_t length) {
    ITBuilder::Sample s;
    s.flags = flags, s.convert = convert, s.data = std::move(data), s.length = length;
    return s;
  };
  const std::vector<uint8_t> compressed8 = [] {
    std::vector<uint8_t> bits = Bits({{3, 9}, {0xFE, 9}});
    bits.insert(bits.begin(), {uint8_t(bits.size()), 0});
    return bits;
  }();
  const Case cases[] = {
      {"8-bit signed", sample(1, 1, {0x01, 0xFF, 0x80}, 3), {256, -256, -32768}},
      {"8-bit unsigned", sample(1, 0, {0x80, 0x81, 0x00}, 3), {0, 256, -32768}},
      {"16-bit signed", sample(1 | 2, 1, {0x34, 0x12, 0x00, 0x80}, 2), {0x1234, -32768}},
      {"16-bit unsigned", sample(1 | 2, 0, {0x00, 0x80, 0xFF, 0xFF}, 2), {0, 32767}},
      {"stereo: the left channel", sample(1 | 4, 1, {1, 2, 9, 9}, 2), {256, 512}},
      {"compressed 2.14", sample(1 | 8, 1, compressed8, 2), {3 * 256, 1 * 256}},
      {"compressed 2.15", sample(1 | 8, 1 | 4, compressed8, 2), {3 * 256, 4 * 256}},
      {"delta without compression", sample(1, 1 | 4, {1, 2}, 2), {}},
      {"big-endian", sample(1 | 2, 1 | 2, {1, 2}, 1), {}},
      {"no data flag", sample(0, 1, {1, 2}, 2), {}},
      {"longer than the file", sample(1, 1, {5, 6}, 1000), {5 * 256, 6 * 256}},
  };
  for (const Case &c : cases) {
    ITBuilder b;
    b.samples = {c.sample};
    const SourceSong song = Read(b.Build().bytes);
    ASSERT_EQ(song.it->samples.size(), 1u) << c.what;
    EXPECT_EQ(song.it->samples[0].data, c.points) << c.what;
  }
}

TEST(ITSource, SampleHeaderFields) {
  ITBuilder b;
  ITBuilder::Sample s;
  s.name = "kick", s.globalVolume = 40, s.volume = 50, s.pan = 0x80 | 10, s.c5Speed = 22050;
  s.flags = 1 | 16 | 32 | 64;
  s.loopBegin = 1, s.loopEnd = 3, s.sustainBegin = 0, s.sustainEnd = 2;
  s.vibratoSpeed = 5, s.vibratoDepth = 6, s.vibratoRate = 7, s.vibratoType = 3;
  s.data = {1, 2, 3, 4};
  b.samples = {s};
  const it::Sample got = Read(b.Build().bytes).it->samples.at(0);
  EXPECT_EQ(got.name, "kick");
  EXPECT_EQ(got.globalVolume, 40);
  EXPECT_EQ(got.volume, 50);
  EXPECT_EQ(got.pan, 0x80 | 10);
  EXPECT_EQ(got.c5Speed, 22050u);
  EXPECT_EQ(got.flags, 1 | 16 | 32 | 64);
  EXPECT_EQ(got.length, 4u);
  EXPECT_EQ(got.loopEnd, 3u);
  EXPECT_EQ(got.sustainEnd, 2u);
  EXPECT_EQ(got.vibratoRate, 7);
  EXPECT_EQ(got.vibratoType, 3);
}

// The packed rows: a new mask for a channel, values repeated through the
// upper mask bits, a mask reused without being stored again.
TEST(ITSource, PatternMemories) {
  ITBuilder b;
  ITBuilder::Pattern p;
  p.rows = 4;
  p.packed = {
      0x81, 0x0F, 60, 1, 32, 4, 0x11,  // row 0, channel 0: all four fields
      0x83, 0x01, 48,                  // channel 2: a note only
      0,
      0x81, 0xF0,  // row 1, channel 0: repeat every field
      0x03,        // channel 2: the last mask again, a new note
      62, 0,
      0,           // row 2: empty
      0x81, 0x22, 5, 0,  // row 3, channel 0: new instrument, last command; mask 0x22
  };
  b.patterns = {p};
  const SourceSong song = Read(b.Build().bytes);
  const it::Pattern &pat = song.it->patterns.at(0);
  EXPECT_EQ(pat.rows, 4);
  struct Expect {
    unsigned row, channel, fields, note, instrument, volume, command, param;
  };
  const Expect expected[] = {
      {0, 0, 15, 60, 1, 32, 4, 0x11}, {0, 2, 1, 48, 0, 0, 0, 0}, {1, 0, 15, 60, 1, 32, 4, 0x11},
      {1, 2, 1, 62, 0, 0, 0, 0},      {3, 0, 2, 0, 5, 0, 0, 0},
  };
  std::vector<it::Event> got;
  for (unsigned row = 0; row < 4; row++) {
    const it::Event *first, *last;
    pat.RowEvents(row, first, last);
    for (const it::Event *e = first; e != last; e++) {
      EXPECT_TRUE(std::any_of(std::begin(expected), std::end(expected), [&](const Expect &x) {
        return x.row == row && x.channel == e->channel && x.fields == e->fields &&
               (!(x.fields & 1) || x.note == e->note) && (!(x.fields & 2) || x.instrument == e->instrument) &&
               (!(x.fields & 4) || x.volume == e->volume) &&
               (!(x.fields & 8) || (x.command == e->command && x.param == e->param));
      })) << "row " << row << " channel " << int(e->channel);
      got.push_back(*e);
    }
  }
  EXPECT_EQ(got.size(), std::size(expected));
  // A pattern the file does not have is 64 empty rows.
  EXPECT_EQ(song.it->patterns.at(1).rows, 64);
}

TEST(ITSource, MidiConfigurationMessageAndEditHistory) {
  ITBuilder b;
  const it::MidiConfig defaults = Read(b.Build().bytes).it->midi;
  EXPECT_EQ(defaults.parametered[0], "F0F000z");
  EXPECT_EQ(defaults.fixed[0], "F0F00100");
  EXPECT_EQ(defaults.fixed[15], "F0F00178");
  EXPECT_EQ(defaults.fixed[16], "");
  EXPECT_EQ(defaults.global[0], "FF");

  std::vector<std::string> midi(153);
  midi[0] = "FA";
  midi[9 + 1] = "F0F001z";
  midi[25 + 127] = "F0F00042";
  b.midi = midi;
  b.editHistory = 3;  // skipped: the configuration follows it
  b.message = "line one\rline two";
  const it::Song s = *Read(b.Build().bytes).it;
  EXPECT_EQ(s.midi.global[0], "FA");
  EXPECT_EQ(s.midi.parametered[0], "");
  EXPECT_EQ(s.midi.parametered[1], "F0F001z");
  EXPECT_EQ(s.midi.fixed[127], "F0F00042");
  EXPECT_EQ(s.message, "line one\rline two");
}

TEST(ITSource, TrackerNames) {
  EXPECT_EQ(it::TrackerName(0x0214), "Impulse Tracker 2.14");
  EXPECT_EQ(it::TrackerName(0x0100), "Impulse Tracker 1.00");
  EXPECT_EQ(it::TrackerName(0x1020), "Schism Tracker");
  EXPECT_EQ(it::TrackerName(0x5117), "OpenMPT 1.17");
  EXPECT_EQ(it::TrackerName(0x7000), "unknown tracker (Cwt/v 0x7000)");
}

// Cut at every length, or with offsets and counts pointing anywhere, a file
// loads what it holds and no more.
TEST(ITSource, HostileFiles) {
  ITBuilder b;
  b.instruments = {ITBuilder::Instrument{}};
  ITBuilder::Sample s;
  s.flags = 1 | 8;
  s.length = 100;
  s.data = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  b.samples = {s};
  b.patterns = {{64, ITBuilder::Pack({{0, 0, 60, 1, 64, 1, 3}, {5, 63, 255}})}};
  const std::vector<uint8_t> whole = b.Build().bytes;
  for (size_t cut = 0; cut <= whole.size(); cut++) {
    const SourceSong song = Read(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
    EXPECT_EQ(song.format == SourceFormat::kIT, cut >= 192) << cut;
  }
  std::vector<uint8_t> wild = whole;
  PutLE16(wild, 0x20, 0xFFFF);  // orders, instruments, samples, patterns
  PutLE16(wild, 0x22, 0xFFFF);
  PutLE16(wild, 0x24, 0xFFFF);
  PutLE16(wild, 0x26, 0xFFFF);
  const SourceSong song = Read(wild);
  ASSERT_EQ(song.format, SourceFormat::kIT);
  EXPECT_EQ(song.it->instruments.size(), it::kMaxInstruments);
  EXPECT_EQ(song.it->samples.size(), it::kMaxSamples);
  EXPECT_EQ(song.it->patterns.size(), it::kMaxPatterns);
  // A row count past 1024 is cut there.
  std::vector<uint8_t> tall = whole;
  PutLE16(tall, b.Build().patternAt[0] + 2, 0xFFFF);
  EXPECT_EQ(Read(tall).it->patterns[0].rows, 1024);
  std::vector<uint8_t> notIT = whole;
  notIT[3] = 'N';
  EXPECT_EQ(Read(notIT).format, SourceFormat::kNone);
}

// The library finds an IT file by its content; the classic rules refuse it,
// naming it.
TEST(ITSource, TheClassicRulesRefuseIT) {
  ITBuilder b;
  b.patterns = {{64, ITBuilder::Pack({{0, 0, 60, -1, -1, -1}})}};
  const std::vector<uint8_t> bytes = b.Build().bytes;
  EXPECT_STREQ(qav_probe(bytes.data(), bytes.size(), "song.it"), "IT");
  int error = 0;
  char detail[256];
  qav_module *m = qav_module_create_detailed(bytes.data(), bytes.size(), "song.it", nullptr, 0, nullptr, nullptr,
                                             &error, detail, sizeof detail);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(error, QAV_ERROR_NOT_PLAYABLE);
  EXPECT_STREQ(detail, "'song.it' is an IT file, which the classic rules do not play");
}

std::string PeerDir() { return std::string(QAV_CORPUS_DIR) + "/../peertests"; }

// Every IT file of libxmp's player tests loads: its patterns, and a sample
// with data for each sample header that has some.
TEST(ITSource, EveryPeerTestFileLoads) {
  DIR *dir = opendir((PeerDir() + "/data").c_str());
  if (!dir) GTEST_SKIP() << "no peer tests at " << PeerDir() << ": nothing to load";
  unsigned files = 0;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".it") != 0) continue;
    std::ifstream in(PeerDir() + "/data/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const SourceSong song = Read(bytes);
    ASSERT_EQ(song.format, SourceFormat::kIT) << name;
    files++;
    for (const it::Sample &s : song.it->samples) {
      if ((s.flags & it::kSampleData) && s.length > 0 && !(s.convert & ~5u)) {
        EXPECT_EQ(s.data.size(), s.length) << name << " sample " << s.name;
      }
    }
  }
  closedir(dir);
  EXPECT_EQ(files, 60u);
}

}  // namespace
