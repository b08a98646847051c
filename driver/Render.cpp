#include "driver/Render.h"

#include <time.h>

#include <cstdio>
#include <memory>

#include "engine/StatisticsText.h"

namespace {

// The calling thread's processor time: the same as the process's in a
// program with one thread, and a module's own in a batch of several.
int64_t ThreadClockMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A tick lasts at most a second.
constexpr size_t kLongestTickFrames = 192000;

}  // namespace

Rendered RenderInto(qav::Module &song, PcmSink &sink, const InterruptWatch *interrupts, uint64_t frameLimit,
                    const TickWatch &watch) {
  const int64_t start = ThreadClockMs();
  const size_t frameSamples = size_t(song.FrameSamples());
  // Left uninitialised: only the words a tick writes are touched.
  std::unique_ptr<int16_t[]> tick(new int16_t[kLongestTickFrames * frameSamples]);
  Rendered rendered;
  bool failed = false;
  // One write per tick: a full disk stops the song at the same tick
  // whatever the output.
  while (size_t frames = song.ReadTick(tick.get(), kLongestTickFrames)) {
    if (interrupts && interrupts->Requested()) {
      rendered.interrupted = failed = true;
      break;
    }
    const size_t words = frames * frameSamples;
    if (frameLimit > 0 && (rendered.samples + words) / frameSamples > frameLimit) {
      rendered.limitCut = true;
      break;
    }
    if (!sink.Write(tick.get(), words)) {
      failed = true;
      break;
    }
    rendered.samples += words;
    if (watch) watch(song);
  }
  rendered.written = !failed && sink.Finish();
  // Whole seconds: the fraction is dropped before the conversion.
  rendered.elapsed = float((ThreadClockMs() - start) / 1000);
  return rendered;
}

double MusicSeconds(const qav::Module &song, const Rendered &rendered) {
  return double(rendered.samples) / double(song.FrameSamples()) / double(song.Get(QAV_SETTING_SAMPLE_RATE));
}

std::string StatisticsLines(const qav::Module &song, const Rendered &rendered, bool farewell) {
  const int rate = song.Get(QAV_SETTING_SAMPLE_RATE);
  const uint64_t samplesPerSecond = uint64_t(rate) * uint64_t(song.FrameSamples());
  const uint16_t seconds = uint16_t(rendered.samples / samplesPerSecond);
  std::string text = StatisticsText(rendered.elapsed, seconds);
  // The farewell names QAVOUT.RAW; other outputs say where they went instead.
  if (farewell) text += FarewellText(uint32_t(rate), 16, unsigned(song.FrameSamples()));
  return text;
}

void ReportLimit(bool cut, const std::string &modulePath, const std::string &output, double maxSeconds,
                 bool listener, Messages &messages) {
  if (!cut) return;
  if (maxSeconds > 0) {
    char text[128];
    std::snprintf(text, sizeof text, "Stopped at %g %s, as --max-seconds asked\n", maxSeconds,
                  listener && maxSeconds == 1 ? "second" : "seconds");
    messages.Output(text);
    return;
  }
  messages.Error(RenderStoppedText(modulePath, output));
}
