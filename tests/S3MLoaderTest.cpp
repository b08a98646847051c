// S3M loader: header, channel map, order list, instruments and sample data,
// packed patterns and the console lines a load prints, on files built in code.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "builders/S3MBuilder.h"
#include "tests/LoaderHarness.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"

namespace {

using qavtest::Captured;

using Event = S3MBuilder::Event;
using Pattern = S3MBuilder::Pattern;
using Instrument = S3MBuilder::Instrument;

// Takes ints, so an expectation can be written as the stored byte minus 128, such as 0x12 - 128.
// Each value must lie in -128..127, because the range constructor converts it to int8_t without a
// check.
std::vector<int8_t> Signed(std::initializer_list<int> values) {
  return std::vector<int8_t>(values.begin(), values.end());
}

// Patterns with no events: each is 64 row ends.
std::vector<Pattern> EmptyPatterns(size_t count) { return std::vector<Pattern>(count); }

// Tests build an image with S3MBuilder, pass its bytes to Load() and then check song, transfer and
// console. Several tests load more than once on the same fixture, so their checks describe the
// latest load.
class S3MLoad : public LoaderTest<LoaderS3M> {
 protected:
  // What every load must hand the player, however damaged the file.
  void ExpectConsistentShape() const {
    // A failing ASSERT here returns from this helper only, and the calling test carries on. A
    // caller that must stop then has to ask HasFatalFailure().
    ASSERT_EQ(transfer.patterns.size(), song.numPatterns);
    for (const _QAVPattern &p : transfer.patterns) {
      ASSERT_EQ(p.tracks.size(), song.numChannels);
      for (const _QAVTrack &t : p.tracks) {
        // The 64 rows must be there even when a pattern's data is cut short or can't be reached;
        // rows that were not read stay as empty cells.
        ASSERT_EQ(t.numRows, 64);
        ASSERT_EQ(t.notes.size(), 64u);
        // Only the note is range-checked. The sample number is kept as read and may exceed the
        // number of instruments, as the whole-file test shows with instrument 9 of 1.
        for (const _QAVNote &n : t.notes)
          EXPECT_TRUE((n.note >= 1 && n.note <= kMaxNote) || n.note == kNoteCut || n.note == kNoNote)
              << "note " << n.note;
      }
    }
    // The number of samples is deliberately not compared with song.numSamples: that count keeps 8
    // bits, so a file of 257 instruments has 257 samples and a numSamples of 1.
    for (const _QAVSample &s : transfer.samples) {
      EXPECT_EQ(s.length, s.data.size());
      EXPECT_EQ(s.bits, 8);
    }
  }
};

// The high nibble is the octave and the low nibble the semitone: 0x5B gives 5 * 12 + 11 + 1 = 72.
// 0xAC and 0xB0 both come to 133, one past the table, and must give no note instead of an index
// out of range. 0xFE is the one byte above the table that has a meaning of its own.
TEST(S3MNote, ByteIsOctaveTimesTwelvePlusSemitonePlusOne) {
  struct { uint8_t byte; uint16_t note; } cases[] = {
      {0x40, 49},   // C-4, the note a MOD period of 428 plays
      {0x5B, 72},   // B-5
      {0x00, 1},    // C-0, the lowest table entry
      {0xA5, 126},  // octave 10 is still inside the 132-entry table
      {0xAB, 132},  // B-10, the highest table entry
      {0xAC, kNoNote},  // 133: no table entry, so no note
      {0xB0, kNoNote},
      {0xFD, kNoNote},
      {0xFE, kNoteCut},
      {0xFF, kNoNote},
  };
  for (auto c : cases) EXPECT_EQ(S3MNoteFromByte(c.byte), c.note) << std::hex << "byte 0x" << int(c.byte);
}

// Commands are numbered by letter from A = 1, so S is 19. Command 0 means the cell has none and
// must stay silent, while an unsupported number gives kNoEffect and one console line holding the
// number in decimal.
TEST(S3MEffect, EveryCommandMapsToItsCodeAndMessage) {
  struct { int command; uint8_t parameter; uint8_t effect; const char *message; } cases[] = {
      {0, 0x00, kNoEffect, ""},
      {1, 0x06, kSetSpeedTempo, ""},          // A
      {2, 0x03, kPositionJump, ""},           // B
      {3, 0x10, kPatternBreak, ""},           // C
      {4, 0x0F, kS3MVolSlide, ""},            // D
      {5, 0x20, kS3MPortaDown, ""},           // E
      {6, 0x20, kS3MPortaUp, ""},             // F
      {7, 0x08, kTonePorta, ""},              // G
      {8, 0x44, kVibrato, ""},                // H
      {9, 0x31, kTremor, ""},                 // I
      {10, 0x37, kArpeggio, ""},              // J
      {11, 0x01, kVibratoVolSlide, ""},       // K
      {12, 0x10, kTonePortaVolSlide, ""},     // L
      {13, 0x20, kNoEffect, "Unsupported S3M effect: 13\n"},  // M
      {14, 0x20, kNoEffect, "Unsupported S3M effect: 14\n"},  // N
      {15, 0x80, kSampleOffset, ""},          // O
      {16, 0x20, kNoEffect, "Unsupported S3M effect: 16\n"},  // P
      {17, 0x03, kS3MRetrig, ""},             // Q
      {18, 0x44, kTremolo, ""},               // R
      {19, 0xD3, kExtended, ""},              // S: note delay
      {19, 0xB1, kExtended, "Extended S3M effect 11\n"},      // S: pattern loop
      {20, 0x8C, kSetSpeedTempo, ""},         // T
      {21, 0x00, kNoEffect, "Unsupported S3M effect: 21\n"},
      {255, 0x00, kNoEffect, "Unsupported S3M effect: 255\n"},
  };
  for (auto c : cases) {
    uint8_t effect = 0;
    Console stdoutConsole;
    // The mapping returns its code and prints its message in the same call, so the call runs
    // inside the capture and hands the code out through the reference to effect.
    const std::string out =
        Captured([&] { effect = S3MEffectFromCommand(uint8_t(c.command), c.parameter, stdoutConsole); });
    // The casts to int make a mismatch print as numbers, since uint8_t is a character type.
    EXPECT_EQ(int(effect), int(c.effect)) << "command " << c.command;
    EXPECT_EQ(out, c.message) << "command " << c.command;
  }
}

// The sub-command is the parameter's high nibble. All sixteen must still return kExtended, so a
// printed message doesn't mean that the effect is dropped from the cell.
TEST(S3MEffect, ExtendedCommandReportsAllButFourSubCommands) {
  for (unsigned x = 0; x < 16; x++) {
    // The low nibble is a fixed filler, as the message depends on the high nibble alone: x = 11
    // gives 0xB5 and prints 11.
    const uint8_t parameter = uint8_t(x << 4 | 0x5);
    uint8_t effect = 0;
    Console stdoutConsole;
    const std::string out = Captured([&] { effect = S3MEffectFromCommand(19, parameter, stdoutConsole); });
    EXPECT_EQ(effect, kExtended) << "high nibble " << x;
    const bool silent = x == 0 || x == 8 || x == 10 || x == 13;
    EXPECT_EQ(out, silent ? "" : "Extended S3M effect " + std::to_string(x) + "\n") << "high nibble " << x;
  }
}

// One file that uses each part of the format once, compared with the full console text. This pins
// the order of the output: the order list first, then for each pattern its length followed by the
// messages of its own cells, and the pointer position last.
TEST_F(S3MLoad, WholeFileFillsSongSamplesPatternsAndConsoleInOrder) {
  S3MBuilder b;
  b.name = "Whole load";
  b.speed = 3;
  b.tempo = 150;
  b.channels = S3MBuilder::MakeChannels(2);
  b.orders = {0, 1, 255};
  Instrument lead;
  lead.name = "lead";
  lead.data = {0x00, 0x80, 0xFF, 0x7F};
  lead.volume = 48;
  lead.c4Speed = 22050;
  lead.flags = 1;
  lead.loopBegin = 1;
  lead.loopEnd = 3;
  b.instruments = {lead};
  // Two rows are spelled out; the packed pattern still has 64 row ends, so the remaining rows load
  // as empty.
  Pattern first;
  first.rows = {
      {Event(0).Note(0x5B, 1).Volume(40).Command(13, 0x42)},
      {Event(1).Note(0x40, 9).Command(19, 0xB1)},  // instrument 9 of 1: kept as read
  };
  Pattern second;
  // 4660 is 0x1234, two different bytes, so a length read in the wrong byte order would print
  // 13330 instead.
  second.packedLength = 4660;  // printed as stored, whatever the real size
  second.rows.resize(64);
  // An event in the last row is reached only if the 63 row ends before it are counted correctly.
  second.rows[63] = {Event(1).Command(22, 0x07)};
  b.patterns = {first, second};

  Load(b.Build().bytes);

  // Pattern 0 packs 6 + 5 event bytes and 64 row ends behind its 2 length
  // bytes; the last pointer read ends at 96 + 3 + 2 + 2 * 2 = 0x69.
  EXPECT_EQ(console,
            "Reading data...\n"
            "0 1 255 \n"
            "Pattern length: 77\n"
            "Unsupported S3M effect: 13\n"
            "Extended S3M effect 11\n"
            "Pattern length: 4660\n"
            "Unsupported S3M effect: 22\n"
            "We are here: 69\n");

  EXPECT_EQ(song.name, "Whole load");
  EXPECT_EQ(song.initialSpeed, 3);
  EXPECT_EQ(song.initialTempo, 150);
  EXPECT_EQ(song.numChannels, 2);
  EXPECT_EQ(song.numSamples, 1);
  EXPECT_EQ(song.numPatterns, 2);
  EXPECT_EQ(song.numOrders, 3);
  // The end marker 255 is stored and counted like any other entry, which makes three orders for
  // two patterns.
  EXPECT_EQ(song.orders[0], 0);
  EXPECT_EQ(song.orders[1], 1);
  EXPECT_EQ(song.orders[2], 255);

  ASSERT_EQ(transfer.samples.size(), 1u);
  const _QAVSample &s = transfer.samples[0];
  EXPECT_EQ(s.name, "lead");
  EXPECT_EQ(s.length, 4u);
  // Unsigned bytes become signed by subtracting 128: 0x00 gives -128, 0x80 gives 0, 0xFF gives 127
  // and 0x7F gives -1.
  EXPECT_EQ(s.data, Signed({-128, 0, 127, -1}));  // stored unsigned
  EXPECT_EQ(s.volume, 48);
  EXPECT_EQ(s.c4Speed, 22050u);
  EXPECT_EQ(s.loopStart, 1u);
  EXPECT_EQ(s.loopEnd, 3u);
  EXPECT_EQ(s.bits, 8);

  // Cell() takes pattern, track, row, in that order; Cell(1, 1, 63) below is the last row of the
  // second track in pattern 1.
  const _QAVNote &a = Cell(0, 0, 0);
  EXPECT_EQ(a.note, 72);
  EXPECT_EQ(a.sample, 1);
  EXPECT_EQ(a.volume, 40);
  EXPECT_EQ(a.effect, kNoEffect);
  EXPECT_EQ(a.data, 0x42);  // the parameter survives an unsupported command
  const _QAVNote &c = Cell(0, 1, 1);
  EXPECT_EQ(c.note, 49);
  EXPECT_EQ(c.sample, 9);
  EXPECT_EQ(c.volume, kNoVolume);
  EXPECT_EQ(c.effect, kExtended);
  EXPECT_EQ(c.data, 0xB1);
  // An event that carries just a command leaves the note empty, and its parameter is kept although
  // command 22 has no effect code.
  const _QAVNote &last = Cell(1, 1, 63);
  EXPECT_EQ(last.note, kNoNote);
  EXPECT_EQ(last.effect, kNoEffect);
  EXPECT_EQ(last.data, 0x07);
  EXPECT_TRUE(IsEmptyCell(Cell(0, 1, 0)));
  EXPECT_TRUE(IsEmptyCell(Cell(1, 0, 63)));
  ExpectConsistentShape();
}

TEST_F(S3MLoad, SixteenChannelsInUseMapOneToOne) {
  S3MBuilder b;
  b.channels = S3MBuilder::MakeChannels(16);
  b.orders = {0};
  Pattern p;
  p.rows.resize(17);
  // Each channel gets one event in the row of its own number, with that number as its volume. A
  // swapped or shifted channel would then show up both as a wrong volume and as a cell that should
  // be empty.
  for (uint8_t ch = 0; ch < 16; ch++) p.rows[ch] = {Event(ch).Volume(ch)};
  p.rows[16] = {Event(16).Volume(60)};  // an unused file channel
  b.patterns = {p};

  Load(b.Build().bytes);

  // Fatal, because the loop below asks for cells in all sixteen tracks.
  ASSERT_EQ(song.numChannels, 16);
  ExpectConsistentShape();
  // Row 16 matches no track number, so this loop also proves that the event on the unused file
  // channel was stored nowhere.
  for (size_t track = 0; track < 16; track++)
    for (size_t row = 0; row < 64; row++) {
      if (row == track)
        EXPECT_EQ(Cell(0, track, row).volume, track) << "track " << track;
      else
        EXPECT_TRUE(IsEmptyCell(Cell(0, track, row))) << "track " << track << " row " << row;
    }
}

TEST_F(S3MLoad, UnusedChannelIsDroppedAndLaterChannelsMoveDown) {
  S3MBuilder b;
  b.channels = S3MBuilder::MakeChannels(0);
  // The setting only decides whether a channel is in use. File channel 3 has setting 9 but lands
  // on track 2, the next free one after channels 0 and 1.
  b.channels[0] = 0;
  b.channels[1] = 1;
  b.channels[2] = 255;
  b.channels[3] = 9;
  b.orders = {0};
  Pattern p;
  p.rows = {
      // File channel 2 carries every field and an unsupported command: all
      // of it must be consumed and none of it stored or reported.
      {Event(2).Note(0x30, 2).Volume(5).Command(13, 0x11), Event(3).Note(0x40, 1).Volume(10).Command(1, 6)},
      {Event(0).Volume(1), Event(1).Volume(2)},
  };
  b.patterns = {p};

  Load(b.Build().bytes);

  EXPECT_EQ(song.numChannels, 3);
  ExpectConsistentShape();
  // Command 13 would print a message if it were mapped, so its absence shows that events of a
  // dropped channel are skipped before their command is looked at.
  EXPECT_EQ(console.find("Unsupported"), std::string::npos) << console;
  const _QAVNote &moved = Cell(0, 2, 0);
  EXPECT_EQ(moved.note, 49);
  EXPECT_EQ(moved.sample, 1);
  EXPECT_EQ(moved.volume, 10);
  EXPECT_EQ(moved.effect, kSetSpeedTempo);
  EXPECT_EQ(moved.data, 6);
  // Had the dropped event been read short, its leftover bytes would be taken for further events
  // and could fill these cells.
  EXPECT_TRUE(IsEmptyCell(Cell(0, 0, 0)));
  EXPECT_TRUE(IsEmptyCell(Cell(0, 1, 0)));
  EXPECT_EQ(Cell(0, 0, 1).volume, 1);
  EXPECT_EQ(Cell(0, 1, 1).volume, 2);
  EXPECT_TRUE(IsEmptyCell(Cell(0, 2, 1)));
}

TEST_F(S3MLoad, ChannelCountFollowsSettingsBelowSixteen) {
  struct Case {
    const char *what;
    std::array<uint8_t, 32> settings;
    unsigned numChannels;
    uint8_t fileChannel;  // probed with one event, when numChannels > 0
    unsigned track;
  };
  std::array<uint8_t, 32> high = S3MBuilder::MakeChannels(0);
  for (int i = 0; i < 16; i++) high[i] = uint8_t(16 + i);  // 16 and up: not a playable channel
  // File channel 16 is the one channel in use here, so it becomes track 0 even though sixteen
  // unused channels come before it.
  high[16] = 15;
  // All settings are 0. Equal settings are not merged: 32 channels in use give 32 tracks.
  std::array<uint8_t, 32> all{};
  const Case cases[] = {
      {"none in use", S3MBuilder::MakeChannels(0), 0, 0, 0},
      {"settings 16..31 unused, 15 kept", high, 1, 16, 0},
      {"all 32 in use", all, 32, 31, 31},
  };
  for (const Case &c : cases) {
    S3MBuilder b;
    b.channels = c.settings;
    b.orders = {0};
    Pattern p;
    p.rows = {{Event(c.fileChannel).Volume(33)}};
    b.patterns = {p};
    Load(b.Build().bytes);
    EXPECT_EQ(song.numChannels, c.numChannels) << c.what;
    ExpectConsistentShape();
    // With no channel in use the patterns have no tracks, so there is no cell to probe; the load
    // must simply drop the event.
    if (c.numChannels > 0) {
      EXPECT_EQ(Cell(0, c.track, 0).volume, 33) << c.what;
    }
  }
}

// The expected pattern count is the highest order below 254, plus one: 3 gives 4 patterns. If the
// marker 254 were taken for a pattern number, the second case would come to 255 patterns.
TEST_F(S3MLoad, OrderListIsPrintedAsReadAndSkipMarkersAddNoPattern) {
  struct Case {
    std::vector<uint8_t> orders;
    unsigned numPatterns;
    const char *console;
  };
  // Each empty pattern packs 64 row ends behind its 2 length bytes.
  const Case cases[] = {
      {{3, 255}, 4,
       "Reading data...\n3 255 \n"
       "Pattern length: 66\nPattern length: 66\nPattern length: 66\nPattern length: 66\n"
       "We are here: 6a\n"},
      {{0, 1, 254, 2, 255, 255}, 3,
       "Reading data...\n0 1 254 2 255 255 \n"
       "Pattern length: 66\nPattern length: 66\nPattern length: 66\n"
       "We are here: 6c\n"},
      {{}, 0, "Reading data...\n\nWe are here: 60\n"},
  };
  for (const Case &c : cases) {
    S3MBuilder b;
    b.orders = c.orders;
    b.patterns = EmptyPatterns(c.numPatterns);
    Load(b.Build().bytes);
    // The last line is the end of the pointer lists in hex. For the first case that is 96 + 2
    // orders + 4 * 2 = 106 = 0x6a. The exact match after each load also shows that no text is left
    // over from the case before.
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(song.numPatterns, c.numPatterns) << c.console;
    EXPECT_EQ(song.numOrders, c.orders.size());
    for (size_t i = 0; i < c.orders.size(); i++) EXPECT_EQ(song.orders[i], c.orders[i]) << i;
    ExpectConsistentShape();
  }
}

TEST_F(S3MLoad, MoreThan256OrdersAreAllPrintedAndCountedButOnly256Stored) {
  S3MBuilder b;
  b.orders.assign(300, 0);
  b.orders[255] = 1;  // the last entry that fits
  b.orders[256] = 2;  // past the song's capacity, still printed and counted
  // The highest order of the list sits past the stored 256, so the five patterns expected below
  // need this entry to be counted.
  b.orders[299] = 4;
  b.patterns = EmptyPatterns(5);
  Instrument ins;
  ins.name = "behind the orders";
  b.instruments = {ins};

  Load(b.Build().bytes);

  std::string line;
  for (uint8_t o : b.orders) line += std::to_string(o) + " ";
  // The order line is the second one, so it starts behind the first newline; each entry, the last
  // included, is followed by a space.
  const size_t start = console.find('\n') + 1;
  EXPECT_EQ(console.substr(start, console.find('\n', start) - start), line);
  EXPECT_EQ(song.numPatterns, 5);
  // The count is held in 8 bits, so 300 orders wrap to 44.
  EXPECT_EQ(song.numOrders, 300 % 256);
  EXPECT_EQ(song.orders[255], 1);
  // The pointer lists follow all 300 order bytes.
  ASSERT_EQ(transfer.samples.size(), 1u);
  // The name is found only if the instrument pointer is read behind the 300th order byte and not
  // behind the 256th.
  EXPECT_EQ(transfer.samples[0].name, "behind the orders");
  EXPECT_NE(console.find("We are here: 198\n"), std::string::npos) << console;  // 96 + 300 + 2 + 10
  ExpectConsistentShape();
}

// A loopEnd of 0 stands for no loop. The start is stored in every case, so loopStart alone doesn't
// say whether a sample loops.
TEST_F(S3MLoad, LoopEndIsKeptOnlyForALoopFlagAndAnEndBehindTheStart) {
  struct { uint8_t flags; uint32_t begin, end, loopStart, loopEnd; } cases[] = {
      {0x01, 10, 20, 10, 20},
      {0x00, 10, 20, 10, 0},   // loop points stored, flag off
      {0x01, 20, 20, 20, 0},   // empty loop
      {0x01, 30, 20, 30, 0},   // end before start
      {0x05, 4, 8, 4, 8},      // 16-bit: points, not bytes, and not rescaled
  };
  for (auto c : cases) {
    S3MBuilder b;
    Instrument ins;
    // 64 bytes reach past the highest loop point, 30, so the results depend on the flag and the
    // points and not on missing data.
    ins.data.assign(64, 0x80);
    ins.flags = c.flags;
    ins.loopBegin = c.begin;
    ins.loopEnd = c.end;
    b.instruments = {ins};
    Load(b.Build().bytes);
    ASSERT_EQ(transfer.samples.size(), 1u);
    EXPECT_EQ(transfer.samples[0].loopStart, c.loopStart) << "flags " << int(c.flags) << " " << c.begin << ".." << c.end;
    EXPECT_EQ(transfer.samples[0].loopEnd, c.loopEnd) << "flags " << int(c.flags) << " " << c.begin << ".." << c.end;
  }
}

TEST_F(S3MLoad, WideAndStereoDataKeepHighByteOfLeftChannel) {
  struct Case {
    const char *what;
    uint8_t flags;
    uint32_t length;
    std::vector<uint8_t> data;
    std::vector<int8_t> expected;
  };
  // Flag 4 marks 16-bit points, low byte first: 0x34, 0x12 keeps 0x12. Flag 2 marks stereo, with
  // the whole left channel stored before the right one, so the second half of the data is ignored.
  const Case cases[] = {
      {"16-bit", 0x04, 3, {0x34, 0x12, 0xFF, 0x80, 0x00, 0x00}, Signed({0x12 - 128, 0, -128})},
      {"stereo", 0x02, 3, {1, 2, 3, 200, 201, 202}, Signed({-127, -126, -125})},
      {"16-bit stereo", 0x06, 2, {0x00, 0x10, 0x00, 0x20, 0x00, 0xF0, 0x00, 0xF1}, Signed({0x10 - 128, 0x20 - 128})},
  };
  for (const Case &c : cases) {
    S3MBuilder b;
    Instrument ins;
    ins.flags = c.flags;
    // The length counts points of one channel, so it is set by hand: 2 points of 16-bit stereo
    // take 8 bytes.
    ins.length = c.length;
    ins.data = c.data;
    b.instruments = {ins};
    Load(b.Build().bytes);
    ASSERT_EQ(transfer.samples.size(), 1u);
    EXPECT_EQ(transfer.samples[0].length, c.expected.size()) << c.what;
    EXPECT_EQ(transfer.samples[0].data, c.expected) << c.what;
    EXPECT_EQ(transfer.samples[0].bits, 8) << c.what;
  }
}

TEST_F(S3MLoad, DataPointerHighByteCountsSixtyFourKParagraphs) {
  S3MBuilder b;
  Instrument ins;
  ins.data = {0x10, 0x20, 0x30};
  ins.dataParagraph = 0x010010;
  b.instruments = {ins};
  const S3MBuilder::Image image = b.Build();
  const size_t record = image.recordAt[0];
  // These checks cover the built image, so that a mistake in the builder isn't taken for one in
  // the loader. The high byte comes before the low word, and a loader that ignored it would read
  // at 16 * 16 = 256 instead of 1,048,832.
  ASSERT_EQ(image.bytes[record + 13], 1);     // high byte
  ASSERT_EQ(image.bytes[record + 14], 0x10);  // low word 16
  ASSERT_EQ(image.bytes[record + 15], 0x00);
  ASSERT_EQ(image.dataAt[0], (65536u + 16u) * 16u);

  Load(image.bytes);

  ASSERT_EQ(transfer.samples.size(), 1u);
  EXPECT_EQ(transfer.samples[0].data, Signed({0x10 - 128, 0x20 - 128, 0x30 - 128}));
}

TEST_F(S3MLoad, OnlyTheFirstNumSamplesInstrumentsGetData) {
  // 257 instruments: numSamples keeps the low 8 bits, so cells reach one.
  S3MBuilder b;
  b.instruments.resize(257);
  for (size_t i = 0; i < b.instruments.size(); i++) {
    b.instruments[i].name = "ins " + std::to_string(i);
    b.instruments[i].data = {0x81, 0x82};
  }
  Load(b.Build().bytes);

  EXPECT_EQ(song.numSamples, 1);
  // All 257 instrument records are read, names included, but sample data is loaded just for the
  // one that numSamples still counts.
  ASSERT_EQ(transfer.samples.size(), 257u);
  EXPECT_EQ(transfer.samples[0].data, Signed({1, 2}));
  EXPECT_TRUE(transfer.samples[1].data.empty());
  EXPECT_EQ(transfer.samples[256].name, "ins 256");
  EXPECT_TRUE(transfer.samples[256].data.empty());
  ExpectConsistentShape();
}

TEST_F(S3MLoad, SampleDataRunningPastTheEndIsShortened) {
  struct { const char *what; uint8_t flags; size_t bytesKept; bool offsetPastEnd; uint32_t points; } cases[] = {
      {"8-bit", 0x00, 10, false, 10},
      {"16-bit, half a point at the end", 0x04, 7, false, 3},
      {"data offset past the end", 0x00, 10, true, 0},
  };
  for (auto c : cases) {
    S3MBuilder b;
    Instrument ins;
    ins.length = 100;
    // Each byte holds its own offset, so a loaded point tells which byte it came from. 200 bytes
    // are enough for 100 points of 16 bits.
    for (int i = 0; i < 200; i++) ins.data.push_back(uint8_t(i));
    ins.flags = c.flags;
    b.instruments = {ins};
    S3MBuilder::Image image = b.Build();
    image.bytes.resize(image.dataAt[0] + c.bytesKept);
    // This is the high byte of the pointer's low word. It moves the data to paragraph 0xFF00 or
    // later, at least 1,044,480 bytes in and far behind the end of this file.
    if (c.offsetPastEnd) image.bytes[image.recordAt[0] + 15] = 0xFF;  // low word +0xFF00

    Load(image.bytes);

    ASSERT_EQ(transfer.samples.size(), 1u);
    const _QAVSample &s = transfer.samples[0];
    EXPECT_EQ(s.length, c.points) << c.what;
    // Fatal, because the loop below indexes the data up to the expected number of points.
    ASSERT_EQ(s.data.size(), c.points) << c.what;
    // For 16-bit data the high byte is the second of each pair: point 1 comes from byte 1 * 2 + 1
    // = 3. Adding 128 and wrapping to 8 bits equals the change from unsigned to signed.
    const unsigned step = (c.flags & 4) ? 2 : 1;
    for (uint32_t i = 0; i < c.points; i++)
      EXPECT_EQ(s.data[i], int8_t(uint8_t(i * step + step - 1 + 128))) << c.what << " point " << i;
  }
}

TEST_F(S3MLoad, InstrumentsSharingOneBlockNeverTakeMoreThanTheFile) {
  S3MBuilder b;
  b.instruments.resize(20);
  b.instruments[0].data.assign(400, 0xC0);
  // These instruments claim 400 points but bring no data of their own. Together the twenty claim
  // 8,000 bytes from a single block of 400.
  for (size_t i = 1; i < 20; i++) b.instruments[i].length = 400;
  S3MBuilder::Image image = b.Build();
  // Point every record at the first one's data.
  for (size_t i = 1; i < 20; i++)
    for (int k = 13; k < 16; k++) image.bytes[image.recordAt[i] + k] = image.bytes[image.recordAt[0] + k];

  Load(image.bytes);

  ASSERT_EQ(transfer.samples.size(), 20u);
  EXPECT_EQ(transfer.samples[0].length, 400u);
  uint64_t total = 0;
  for (const _QAVSample &s : transfer.samples) {
    total += s.length;
    for (int8_t v : s.data) ASSERT_EQ(v, 0x40);
  }
  // The first instrument gets its full length, while later ones may be shortened; the bound is on
  // the sum, so small files can't grow into large amounts of sample data.
  EXPECT_LE(total, image.bytes.size());
  ExpectConsistentShape();
}

TEST_F(S3MLoad, PointersPastTheEndReadNothingAndRepeatThePreviousLength) {
  S3MBuilder b;
  b.orders = {0, 1, 2};
  Instrument ins;
  ins.name = "lost";
  ins.data = {1, 2, 3};
  b.instruments = {ins};
  Pattern reachable;
  reachable.rows = {{Event(0).Volume(7)}};
  b.patterns = {Pattern{}, reachable, Pattern{}};
  S3MBuilder::Image image = b.Build();
  // Pointers are 16-bit words, low byte first, in units of 16 bytes; 0xFFFF is byte 1,048,560, far
  // behind the end of this image.
  auto pointTo = [&](size_t at, uint16_t paragraph) {
    image.bytes[at] = uint8_t(paragraph);
    image.bytes[at + 1] = uint8_t(paragraph >> 8);
  };
  pointTo(image.instrumentPointersAt, 0xFFFF);
  pointTo(image.patternPointersAt, 0xFFFF);
  // Each pointer takes 2 bytes, so + 4 is pattern 2. Pattern 1 between them stays reachable and
  // must load although its neighbours can't.
  pointTo(image.patternPointersAt + 4, 0xFFFF);

  Load(image.bytes);

  // No length can be read for patterns 0 and 2: the first prints the
  // initial 0, the last repeats pattern 1's 2 + 2 + 64.
  EXPECT_EQ(console,
            "Reading data...\n0 1 2 \n"
            "Pattern length: 0\nPattern length: 68\nPattern length: 68\n"
            "We are here: 6b\n");
  // An unreachable instrument still takes its place in the list as an empty sample, so the
  // instrument numbers in cells keep their meaning.
  ASSERT_EQ(transfer.samples.size(), 1u);
  EXPECT_EQ(transfer.samples[0].name, "");
  EXPECT_TRUE(transfer.samples[0].data.empty());
  EXPECT_EQ(transfer.samples[0].loopEnd, 0u);
  ExpectConsistentShape();
  EXPECT_EQ(Cell(1, 0, 0).volume, 7);
  for (size_t p : {0, 2})
    for (const _QAVTrack &t : transfer.patterns[p].tracks)
      for (const _QAVNote &n : t.notes) EXPECT_TRUE(IsEmptyCell(n)) << "pattern " << p;
}

TEST_F(S3MLoad, PackedDataEndingEarlyKeepsTheRowsBeforeIt) {
  S3MBuilder b;
  b.orders = {0, 1};
  Pattern whole;
  whole.rows = {{Event(1).Note(0x41, 1)}};
  Pattern cut;
  cut.rows = {{Event(0).Note(0x40, 1)}, {Event(0).Note(0x42, 1).Volume(30).Command(1, 5)}};
  b.patterns = {whole, cut};
  S3MBuilder::Image image = b.Build();
  // Keep the length, row 0's event and end, and row 1's header and note byte.
  image.bytes.resize(image.patternAt[1] + 2 + 3 + 1 + 2);

  Load(image.bytes);

  ExpectConsistentShape();
  EXPECT_EQ(Cell(0, 1, 0).note, 50);
  EXPECT_EQ(Cell(1, 0, 0).note, 49);
  for (size_t row = 2; row < 64; row++) EXPECT_TRUE(IsEmptyCell(Cell(1, 0, row))) << "row " << row;
  // 75 is the stored length, 2 + 3 + 6 + 64, printed although fewer bytes are left in the file.
  EXPECT_NE(console.find("Pattern length: 69\nPattern length: 75\nWe are here: 66\n"), std::string::npos)
      << console;
}

TEST_F(S3MLoad, EveryTruncationLoadsWithAConsistentSong) {
  S3MBuilder b;
  b.channels = S3MBuilder::MakeChannels(3);
  b.orders = {1, 0, 254, 255};
  Instrument narrow;
  narrow.data = {0x00, 0x40, 0x80, 0xC0, 0xFF};
  narrow.flags = 1;
  narrow.loopEnd = 4;
  Instrument wide;
  wide.flags = 0x06;
  wide.length = 3;
  // 3 points of 2 bytes in 2 channels make 12 bytes.
  wide.data.assign(12, 0x99);
  b.instruments = {narrow, wide};
  Pattern p0;
  p0.rows = {{Event(0).Note(0x40, 1).Volume(64).Command(19, 0x91), Event(2).Note(0xFE, 0)},
             {Event(1).Command(4, 0x0F)}};
  Pattern p1;
  p1.rows.resize(64);
  p1.rows[63] = {Event(2).Note(0x31, 2).Command(13, 0)};
  b.patterns = {p0, p1};
  const std::vector<uint8_t> full = b.Build().bytes;

  // The sizes run from an empty file up to and including the full one, so cuts fall inside each
  // header, list, record and data block. The last pass loads the whole file, which the checks
  // after the loop rely on.
  for (size_t size = 0; size <= full.size(); size++) {
    SCOPED_TRACE("file cut to " + std::to_string(size) + " bytes");
    Load(std::vector<uint8_t>(full.begin(), full.begin() + size));
    ExpectConsistentShape();
    // A fatal failure in the helper ends just the helper, so the test has to stop itself here or
    // it would repeat the failure for each remaining size.
    if (HasFatalFailure()) return;
  }
  // 0x31 is octave 3, semitone 1: 3 * 12 + 1 + 1 = 38.
  EXPECT_EQ(Cell(1, 2, 63).note, 38);
  EXPECT_EQ(transfer.samples[1].data, Signed({0x19, 0x19, 0x19}));
}

}  // namespace
