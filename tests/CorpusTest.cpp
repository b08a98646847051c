// Real module files, the damaged and hostile ones included: each must load
// and render to its end without fault. They live beside the project, not in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/CorpusIndex.h"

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
  std::ifstream in(std::string(QAV_CORPUS_DIR) + "/" + f.name, std::ios::binary);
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
  const std::string dir = ::testing::TempDir();
  const std::string module = dir + "corpus_" + std::to_string(::getpid()) + "." + f.format;
  const std::string output = module + ".raw";
  ASSERT_TRUE(CopyFile(std::string(QAV_CORPUS_DIR) + "/" + f.name, module));

  ModulePlayer player;
  player.Init(44100, 16, 1);
  player.outputPath = output.c_str();
  ::testing::internal::CaptureStdout();
  bool loaded = player.Load(module.c_str());
  bool played = loaded && player.Play();
  std::fflush(stdout);
  std::string console = ::testing::internal::GetCapturedStdout();
  player.DeInit();

  EXPECT_TRUE(loaded);
  FILE *out = std::fopen(output.c_str(), "rb");
  long bytes = 0;
  if (out) {
    std::fseek(out, 0, SEEK_END);
    bytes = std::ftell(out);
    std::fclose(out);
  }
  std::remove(module.c_str());
  std::remove(output.c_str());
  // A song whose tempo is below 3 has nothing to render; all else renders.
  if (played) {
    EXPECT_NE(console.find("Now load the 'QAVOUT.RAW' file"), std::string::npos);
    EXPECT_EQ(bytes % 2, 0);
  }
  // Songs whose layout the player recognises play for a plausible time; a
  // MOD with another signature is read as the 15-sample layout, which gives
  // such a file's bytes no sensible song.
  if (f.category == "song" && RecognisedLayout(f)) {
    EXPECT_TRUE(played);
    EXPECT_GT(bytes, 0);
    EXPECT_LT(bytes, 3600L * 44100 * 2) << "more than an hour of music";
  }
}

std::string TestName(const ::testing::TestParamInfo<CorpusFile> &info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, Corpus, ::testing::ValuesIn(PlayableCorpusFiles()), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);

}  // namespace
