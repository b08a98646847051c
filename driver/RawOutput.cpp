#include "driver/RawOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "engine/QAV.h"

namespace {

int32_t ProcessorClockMs() { return int32_t(std::clock() / (CLOCKS_PER_SEC / 1000)); }

// A tick lasts at most a second.
constexpr size_t kLongestTickFrames = 192000;

void ToLittleEndian(int16_t *words, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < count; i++) words[i] = int16_t(uint16_t(words[i]) << 8 | uint16_t(words[i]) >> 8);
#else
  (void)words;
  (void)count;
#endif
}

// Closes (if still open) and removes the partial output, saying why.
void Abandon(FILE *file, const char *outputPath) {
  const int error = errno;
  if (file) std::fclose(file);
  std::remove(outputPath);
  std::fflush(stdout);
  std::fprintf(stderr, "Error: cannot write '%s': %s\n", outputPath, error ? std::strerror(error) : "write failed");
}

}  // namespace

bool RenderToRawFile(qav::Module &song, const char *modulePath, const char *outputPath) {
  FILE *file = std::fopen(outputPath, "wb");
  if (!file) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: cannot create '%s': %s\n", outputPath, std::strerror(errno));
    return false;
  }
  std::vector<char> fileBuffer(size_t(1) << 16);  // large writes, little resident memory
  std::setvbuf(file, fileBuffer.data(), _IOFBF, fileBuffer.size());

  const int32_t startClock = ProcessorClockMs();
  const size_t frameSamples = size_t(song.FrameSamples());
  // Left uninitialised: only the words a tick writes are touched.
  const size_t tickWords = kLongestTickFrames * frameSamples;
  std::unique_ptr<int16_t[]> tick(new int16_t[tickWords]);
  uint64_t bytes = 0;
  bool failed = false;
  // One write per tick, as the file has always been written: a full disk
  // then stops the song at the same tick.
  while (size_t frames = song.ReadTick(tick.get(), kLongestTickFrames)) {
    const size_t words = frames * frameSamples;
    ToLittleEndian(tick.get(), words);
    if (std::fwrite(tick.get(), sizeof(int16_t), words, file) != words) {
      failed = true;
      break;
    }
    bytes += words * sizeof(int16_t);
  }
  if (failed || std::fflush(file) != 0) {
    Abandon(file, outputPath);
    return false;
  }
  if (std::fclose(file) != 0) {
    Abandon(nullptr, outputPath);
    return false;
  }
  if (song.LimitReached()) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "Render stopped: '%s' plays longer than 65535 seconds, the most the statistics "
                 "can count; '%s' keeps the music up to there\n",
                 modulePath, outputPath);
  }
  // Whole seconds: the fraction is dropped before the conversion.
  const float elapsed = float((ProcessorClockMs() - startClock) / 1000);
  const int rate = song.Get(QAV_SETTING_SAMPLE_RATE);
  const uint64_t bytesPerSecond = uint64_t(rate) * sizeof(int16_t) * frameSamples;
  const uint16_t seconds = uint16_t(bytes / bytesPerSecond);
  std::fputs(StatisticsText(elapsed, seconds, uint32_t(rate), 16).c_str(), stdout);
  return true;
}
