// Rendering a whole song into the output file, with the lines the plain
// mode prints around it, in one call: what the tests, the benchmark and
// the fuzz targets reach; the program renders through playback/ instead.
// It is in the program's side of the build (qav_stdio), which libqav leaves
// out, since the library writes no file and prints nothing itself.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/QAV.h"
#include "engine/StatisticsText.h"

namespace {
int32_t ProcessorClockMs() {
  return int32_t(std::clock() / (CLOCKS_PER_SEC / 1000));
}
}  // namespace

// Says why there is nothing to render, if so.
bool ModulePlayer::ExplainNothingToRender() {
  const std::string why = WhyNothingToRender();
  if (why.empty()) return false;
  std::fflush(stdout);
  std::fprintf(stderr, "Nothing rendered: %s\n", why.c_str());
  return true;
}

bool ModulePlayer::Play() {
  if (ExplainNothingToRender()) return false;
  PlayerInit();
  if (!outFile) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: cannot create '%s': %s\n", outputPath, std::strerror(errno));
    return false;
  }
  outFileBuffer.resize(size_t(1) << 16);  // large writes, little resident memory
  std::setvbuf(outFile, outFileBuffer.data(), _IOFBF, outFileBuffer.size());

  startClock = ProcessorClockMs();
  while (RenderTick()) {
  }

  // Success is told only of output that is safely closed.
  if (writeFailed || std::fflush(outFile) != 0) {
    AbortOutput();
    return false;
  }
  const bool closed = std::fclose(outFile) == 0;
  outFile = nullptr;
  if (!closed) {
    AbortOutput();
    return false;
  }
  if (renderStopped) {
    std::fflush(stdout);
    std::fputs(RenderStoppedText(loadedPath, std::string("'") + outputPath + "'").c_str(), stderr);
  }
  PrintStatistics();
  return true;
}

void ModulePlayer::AbortOutput() {
  int error = errno;
  if (outFile) std::fclose(outFile);
  outFile = nullptr;
  std::remove(outputPath);
  std::fflush(stdout);
  std::fprintf(stderr, "Error: cannot write '%s': %s\n", outputPath,
               error ? std::strerror(error) : "write failed");
}

void ModulePlayer::PrintStatistics() {
  endClock = ProcessorClockMs();
  // Whole seconds: the fraction is dropped before the conversion.
  float elapsed = float((endClock - startClock) / 1000);
  std::fputs((StatisticsText(elapsed, SecondsRendered()) + FarewellText(mixRate, bits, OutputChannels())).c_str(),
             stdout);
}
