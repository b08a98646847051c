// The format table: each row's name, suffix and signature select that row
// and no other, and where two signatures meet, the lower rank wins.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "loaders/Formats.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/ITBuilder.h"

namespace {

using examplesongs::Bytes;

// Checks the format table against expected rows written out by hand, each paired with a song built
// in that format. The first test looks a row up by name and requires the other lookups to return
// that same row. The next ones try names and bytes that should select nothing, then bytes carrying
// two signatures, where the table's ranks settle the winner. The last checks the suffix lists made
// for messages.
struct Row {
  const char *name, *suffix, *longName, *tracker;
  SourceFormat id;
  bool classic;  // read by the classic rules
  Bytes song;    // a file of the format; it carries the format's signature
};

// The suffix of XM carries its own dot and the others do not, which the test below allows for. IT
// has no suffix and is not read by the classic rules, so it is found by name, id and signature
// only.
std::vector<Row> Rows() {
  return {
      {"669", "669", "Composer 669 (669)", "Composer 669", SourceFormat::k669, true, examplesongs::Song669()},
      {"XM", ".XM", "FastTracker 2 (XM)", "FastTracker 2", SourceFormat::kXM, true, examplesongs::XMSong()},
      {"PLM", "PLM", "DisorderTracker 2 (PLM)", "DisorderTracker 2", SourceFormat::kPLM, true,
       examplesongs::PLMSong()},
      {"MOD", "MOD", "ProTracker (MOD)", "ProTracker", SourceFormat::kMOD, true,
       examplesongs::ModSong("M.K.", 4, false)},
      {"MTM", "MTM", "MultiTracker (MTM)", "MultiTracker", SourceFormat::kMTM, true, examplesongs::MTMSong(4)},
      {"S3M", "S3M", "Scream Tracker 3 (S3M)", "Scream Tracker 3", SourceFormat::kS3M, true,
       examplesongs::S3MSong(true)},
      {"IT", nullptr, "Impulse Tracker (IT)", "Impulse Tracker", SourceFormat::kIT, false, ITBuilder().Build().bytes},
  };
}

TEST(FormatTable, EachRowIsFoundByItsNameSuffixSignatureAndId) {
  const std::vector<Row> rows = Rows();
  // The ids below all differ, so equal counts together with the lookups in the loop mean that no
  // table row goes unchecked.
  ASSERT_EQ(size_t(Formats().end() - Formats().begin()), rows.size()) << "a row without a case here";
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The later comparisons are of addresses: each lookup has to return this very entry of the
    // table, not an equal copy.
    const FormatRow *row = FormatNamed(r.name);
    ASSERT_NE(row, nullptr);
    // A null suffix is turned into "" first, since a std::string cannot be built from a null
    // pointer.
    EXPECT_EQ(row->suffix ? std::string(row->suffix) : "", r.suffix ? std::string(r.suffix) : "");
    EXPECT_STREQ(row->longName, r.longName);
    EXPECT_STREQ(row->tracker, r.tracker);
    EXPECT_EQ(row->id, r.id);
    EXPECT_EQ(FormatWithId(r.id), row);
    EXPECT_EQ(FormatOfSignature(r.song.data(), r.song.size()), row);
    EXPECT_EQ(row->classicLoader != nullptr, r.classic);
    if (r.suffix) {
      // "PLM" gives "DIR/SONG.PLM"; ".XM" brings its own dot and gives "DIR/SONG.XM".
      const std::string upper = std::string("DIR/SONG") + (r.suffix[0] == '.' ? "" : ".") + r.suffix;
      std::string lower = upper;
      // The cast matters because tolower is undefined for negative char values.
      for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(FormatOfSuffix(upper.c_str()), row);
      // Lower case leaves "669" as it is, so the exact lookup still finds that row and the check
      // is skipped. The suffixes here are three characters long, counting the dot of ".XM".
      if (lower.substr(lower.size() - 3) != r.suffix) {
        EXPECT_EQ(FormatOfSuffix(lower.c_str()), nullptr) << "the exact match is case-sensitive";
      }
      EXPECT_EQ(FormatOfSuffixAnyCase(lower.c_str()), row);
    }
    EXPECT_NE(row->readSource, nullptr);
    EXPECT_NE(row->origin, nullptr);
  }
}

TEST(FormatTable, NamesThatSelectNothing) {
  // "SONG.IT" is here because the IT row has no suffix to match, and "SONG.mod.bak" because a
  // suffix counts only at the end. The empty name and "MO" are shorter than any suffix.
  for (const char *name : {"", "MO", "SONG.MD", "SONG.XMX", "SONG.IT", "song.it", "SONG.mod.bak"}) {
    EXPECT_EQ(FormatOfSuffix(name), nullptr) << name;
    EXPECT_EQ(FormatOfSuffixAnyCase(name), nullptr) << name;
  }
  EXPECT_EQ(FormatNamed("mod"), nullptr);
  EXPECT_EQ(FormatWithId(SourceFormat::kNone), nullptr);
  // A 15-sample MOD has no signature.
  const Bytes fifteen = examplesongs::ModSong("", 4, true);
  EXPECT_EQ(FormatOfSignature(fifteen.data(), fifteen.size()), nullptr);
}

// Bytes of one format with another's signature written in: the rank decides.
TEST(FormatTable, SignaturesMeetInRankOrder) {
  // Works on its own copy and fills any gap with zeros. The text comes from a C string, so it
  // cannot hold a zero byte.
  const auto with = [](Bytes bytes, size_t offset, const std::string &text) {
    if (bytes.size() < offset + text.size()) bytes.resize(offset + text.size());
    std::copy(text.begin(), text.end(), bytes.begin() + long(offset));
    return bytes;
  };
  const auto cut = [](Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  };
  // 1084 bytes is the least that holds a four-byte signature at 1080.
  const Bytes blank(1084, 0);
  const struct {
    const char *what;
    Bytes bytes;
    const char *winner;
  } cases[] = {
      {"XM header with SCRM at 44", with(with(blank, 0, "Extended Module: "), 44, "SCRM"), "XM"},
      {"IMPM with SCRM at 44", with(with(blank, 0, "IMPM"), 44, "SCRM"), "IT"},
      {"S3M with M.K. at 1080", with(examplesongs::S3MSong(true), 1080, "M.K."), "S3M"},
      {"PLM with M.K. at 1080", with(with(blank, 0, "PLM\x1A"), 1080, "M.K."), "PLM"},
      {"MTM with M.K. at 1080", with(with(blank, 0, "MTM\x10"), 1080, "M.K."), "MTM"},
      {"MTM with SCRM at 44", with(with(blank, 0, "MTM\x10"), 44, "SCRM"), "S3M"},
      {"if with FLT8 at 1080", with(with(blank, 0, "if"), 1080, "FLT8"), "MOD"},
      {"if, 64 samples, 128 patterns", with(with(blank, 0, "if"), 110, "\x40\x80"), "669"},
      {"if, 65 samples", with(with(blank, 0, "if"), 110, "\x41\x01"), nullptr},
      {"JN, 129 patterns", with(with(blank, 0, "JN"), 110, "\x01\x81"), nullptr},
      {"M.K. cut after 1083 bytes", cut(with(blank, 1080, "M.K."), 1083), nullptr},
  };
  // The 669 cases turn on the two bytes at 110: 0x40 and 0x80 are 64 samples and 128 patterns, the
  // most accepted, while 0x41 or 0x81 goes one past and nothing matches. The last case leaves only
  // three of the four signature bytes.
  for (const auto &c : cases) {
    const FormatRow *found = FormatOfSignature(c.bytes.data(), c.bytes.size());
    // This compares pointers, not text, so the expected name is looked up in the table too; null
    // on both sides means that no row was expected or found.
    EXPECT_EQ(found ? found->name : nullptr, c.winner ? FormatNamed(c.winner)->name : nullptr) << c.what;
  }
  std::set<int> ranks;
  // insert reports false for a rank already seen; two equal ranks would leave no rule for which
  // signature wins.
  for (const FormatRow &row : Formats()) EXPECT_TRUE(ranks.insert(row.signatureRank).second) << row.name;
}

TEST(FormatTable, SuffixListsReadInTableOrder) {
  EXPECT_EQ(ClassicSuffixList(", "), "669, .XM, PLM, MOD, MTM, S3M");
  // A separator other than ", " stands only before the last suffix, with commas between the rest.
  // IT appears in neither list.
  EXPECT_EQ(ClassicSuffixList(" or "), "669, .XM, PLM, MOD, MTM or S3M");
}

}  // namespace
