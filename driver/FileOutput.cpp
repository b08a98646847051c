/*
 * Renders a song into a file or onto standard output and reports the outcome. For a file, the data
 * goes through a sink into a staged file, which is committed to its real path only after the sink
 * has closed and the render is known to be complete. Standard output has no such stage: samples go
 * straight out, so what was sent before a failure cannot be taken back. The closing report is
 * printed only on success.
 */
#include "driver/FileOutput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "driver/EncodedOutput.h"
#include "driver/RawOutput.h"
#include "driver/Render.h"
#include "driver/StagedFile.h"

namespace {

// Takes over `fd`: it ends up with the sink, or is closed when fdopen fails. A null result comes
// with the reason in `why`.
std::unique_ptr<PcmSink> OpenSink(OutputFormat format, int fd, const qav::Module &song, std::string &why) {
  if (format != OutputFormat::kRaw)
    return OpenEncoder(format, fd, song.Get(QAV_SETTING_SAMPLE_RATE), song.FrameSamples(), why);
  FILE *file = fdopen(fd, "wb");
  if (!file) {
    why = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  return std::make_unique<RawSink>(file, true);
}

// "WAV (16-bit PCM), 44100 Hz, mono"
std::string Description(OutputFormat format, const qav::Module &song) {
  return std::string(FormatTitle(format)) + ", " + std::to_string(song.Get(QAV_SETTING_SAMPLE_RATE)) +
         " Hz, " + (song.FrameSamples() == 2 ? "stereo" : "mono");
}

// What follows a complete render: the limit notice, the statistics and
// what was written where.
void ReportWritten(const qav::Module &song, const Rendered &rendered, const std::string &modulePath,
                   const std::string &output, const std::string &what, double maxSeconds,
                   Messages &messages) {
  ReportLimit(song, modulePath, output, maxSeconds, messages);
  messages.Output(StatisticsLines(song, rendered, false));
  messages.Output("Wrote " + what + "\n");
}

}  // namespace

bool WriteSongToFile(qav::Module &song, const std::string &modulePath, const std::string &outputPath,
                     OutputFormat format, double maxSeconds, Messages &messages,
                     const InterruptWatch *interrupts) {
  std::string why;
  StagedFile staged;
  if (!staged.Open(outputPath, why)) {
    messages.Error("Error: cannot create '" + outputPath + "': " + why + "\n");
    return false;
  }
  Rendered rendered;
  {
    std::unique_ptr<PcmSink> sink = OpenSink(format, staged.Descriptor(), song, why);
    if (!sink) {
      messages.Error("Error: cannot write '" + outputPath + "': " + why + "\n");
      return false;
    }
    rendered = RenderInto(song, *sink, interrupts);
    // Copied while the sink still exists, for the error message after this block.
    why = sink->Why();
  }  // closed here, before the file is renamed or removed
  // Tested before `written`, so that a stop by a signal is not reported as a write error.
  if (rendered.interrupted) {
    messages.Error("Interrupted: '" + outputPath + "' was not written\n");
    return false;
  }
  // Commit is not tried after a failed write, so `why` keeps the sink's reason; otherwise it holds
  // the one Commit gives.
  if (!rendered.written || !staged.Commit(why)) {
    messages.Error("Error: cannot write '" + outputPath + "': " + why + "\n");
    return false;
  }
  const std::string quoted = "'" + outputPath + "'";
  ReportWritten(song, rendered, modulePath, quoted, quoted + ": " + Description(format, song), maxSeconds,
                messages);
  return true;
}

bool WriteSongToStdout(qav::Module &song, const std::string &modulePath, double maxSeconds,
                       Messages &messages) {
  RawSink sink(stdout, false);
  const Rendered rendered = RenderInto(song, sink);
  if (!rendered.written) {
    messages.Error("Error: cannot write standard output: " + sink.Why() + "\n");
    return false;
  }
  ReportWritten(song, rendered, modulePath, "standard output",
                "standard output: " + Description(OutputFormat::kRaw, song), maxSeconds, messages);
  return true;
}
