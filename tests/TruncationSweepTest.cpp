// Damaged files: every prefix of an example song of each format, and copies
// with single header bytes changed, load and play without fault (the
// sanitizer build checks every access), in bounded time, to an output that
// holds the bytes the player counted, the same bytes every time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "tests/FileRender.h"
#include "tests/ScratchDir.h"
#include "tests/builders/ExampleSongs.h"

namespace {

// A few ticks of music per file keep the sweep fast; the songs themselves
// are longer.
constexpr uint64_t kRenderLimitBytes = 10 * 882 * 2;
// Every prefix of a file up to this size; a larger one is cut at evenly
// spaced lengths, this many of them.
constexpr size_t kMaxPrefixes = 2500;
// No two loads and renders of a few ticks come near this, even under the
// sanitizers; a loop driven by a damaged count would.
constexpr double kSecondsPerFile = 4.0;

// How far each format's header reaches in the example song, and the bytes
// in it that hold counts, lengths and offsets: the flips try those and
// about 60 more spread over the header.
struct HeaderSpan {
  const char *format;
  size_t bytes;
  std::vector<size_t> counts;
};
const HeaderSpan kHeaders[] = {
    // Title, 31 sample records, song length, orders, signature.
    {"MOD", 1084, {42, 43, 46, 47, 48, 49, 950, 952, 953, 1080, 1083}},
    // Header, 6 orders, instrument and pattern pointers.
    {"S3M", 96 + 6 + 2 * 2 + 2 * 2, {32, 33, 34, 35, 36, 37, 49, 50, 64, 96, 102, 103, 106, 107}},
};

// The header offsets whose bytes the flips change.
std::vector<size_t> FlippedOffsets(const std::string &format, size_t fileSize) {
  size_t header = std::min<size_t>(64, fileSize);
  std::vector<size_t> offsets;
  for (const HeaderSpan &h : kHeaders) {
    if (format != h.format) continue;
    header = std::min(h.bytes, fileSize);
    for (size_t at : h.counts)
      if (at < header) offsets.push_back(at);
  }
  const size_t stride = header > 120 ? header / 60 : 1;
  for (size_t at = 0; at < header; at += stride) offsets.push_back(at);
  return offsets;
}

// Sanitizer builds provide this; the plain build does not.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

// Sends the console to /dev/null while a file loads and plays: thousands of
// loads would otherwise print megabytes. Sanitizer reports still reach the
// real error stream.
class QuietConsole {
 public:
  QuietConsole()
      : null_(::open("/dev/null", O_WRONLY)), stdout_(::dup(1)), stderr_(::dup(2)) {
    if (__sanitizer_set_report_fd)
      __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(stderr_)));
  }
  ~QuietConsole() {
    if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(2)));
    for (int fd : {null_, stdout_, stderr_}) ::close(fd);
  }
  void Mute() { Point(null_, null_); }
  void Unmute() { Point(stdout_, stderr_); }

 private:
  void Point(int out, int err) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, 1);
    ::dup2(err, 2);
  }
  int null_, stdout_, stderr_;
};

class Sweep {
 public:
  explicit Sweep(const std::string &format)
      : module_(qavtest::ScratchPath("." + format)), output_(module_ + ".raw") {}
  ~Sweep() { std::remove(module_.c_str()); }

  // Loads and plays one file twice as the program does, each time in a
  // fresh player: what one render writes must not hang on memory or state
  // that the file does not determine.
  void Play(const std::vector<uint8_t> &bytes, const std::string &what) {
    // A new file each time: rewriting one in place can make the file system
    // flush it to disk first.
    std::remove(module_.c_str());
    qavtest::WriteFile(module_, bytes);

    const auto start = std::chrono::steady_clock::now();
    console_.Mute();
    const qavtest::FileRender first = qavtest::RenderFile(module_, output_, kRenderLimitBytes);
    const qavtest::FileRender second = qavtest::RenderFile(module_, output_, kRenderLimitBytes);
    console_.Unmute();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    EXPECT_LT(took.count(), kSecondsPerFile) << what;
    EXPECT_EQ(first.pcm.size(), first.renderedBytes) << what;
    EXPECT_TRUE(first.pcm == second.pcm) << what << ": a second render wrote other bytes";
  }

 private:
  std::string module_, output_;
  QuietConsole console_;
};

std::vector<size_t> PrefixLengths(size_t size) {
  std::vector<size_t> lengths;
  if (size < kMaxPrefixes) {
    for (size_t n = 0; n <= size; n++) lengths.push_back(n);
  } else {
    for (size_t i = 0; i < kMaxPrefixes; i++) lengths.push_back(i * size / kMaxPrefixes);
    lengths.push_back(size);
  }
  return lengths;
}

TEST(TruncationSweep, EveryPrefixLoadsAndPlays) {
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat()) {
    const examplesongs::Bytes song = format.songs().front();
    Sweep sweep(format.format);
    for (size_t length : PrefixLengths(song.size())) {
      sweep.Play(std::vector<uint8_t>(song.begin(), song.begin() + length),
                 std::string(format.format) + " cut to " + std::to_string(length) + " bytes");
      if (HasFatalFailure()) return;
    }
  }
}

TEST(TruncationSweep, HeaderBytesChangedOneAtATimeLoadAndPlay) {
  // Counts and lengths go to their extremes or lose their top bit.
  const auto changes = [](uint8_t b) {
    return std::vector<uint8_t>{0x00, 0xFF, uint8_t(b ^ 0x80)};
  };
  for (const examplesongs::FormatSongs &format : examplesongs::ExampleSongsByFormat()) {
    const examplesongs::Bytes song = format.songs().front();
    Sweep sweep(format.format);
    for (size_t at : FlippedOffsets(format.format, song.size())) {
      for (uint8_t value : changes(song[at])) {
        examplesongs::Bytes damaged = song;
        damaged[at] = value;
        sweep.Play(damaged, std::string(format.format) + " byte " + std::to_string(at) + " = " +
                                std::to_string(value));
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
