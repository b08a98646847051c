// Real XM, FAR and LIQ files. Every XM goes through the player as a user's
// run would (copied under a ".XM" name, since the extension is matched in
// upper case): the walk ends, nothing is rendered, the song stays empty.
// FAR and LIQ files, which no extension selects, go to their readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/Console.h"
#include "tests/CorpusIndex.h"
#include "tests/ScratchDir.h"

namespace {

using qavtest::CorpusEntry;

std::string TestName(const ::testing::TestParamInfo<CorpusEntry> &info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

template <size_t N>
constexpr size_t Length(const char (&)[N]) {
  return N - 1;
}

size_t Lines(const std::string &text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

ByteReader ReadCorpusFile(const CorpusEntry &f) {
  ByteReader reader;
  std::string error;
  EXPECT_TRUE(ByteReader::FromFile(f.Path().c_str(), reader, error)) << error;
  return reader;
}

class CorpusXM : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(CorpusXM, IsDescribedToTheFileEndAndRendersNothing) {
  const CorpusEntry &f = GetParam();
  qavtest::ScratchDir dir;
  const std::string module = dir.Path("SONG.XM");
  const std::string output = dir.Path("QAVOUT.RAW");
  const std::string content = qavtest::ReadFile(f.Path());
  ASSERT_FALSE(content.empty()) << f.Path();
  dir.Write("SONG.XM", std::vector<uint8_t>(content.begin(), content.end()));
  const uint64_t bytes = content.size();

  ModulePlayer player;
  player.Init(44100, 16, 1);
  player.outputPath = output.c_str();
  bool loaded = false, played = true;
  testing::internal::CaptureStderr();
  const std::string console = qavtest::Captured([&] {
    loaded = player.Load(module.c_str());
    played = player.Play();
  });
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(loaded);
  EXPECT_FALSE(played);
  EXPECT_EQ(errors, "Nothing rendered: '" + module + "' is an XM file, which is described but not played\n");
  EXPECT_FALSE(dir.Exists("QAVOUT.RAW"));
  EXPECT_EQ(console.rfind("Parsing original data and converting to QAV...\nReading data...\n", 0), 0u);
  // Each line stands for bytes the file holds: a walk that ran past the end
  // would go on printing for every count in the header.
  EXPECT_LE(Lines(console), bytes / 4 + 16) << console.substr(0, 4000);
  EXPECT_EQ(player.song.name, "");
  EXPECT_EQ(player.song.numSamples, 0);
  EXPECT_EQ(player.song.numPatterns, 0);
  EXPECT_TRUE(player.transfer.samples.empty());
  EXPECT_TRUE(player.transfer.patterns.empty());
  player.DeInit();
}

class CorpusFAR : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(CorpusFAR, HeaderIsPrintedAndThePositionIsBehindTheOrderBlock) {
  ByteReader reader = ReadCorpusFile(GetParam());
  const uint64_t bytes = reader.size();
  uint8_t header[98] = {};
  reader.read(header, sizeof header);
  reader.seek(0);
  const uint16_t textLength = LoadU16LE(header + 96);

  LoaderFAR far;
  const std::string console = qavtest::Captured([&] { far.Decode(reader, nullptr); });

  EXPECT_EQ(console.rfind("Reading data...\nSong Name: ", 0), 0u) << console;
  EXPECT_NE(console.find("\nSong Text Length: " + std::to_string(textLength) + "\nSong Text: "), std::string::npos);
  const std::string end = "We are here: " + Hex(std::min<uint64_t>(869 + textLength, bytes)) + "\n";
  ASSERT_GE(console.size(), end.size());
  EXPECT_EQ(console.substr(console.size() - end.size()), end);
  // A name of at most 40 bytes and a text of at most T: no field is printed
  // past its end.
  const size_t fixedText = Length("Reading data...\nSong Name: \nSong Text Length: 65535\nSong Text: \n");
  EXPECT_LE(console.size(), fixedText + 40 + textLength + end.size()) << console;
}

class CorpusLIQ : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(CorpusLIQ, HeaderIsPrintedAndThePositionIsBehindIt) {
  ByteReader reader = ReadCorpusFile(GetParam());
  const uint64_t bytes = reader.size();

  Console stdoutConsole;
  const std::string console = qavtest::Captured([&] { LoaderLIQ::Describe(reader, stdoutConsole); });

  EXPECT_EQ(console.rfind("Reading Liquid Audio Tracker (LIQ) data...\nSong Name: ", 0), 0u) << console;
  const std::string end = "We are here: " + Hex(std::min<uint64_t>(110, bytes)) + "\n";
  ASSERT_GE(console.size(), end.size());
  EXPECT_EQ(console.substr(console.size() - end.size()), end);
  const size_t fixedText = Length("Reading Liquid Audio Tracker (LIQ) data...\nSong Name: \nArtist: \n");
  EXPECT_LE(console.size(), fixedText + 30 + 20 + end.size()) << console;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, CorpusXM, ::testing::ValuesIn(qavtest::CorpusFilesOfFormat("XM")), TestName);
INSTANTIATE_TEST_SUITE_P(RealFiles, CorpusFAR, ::testing::ValuesIn(qavtest::CorpusFilesOfFormat("FAR")), TestName);
INSTANTIATE_TEST_SUITE_P(RealFiles, CorpusLIQ, ::testing::ValuesIn(qavtest::CorpusFilesOfFormat("LIQ")), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusXM);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusFAR);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusLIQ);

}  // namespace
