// Real module files, the damaged and hostile ones included: each must load
// and render to its end without fault. They live beside the project, not in it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/Console.h"
#include "tests/CorpusIndex.h"
#include "tests/FileRender.h"
#include "tests/ScratchDir.h"

namespace {

using CorpusFile = qavtest::CorpusEntry;

std::vector<CorpusFile> PlayableCorpusFiles() {
  std::vector<CorpusFile> files;
  for (const char *playable : {"MOD", "S3M", "669", "MTM"})
    for (const CorpusFile &f : qavtest::CorpusFilesOfFormat(playable)) files.push_back(f);
  return files;
}

bool CopyFile(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in.good() || in.eof();
}

bool RecognisedLayout(const CorpusFile &f) {
  if (f.format != "MOD") return true;
  std::ifstream in(f.Path(), std::ios::binary);
  char signature[5] = {};
  in.seekg(1080);
  in.read(signature, 4);
  for (const char *known : {"M.K.", "FLT4", "FLT8", "6CHN", "8CHN"})
    if (std::string(signature) == known) return true;
  return false;
}

class Corpus : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(Corpus, LoadsAndRendersToTheEnd) {
  const CorpusFile &f = GetParam();
  // The extension is matched in upper case, and many names are lower case.
  const std::string module = qavtest::ScratchPath("." + f.format);
  const std::string output = module + ".raw";
  ASSERT_TRUE(CopyFile(f.Path(), module));

  qavtest::FileRender first, second;
  const std::string console = qavtest::Captured([&] {
    first = qavtest::RenderFile(module, output);
    // A fresh player given the same file must write the same bytes: nothing
    // it writes may hang on memory or state the file does not determine.
    second = qavtest::RenderFile(module, output);
  });
  std::remove(module.c_str());

  EXPECT_TRUE(first.loaded);
  EXPECT_TRUE(first.pcm == second.pcm) << "a second render wrote other bytes";
  // A song whose tempo is below 3 has nothing to render; all else renders,
  // and the statistics count what the file holds.
  const uint64_t bytes = first.pcm.size();
  if (first.played) {
    EXPECT_EQ(bytes, first.renderedBytes);
    EXPECT_NE(console.find("Generated " + std::to_string(bytes / 88200) + " seconds of music\n"),
              std::string::npos)
        << console.substr(0, 2000);
    EXPECT_NE(console.find("Now load the 'QAVOUT.RAW' file"), std::string::npos);
  }
  // Songs whose layout the player recognises play for a plausible time; a
  // MOD with another signature is read as the 15-sample layout, which gives
  // such a file's bytes no sensible song.
  if (f.category == "song" && RecognisedLayout(f)) {
    EXPECT_TRUE(first.played);
    EXPECT_GT(bytes, 0u);
    EXPECT_LT(bytes, uint64_t(3600) * 44100 * 2) << "more than an hour of music";
  }
}

std::string TestName(const ::testing::TestParamInfo<CorpusFile> &info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, Corpus, ::testing::ValuesIn(PlayableCorpusFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

// Without the corpus the real-file tests are not registered at all; this
// test is, and says so. With it, every file the index lists is there.
TEST(CorpusIndex, ListsFilesThatAreThere) {
  if (!std::ifstream(qavtest::CorpusIndexPath()))
    GTEST_SKIP() << "no corpus at " << QAV_CORPUS_DIR << ": the real-file tests are not run";
  const std::vector<CorpusFile> files = qavtest::CorpusFilesOfFormat("");
  EXPECT_FALSE(files.empty());
  for (const CorpusFile &f : files) EXPECT_TRUE(std::ifstream(f.Path()).good()) << f.name;
}

}  // namespace
