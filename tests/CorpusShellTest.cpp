// The shell on real files: for every corpus song, the scanned length is
// what a read gives, seeks at random frames and at row starts land where a
// read from the start is, and the probe names the loader that loads it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "qav/qav.h"
#include "tests/CorpusIndex.h"

namespace {

using CorpusFile = qavtest::CorpusEntry;

std::vector<uint8_t> FileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Long enough for every real song; the noise some damaged files make is cut.
constexpr double kMostSeconds = 900;

// Owns one module handle for a scope. `m` stays null when creation is refused, and `error` then
// tells why. Copying is deleted because two owners would destroy the same handle.
struct Loaded {
  qav_module *m = nullptr;
  int error = -1;
  Loaded(const std::vector<uint8_t> &bytes, const std::string &name, std::vector<qav_option> options) {
    m = qav_module_create(bytes.data(), bytes.size(), name.c_str(), options.data(), options.size(), nullptr, nullptr,
                          &error);
    // Set here so that the reference and the seeking module are cut at the same point and stay
    // comparable.
    if (m) qav_module_set_max_seconds(m, kMostSeconds);
  }
  ~Loaded() { qav_module_destroy(m); }
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
};

class CorpusShell : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusShell, LengthSeeksAndProbeAgreeWithReading) {
  const CorpusFile &f = GetParam();
  const std::vector<uint8_t> bytes = FileBytes(f.Path());
  ASSERT_FALSE(bytes.empty());
  const char *probed = qav_probe(bytes.data(), bytes.size(), f.name.c_str());
  const std::vector<std::vector<qav_option>> settings = {
      {},
      {{QAV_SETTING_CHANNELS, 2}, {QAV_SETTING_SAMPLE_RATE, 22050}, {QAV_SETTING_INTERPOLATION, 1}},
  };
  for (const auto &options : settings) {
    Loaded reference(bytes, f.name, options);
    if (!reference.m) {
      // Refused: for want of a loader exactly when the probe finds none.
      EXPECT_EQ(reference.error == QAV_ERROR_FORMAT, probed == nullptr) << qav_error_string(reference.error);
      // A refusal under the first settings ends the whole test, so the second settings are not
      // tried.
      return;
    }
    ASSERT_NE(probed, nullptr);
    EXPECT_STREQ(qav_module_format(reference.m), probed);

    // Samples per frame and the rate must match `settings`: the empty options stand for mono at
    // 44100.
    const size_t samples = options.empty() ? 1 : 2;
    const double rate = options.empty() ? 44100 : 22050;
    const double seconds = qav_module_duration_seconds(reference.m);
    // Read a tick at a time, noting where rows begin.
    std::vector<int16_t> all, tick(2 * 192000);
    std::vector<std::pair<qav_position, size_t>> rowStarts;
    for (size_t got; (got = qav_module_read_tick(reference.m, tick.data(), 192000)) > 0;) {
      qav_position p;
      qav_module_position(reference.m, &p);
      // The position is asked after the tick is read but before it joins `all`, so the size still
      // marks where the tick began: 882 stereo samples held means the row starts at frame 441.
      if (p.tick == 0) rowStarts.push_back({p, all.size() / samples});
      all.insert(all.end(), tick.begin(), tick.begin() + long(got * samples));
    }
    const size_t frames = all.size() / samples;
    // Rounded, since seconds times rate may miss the whole frame count by a tiny fraction.
    EXPECT_EQ(std::llround(seconds * rate), (long long)frames);
    // Without frames there is nothing to seek to, and `rng() % frames` would divide by zero.
    if (frames == 0) continue;

    Loaded seeking(bytes, f.name, options);
    // Seeded with the file size, so a failing frame comes up again on the next run.
    std::mt19937 rng(uint32_t(bytes.size()));
    std::vector<int16_t> got(1000 * samples);
    for (int i = 0; i < 20; i++) {
      const size_t frame = rng() % frames;
      ASSERT_EQ(qav_module_seek_seconds(seeking.m, double(frame) / rate), QAV_OK);
      const size_t n = qav_module_read(seeking.m, got.data(), 1000);
      // Near the end the read is short: of 5000 frames, a seek to 4600 leaves 400.
      ASSERT_EQ(n, std::min<size_t>(1000, frames - frame)) << "frame " << frame;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + long(n * samples), all.begin() + long(frame * samples)))
          << "after a seek to frame " << frame;
    }
    // Samples about ten row starts: 95 give a step of 9 and eleven seeks. With fewer than ten the
    // quotient is 0, and the minimum of 1 keeps the loop moving.
    for (size_t i = 0; i < rowStarts.size(); i += std::max<size_t>(1, rowStarts.size() / 10)) {
      const auto &start = rowStarts[i];
      ASSERT_EQ(qav_module_seek_order_row(seeking.m, start.first.order, start.first.row), QAV_OK);
      const size_t n = qav_module_read(seeking.m, got.data(), 1000);
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + long(n * samples), all.begin() + long(start.second * samples)))
          << "after a seek to order " << start.first.order << ", row " << start.first.row;
    }
  }
}

std::string TestName(const ::testing::TestParamInfo<CorpusFile> &info) {
  std::string name;
  // Test names allow only letters, digits and underscores, so "a-1.mod" becomes "a_1_mod". The
  // cast keeps negative chars out of `isalnum`.
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(RealFiles, CorpusShell, ::testing::ValuesIn(qavtest::CorpusFilesOfFormat("")), TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusShell);

}  // namespace
