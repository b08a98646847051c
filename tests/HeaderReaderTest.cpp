// FAR and LIQ header readers: what they print, where they stop, and that
// no printed field runs past its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders/FARBuilder.h"
#include "builders/LIQBuilder.h"
#include "engine/Song.h"
#include "loaders/Loaders.h"
#include "tests/Console.h"
#include "tests/ScratchDir.h"

namespace {

using qavtest::Captured;

// Feeds built FAR and LIQ files to their header readers and compares the complete console text.
// The builders supply valid bytes, which some tests then cut short or give a false length. The
// last printed line is the reader's position in hexadecimal, so it shows how far the reader went
// as well as what it printed.
std::vector<uint8_t> Text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::string DescribeFAR(const std::vector<uint8_t> &bytes) {
  _QAVSong song;
  // A marker value: finding it unchanged afterwards, with no samples or patterns added, shows that
  // Decode only prints and fills in nothing.
  song.name = "untouched";
  _QAVTransfer transfer;
  transfer.song = &song;
  ByteReader reader(bytes);
  LoaderFAR loader;
  const std::string console = Captured([&] { loader.Decode(reader, &transfer); });
  EXPECT_EQ(transfer.song, &song);
  EXPECT_EQ(song.name, "untouched");
  EXPECT_TRUE(transfer.samples.empty());
  EXPECT_TRUE(transfer.patterns.empty());
  return console;
}

// No song or transfer is needed here, as Describe takes just the bytes and a console to print to.
std::string DescribeLIQ(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  Console stdoutConsole;
  return Captured([&] { LoaderLIQ::Describe(reader, stdoutConsole); });
}

TEST(FARReader, PrintsNameTextAndThePositionBehindTheOrderBlock) {
  const std::string hundred = std::string(60, 'a') + std::string(40, 'z');
  struct Case {
    const char *what;
    FARBuilder far;
    const char *console;
  };
  FARBuilder empty;
  FARBuilder longText;
  // Were the text read past its length, those 0xFF bytes would appear in the output.
  longText.text = Text(hundred);  // the order block's 0xFF bytes follow it directly
  FARBuilder fullName;
  // A name that fills its field has no terminator, so the reader must stop by width or it would
  // print the line break too.
  fullName.name = "0123456789012345678901234567890123456789";  // 40 bytes, then "\r\n"
  FARBuilder zeroInText;
  // Printing stops at the zero byte, giving "up", but the position still moves by all four bytes,
  // from 365 to 369.
  zeroInText.text = {'u', 'p', 0, 'x'};
  // The case below keeps only a pointer into this string, so it must live until the loop is done.
  // A hundred bytes of text move the position from 365 to 3c9, which is 869 to 969 in decimal.
  const std::string longConsole = "Reading data...\nSong Name: far song\nSong Text Length: 100\nSong Text: " +
                                  hundred + "\nWe are here: 3c9\n";
  const Case cases[] = {
      {"no text", empty, "Reading data...\nSong Name: far song\nSong Text Length: 0\nSong Text: \nWe are here: 365\n"},
      {"100 bytes of text", longText, longConsole.c_str()},
      {"a name filling all 40 bytes", fullName,
       "Reading data...\nSong Name: 0123456789012345678901234567890123456789\nSong Text Length: 0\n"
       "Song Text: \nWe are here: 365\n"},
      {"a zero byte inside the text", zeroInText,
       "Reading data...\nSong Name: far song\nSong Text Length: 4\nSong Text: up\nWe are here: 369\n"},
  };
  for (const Case &c : cases) EXPECT_EQ(DescribeFAR(c.far.Build()), c.console) << c.what;
}

TEST(FARReader, TextLongerThanTheFileTakesOnlyWhatIsThere) {
  FARBuilder far;
  far.text = Text("only this");
  // Overrides the length the header states, while the text itself stays nine bytes long.
  far.textLength = 65535;
  std::vector<uint8_t> bytes = far.Build();
  // Cuts the file right behind the text: 98 bytes of header and 9 of "only this" make 107, printed
  // as 6b. The stated length is still shown as 65535, but the position stops at the end of the
  // file.
  bytes.resize(98 + 9);

  EXPECT_EQ(DescribeFAR(bytes),
            "Reading data...\nSong Name: far song\nSong Text Length: 65535\nSong Text: only this\n"
            "We are here: 6b\n");
}

TEST(FARReader, FileShorterThanTheHeaderPrintsWhatItHolds) {
  std::vector<uint8_t> bytes = FARBuilder().Build();
  // Fields beyond the cut read as zero or empty, and the position stays at the file's end, 10,
  // printed as a.
  bytes.resize(10);  // marker and "far so"

  EXPECT_EQ(DescribeFAR(bytes),
            "Reading data...\nSong Name: far so\nSong Text Length: 0\nSong Text: \nWe are here: a\n");
  // An empty file prints the same lines with nothing in them, rather than failing.
  EXPECT_EQ(DescribeFAR({}), "Reading data...\nSong Name: \nSong Text Length: 0\nSong Text: \nWe are here: 0\n");
}

TEST(LIQReader, PrintsNameArtistAndThePositionBehindTheHeader) {
  struct Case {
    const char *what;
    LIQBuilder liq;
    size_t cutTo;  // 0: the whole file
    const char *console;
  };
  LIQBuilder plain;
  // Data behind the header must not move the reported position, which stays at 6e, or 110, as in
  // the case without it.
  plain.rest = Text("pattern data");
  LIQBuilder fullFields;
  // With both fields full there is no padding to end them, so a reader that ignored the widths
  // would run the name into the artist.
  fullFields.name = "thirty characters of song name";  // 30 bytes; the artist follows
  fullFields.artist = "twenty chars, artist";           // 20 bytes; 0x1A follows
  const Case cases[] = {
      {"a whole header", plain, 0,
       "Reading Liquid Audio Tracker (LIQ) data...\nSong Name: liquid song\nArtist: someone\nWe are here: 6e\n"},
      {"fields filling their widths", fullFields, 0,
       "Reading Liquid Audio Tracker (LIQ) data...\nSong Name: thirty characters of song name\n"
       "Artist: twenty chars, artist\nWe are here: 6e\n"},
      {"a file ending inside the artist", plain, 48,
       "Reading Liquid Audio Tracker (LIQ) data...\nSong Name: liquid song\nArtist: some\nWe are here: 30\n"},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = c.liq.Build();
    // Cutting at 48 leaves four bytes of the artist, which starts at 44, so "some" is printed and
    // the position is 30 in hexadecimal.
    if (c.cutTo) bytes.resize(c.cutTo);
    EXPECT_EQ(DescribeLIQ(bytes), c.console) << c.what;
  }
}

// LoaderLIQ stays abstract; a test-only subclass reaches its Load.
struct ReachableLIQ : LoaderLIQ {
  // Does nothing, so the header text printed in the test below must come from Load itself and not
  // from decoding.
  void Decode(ByteReader &, _QAVTransfer *) override {}
};

TEST(LIQReader, LoadReadsAFileAndReportsOneItCannotRead) {
  qavtest::ScratchDir dir;
  dir.Write("SONG.LIQ", LIQBuilder().Build());
  ReachableLIQ liq;
  // Set inside the lambda because Captured hands back the console text, not the result of Load. It
  // is true after the first load, so the later false must come from the failed one.
  bool loaded = false;
  EXPECT_EQ(Captured([&] { loaded = liq.Load(dir.Path("SONG.LIQ").c_str()); }),
            "Reading Liquid Audio Tracker (LIQ) data...\nSong Name: liquid song\nArtist: someone\nWe are here: 6e\n");
  EXPECT_TRUE(loaded);

  const std::string missing = dir.Path("MISSING.LIQ");
  // Errors go to stderr, which is captured separately to show that a missing file prints nothing
  // at all on stdout.
  testing::internal::CaptureStderr();
  const std::string out = Captured([&] { loaded = liq.Load(missing.c_str()); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(loaded);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Error: cannot read module '" + missing + "': No such file or directory\n");
}

}  // namespace
