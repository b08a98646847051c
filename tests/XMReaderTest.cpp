// XM reader: the description it prints, where its walk ends on a short or
// hostile file, and that the song it is handed stays as it was.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "builders/XMBuilder.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "tests/Console.h"
#include "tests/ScratchDir.h"

namespace {

using qavtest::Captured;
using qavtest::UpToLine;
using Instrument = XMBuilder::Instrument;
using Sample = XMBuilder::Sample;
using Pattern = XMBuilder::Pattern;

std::vector<uint8_t> Bytes(size_t count, uint8_t value) { return std::vector<uint8_t>(count, value); }

// Notes 0..95 play samples 0..7, one per octave.
std::array<uint8_t, 96> OctaveMap() {
  std::array<uint8_t, 96> map;
  for (size_t n = 0; n < 96; n++) map[n] = uint8_t(n / 12);
  return map;
}
// The note-to-sample line: 96 values, each followed by a space.
std::string MapLine(const std::array<uint8_t, 96> &map) {
  // The uint8_t promotes to int in std::to_string, so sample 7 prints as the digit "7", not as a
  // control character. The space after the last value stays in front of the newline, and the
  // comparisons need it there.
  std::string line;
  for (uint8_t sample : map) line += std::to_string(sample) + " ";
  return line + "\n";
}

// Each test builds an image, hands it to Walk and then looks at console and endPosition, which
// belong to the latest walk. The song and the transfer are set up once per test, so in a test with
// many walks a change made by one of them also shows after the later ones.
class XMRead : public testing::Test {
 protected:
  // A song that a MOD load might have left: the walk must not change it.
  void SetUp() override {
    song.name = "earlier song";
    song.numChannels = 4;
    song.numSamples = 1;
    song.numPatterns = 1;
    song.numOrders = 1;
    song.initialSpeed = 6;
    song.initialTempo = 125;
    song.orders[0] = 0;
    // This entry lies past numOrders, which is 1. With a value other than zero there, clearing or
    // rewriting the unused part of the order list would show up too.
    song.orders[1] = 9;
    transfer.song = &song;
    transfer.samples.resize(1);
    transfer.samples[0].name = "kept";
    transfer.samples[0].length = 2;
    transfer.samples[0].data = {1, -1};
    transfer.patterns.push_back(MakeEmptyPattern(4, 64));
    // The copy has to come after all the song fields are set, since ExpectSongUntouched compares
    // against it. It does not cover the transfer's samples and patterns; those are checked against
    // literal values instead.
    before = song;
  }

  // Decodes the bytes with a fresh reader and loader, so no read position carries over from an
  // earlier call. The console text is replaced, not appended to, and the song is checked after
  // each walk, which spares the tests from doing it themselves.
  void Walk(const std::vector<uint8_t> &bytes) {
    ByteReader reader(bytes);
    LoaderXM loader;
    console = Captured([&] { loader.Decode(reader, &transfer); });
    endPosition = reader.tell();
    ExpectSongUntouched();
  }

  // An ASSERT that fails here leaves this function but not Walk or the test that called it, so a
  // test goes on to its own checks afterwards.
  void ExpectSongUntouched() const {
    EXPECT_EQ(transfer.song, &song);
    EXPECT_EQ(song.name, before.name);
    EXPECT_EQ(song.numChannels, before.numChannels);
    EXPECT_EQ(song.numSamples, before.numSamples);
    EXPECT_EQ(song.numPatterns, before.numPatterns);
    EXPECT_EQ(song.numOrders, before.numOrders);
    EXPECT_EQ(song.initialSpeed, before.initialSpeed);
    EXPECT_EQ(song.initialTempo, before.initialTempo);
    // Compares the whole array, including the entries behind numOrders.
    EXPECT_EQ(std::memcmp(song.orders, before.orders, sizeof song.orders), 0);
    // The size must be fatal when wrong, because the next lines index samples[0]; the same holds
    // for the patterns below.
    ASSERT_EQ(transfer.samples.size(), 1u);
    EXPECT_EQ(transfer.samples[0].name, "kept");
    EXPECT_EQ(transfer.samples[0].data, std::vector<int8_t>({1, -1}));
    ASSERT_EQ(transfer.patterns.size(), 1u);
    EXPECT_EQ(transfer.patterns[0].tracks.size(), 4u);
  }

  _QAVSong song, before;
  _QAVTransfer transfer;
  std::string console;
  uint64_t endPosition = 0;
};

// Three instruments: three samples with full-width names, none, one.
XMBuilder ThreeInstruments() {
  XMBuilder b;
  b.name = "twenty characters!!!";  // fills the field; byte 37 follows
  // The highest order entry is 1, which gives the printed pattern count of 1 + 1 = 2 and matches
  // the two patterns stored below.
  b.orders[0] = 1;
  b.songLength = 2;
  b.patterns = {Pattern{64, {0x80}, {}}, Pattern{32, Bytes(7, 0x81), {}}};
  Instrument three;
  three.name = "three";
  three.noteSamples = OctaveMap();
  // The three lengths 10, 0 and 30 differ, and the middle sample has no data at all, so a walk
  // that mixed up lengths or stumbled over an empty sample would lose its place before the next
  // instrument.
  three.samples = {Sample{"twenty-two characters!", Bytes(10, 0x11), {}},
                   Sample{"empty", {}, {}},
                   Sample{"last one, also 22 wide", Bytes(30, 0x33), {}}};
  Instrument none;
  none.name = "no samples";
  none.headerSize = 263;  // as trackers write it; the walk still takes 29 bytes
  Instrument after;
  after.name = "after";
  after.samples = {Sample{"tail", Bytes(5, 0x55), {}}};
  b.instruments = {three, none, after};
  return b;
}

// The expected output for the whole file; tests with a cut file compare against a beginning of it.
// The instrument without samples goes from its name straight to the next instrument, with no
// sample count, header size or note map. MapLine({}) gives 96 zeros, the map of an instrument that
// sets none.
const std::string kThreeInstrumentsConsole =
    "Reading data...\n"
    "ID: Extended Module: \n"
    "Module name: twenty characters!!!\n"
    "Number of channels: 4\n"
    "Number of patterns: 2\n"
    "Number of instruments: 3\n"
    "Header size 276, 336\n"
    "Pattern count: 2\n"
    "Reading data for pattern #0\n"
    "Reading data for pattern #1\n"
    "Reading data for instrument #0\n"
    "Instrument header size: 263\n"
    "Instrument name: 'three'\n"
    "Number of samples 3\n"
    "Sample header size: 40\n" +
    MapLine(OctaveMap()) +
    "Length of sample [0] 10\n"
    "Name of sample [0] 'twenty-two characters!'\n"
    "Length of sample [1] 0\n"
    "Name of sample [1] 'empty'\n"
    "Length of sample [2] 30\n"
    "Name of sample [2] 'last one, also 22 wide'\n"
    "Reading data for instrument #1\n"
    "Instrument header size: 263\n"
    "Instrument name: 'no samples'\n"
    "Reading data for instrument #2\n"
    "Instrument header size: 263\n"
    "Instrument name: 'after'\n"
    "Number of samples 1\n"
    "Sample header size: 40\n" +
    MapLine({}) +
    "Length of sample [0] 5\n"
    "Name of sample [0] 'tail'\n";

TEST_F(XMRead, TwoPatternsAndOneSampleArePrintedInOrderAndTheWalkEndsBehindTheData) {
  XMBuilder b;
  b.name = "two patterns";
  b.channels = 8;
  b.headerSize = 300;  // printed only: the patterns still start at 336
  b.orders[0] = 0;
  b.orders[1] = 1;
  b.songLength = 2;
  b.patterns = {Pattern{64, {0x80, 0x80, 0x80}, {}}, Pattern{64, {}, {}}};
  Instrument lead;
  lead.name = "lead";
  lead.headerSize = 300;       // printed only
  lead.sampleHeaderSize = 44;  // printed only
  lead.noteSamples = OctaveMap();
  lead.samples = {Sample{"lead sample", Bytes(1000, 0xA5), {}}};
  b.instruments = {lead};
  const XMBuilder::Image image = b.Build();

  Walk(image.bytes);

  EXPECT_EQ(console,
            "Reading data...\n"
            "ID: Extended Module: \n"
            "Module name: two patterns\n"
            "Number of channels: 8\n"
            "Number of patterns: 2\n"
            "Number of instruments: 1\n"
            "Header size 300, 336\n"
            "Pattern count: 2\n"
            "Reading data for pattern #0\n"
            "Reading data for pattern #1\n"
            "Reading data for instrument #0\n"
            "Instrument header size: 300\n"
            "Instrument name: 'lead'\n"
            "Number of samples 1\n"
            "Sample header size: 44\n" +
                MapLine(OctaveMap()) +
                "Length of sample [0] 1000\n"
                "Name of sample [0] 'lead sample'\n");
  // The sample header counts as 40 bytes although the file states 44, and the 1000 data bytes
  // follow it directly. Were the stated size used, the walk would come out 4 bytes further on.
  EXPECT_EQ(endPosition, image.sampleHeaderAt[0][0] + 40 + 1000);
  EXPECT_EQ(endPosition, image.bytes.size());
}

TEST_F(XMRead, SampleHeadersComeBeforeTheirDataAndAnInstrumentWithoutSamplesTakesItsHeaderOnly) {
  const XMBuilder::Image image = ThreeInstruments().Build();
  // Checks the image itself before the walk: the instrument without samples takes up 29 bytes even
  // though its header states 263. If the builder laid it out otherwise, the end position below
  // would prove nothing.
  ASSERT_EQ(image.instrumentAt[2], image.instrumentAt[1] + 29);

  Walk(image.bytes);

  EXPECT_EQ(console, kThreeInstrumentsConsole);
  EXPECT_EQ(endPosition, image.bytes.size());
}

TEST_F(XMRead, WalkEndsAtTheFirstRecordTheFileCannotFill) {
  const XMBuilder::Image image = ThreeInstruments().Build();
  // The size is the length the file is cut to, and lastLine is the start of the last line that
  // should still be printed.
  struct Case {
    const char *what;
    size_t size;
    const char *lastLine;
  };
  // Most sizes are one byte short of a complete record: 335 of 336 for the file header, 28 of 29
  // for the instrument header, 39 of 40 for a sample header, 29 of 30 for sample data. The
  // "Reading data for" lines come before the read they announce, so they appear even when that
  // read fails. The last case names 'tail' because the first instrument has a sample [0] as well.
  const Case cases[] = {
      {"inside the file header", 335, "Reading data..."},
      {"inside the second pattern header", image.patternAt[1] + 4, "Reading data for pattern #1"},
      {"inside an instrument header", image.instrumentAt[0] + 28, "Reading data for instrument #0"},
      {"inside the 234 further header bytes", image.instrumentAt[0] + 29 + 233, "Number of samples 3"},
      {"inside a sample header", image.sampleHeaderAt[0][1] + 39, "Name of sample [0]"},
      {"inside the last sample's data", image.dataAt[0][2] + 29, "Name of sample [2]"},
      {"behind the data, before the next header", image.instrumentAt[1], "Reading data for instrument #1"},
      {"inside the last instrument's data", image.bytes.size() - 1, "Name of sample [0] 'tail'"},
  };
  for (const Case &c : cases) {
    Walk(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + c.size));
    EXPECT_EQ(console, UpToLine(kThreeInstrumentsConsole, c.lastLine)) << c.what;
  }
}

TEST_F(XMRead, EveryCutFilePrintsABeginningOfTheWholeDescription) {
  const std::vector<uint8_t> full = ThreeInstruments().Build().bytes;
  for (size_t size = 0; size < full.size(); size++) {
    Walk(std::vector<uint8_t>(full.begin(), full.begin() + size));
    // True when the console text is a prefix of the full description; an empty text passes, and
    // one longer than the description fails. Being fatal, it stops at the first bad length instead
    // of reporting every later one.
    ASSERT_EQ(kThreeInstrumentsConsole.compare(0, console.size(), console), 0)
        << "file cut to " << size << " bytes:\n" << console;
  }
}

TEST_F(XMRead, PatternCountIsTheHighestOfAll256EntriesPlusOne) {
  struct Case {
    const char *what;
    std::vector<std::pair<size_t, uint8_t>> entries;  // index, value; the rest 0
    int count;
  };
  // The song length stays 2 in each case, so the 20 at index 200 counts only if the search covers
  // the whole table: 20 + 1 = 21. The entry of 255 gives 256, which would turn into 0 in a byte.
  const Case cases[] = {
      {"256 zero entries", {}, 1},
      {"highest entry 20, past the song length", {{0, 3}, {1, 1}, {200, 20}}, 21},
      {"highest entry first", {{0, 7}, {1, 2}}, 8},
      {"an entry of 255 in the last place", {{0, 4}, {255, 255}}, 256},
  };
  for (const Case &c : cases) {
    XMBuilder b;
    b.songLength = 2;
    for (auto [index, value] : c.entries) b.orders[index] = value;
    Walk(b.Build().bytes);
    // The newlines on both sides make the number match in full; without the last one, a count of 1
    // would also be found in "Pattern count: 16".
    EXPECT_NE(console.find("\nPattern count: " + std::to_string(c.count) + "\n"), std::string::npos)
        << c.what << ":\n" << console;
  }
}

TEST_F(XMRead, HostileCountsAndLengthsEndTheWalkAtTheFileEnd) {
  struct Case {
    const char *what;
    XMBuilder builder;
    const char *lastLine;
    const char *alsoPrinted;
  };
  XMBuilder manySamples;
  manySamples.instruments = {Instrument{}};
  manySamples.instruments[0].samples = {Sample{"only", Bytes(4, 1), {}}};
  // The file holds one sample header and 4 data bytes, too few for the 40 bytes of a second
  // header, so the walk stops after the lines of sample 0.
  manySamples.instruments[0].numSamples = 65535;
  XMBuilder hugeSample;
  hugeSample.instruments = {Instrument{}, Instrument{}};
  // The second instrument is there to be missed: if the huge length wrapped or were ignored, the
  // walk would go on and print a line for instrument #1.
  hugeSample.instruments[0].samples = {Sample{"4 GB", Bytes(100, 1), 0xFFFFFFFFu}};
  XMBuilder countsOnly;
  countsOnly.numPatterns = 65535;
  countsOnly.numInstruments = 65535;
  XMBuilder packedPastTheEnd;
  // Pattern 0 claims 65535 packed bytes but stores two. The line for pattern #1 still appears,
  // since it is printed before the missing header is noticed.
  packedPastTheEnd.patterns = {Pattern{64, {1, 2}, 65535}, Pattern{}};
  const Case cases[] = {
      // The 40 bytes behind the one header are its data, then the file ends.
      {"65535 samples, one header", manySamples, "Name of sample [0] 'only'", "Number of samples 65535\n"},
      // 32-bit fields print as "%i" shows them.
      {"a sample 4 GB long", hugeSample, "Name of sample [0] '4 GB'", "Length of sample [0] -1\n"},
      {"65535 patterns and instruments, header only", countsOnly, "Reading data for pattern #0",
       "Number of patterns: 65535\nNumber of instruments: 65535\n"},
      {"packed data running past the end", packedPastTheEnd, "Reading data for pattern #1", ""},
  };
  for (const Case &c : cases) {
    Walk(c.builder.Build().bytes);
    // Picks out the last line and tests how it starts. Searching back from size - 2 steps over the
    // final newline: in "A\nB\n" it finds the newline at index 1, so the line starts at 2. The
    // second rfind, held to position 0, yields 0 only if the line begins with lastLine.
    EXPECT_EQ(console.substr(console.rfind('\n', console.size() - 2) + 1).rfind(c.lastLine, 0), 0u)
        << c.what << ":\n" << console;
    // An empty alsoPrinted is found in any text, so that case checks nothing further here.
    EXPECT_NE(console.find(c.alsoPrinted), std::string::npos) << c.what << ":\n" << console;
    // Guards against a loop driven by the claimed count: 65535 lines like "Reading data for
    // pattern #0" would come to more than 1.8 million characters.
    EXPECT_LT(console.size(), 2000u) << c.what;
  }
}

// Runs the program itself on a file in a scratch directory, so it also covers what the fixture
// leaves out: the exit status, the split between stdout and stderr, and the output file.
TEST(XMProgram, DescribesTheFileOnStdoutAndRendersNothing) {
  qavtest::ScratchDir dir;
  XMBuilder b;
  b.name = "end to end";
  b.patterns = {Pattern{}};
  b.instruments = {Instrument{}};
  b.instruments[0].name = "solo";
  dir.Write("SONG.XM", b.Build().bytes);

  const qavtest::ProgramRun run = dir.Program("SONG.XM");

  EXPECT_EQ(run.status, 1);
  const size_t walk = run.out.find("Loading file 'SONG.XM'\n"
                                   "Parsing original data and converting to QAV...\n"
                                   "Reading data...\n"
                                   "ID: Extended Module: \n"
                                   "Module name: end to end\n");
  EXPECT_NE(walk, std::string::npos) << run.out;
  const std::string end = "Reading data for pattern #0\n"
                          "Reading data for instrument #0\n"
                          "Instrument header size: 29\n"
                          "Instrument name: 'solo'\n";
  // Must be fatal: with a shorter output the subtraction below would wrap around and substr would
  // throw.
  ASSERT_GE(run.out.size(), end.size());
  EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
  EXPECT_EQ(run.err, "Nothing rendered: 'SONG.XM' is an XM file, which is described but not played\n");
  EXPECT_FALSE(dir.Exists("QAVOUT.RAW"));
}

}  // namespace
