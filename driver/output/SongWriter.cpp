/*
 * Renders a module into a file or to standard output and tells the user how it ended. WriteSong
 * picks the route by the path; both routes hand a sink to RenderInto and turn its Rendered result
 * into a WriteOutcome, and only a complete render reaches ReportWritten. For a file, the sink must
 * be gone before the StagedFile is committed or discarded, since the sink holds the descriptor.
 */
#include "driver/output/SongWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "driver/output/EncodedSink.h"
#include "driver/output/RawSink.h"
#include "driver/Load.h"
#include "driver/Render.h"

namespace {

const char kClassicOutput[] = "QAVOUT.RAW";

// For raw output the descriptor passes to the stream, and so to the RawSink that owns it. Null
// means failure, with the reason in `why`.
std::unique_ptr<PcmSink> OpenSink(OutputFormat format, int fd, const qav::Module &song, std::string &why) {
  if (format != OutputFormat::kRaw)
    return OpenEncoder(format, fd, song.Get(QAV_SETTING_SAMPLE_RATE), song.FrameSamples(), why);
  FILE *file = fdopen(fd, "wb");
  if (!file) {
    why = std::strerror(errno);
    // No stream took the descriptor over, so it is closed here.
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
// the farewell or what was written where.
void ReportWritten(const qav::Module &song, const Rendered &rendered, const std::string &modulePath,
                   const SongOutput &output, const std::string &where, Messages &messages) {
  ReportLimit(song.LimitReached() || rendered.limitCut, modulePath, where, output.maxSeconds, output.listener,
              messages);
  if (!output.listener) messages.Output(StatisticsLines(song, rendered, output.farewell));
  std::string written = Description(output.format, song);
  if (output.listener) written += ", " + ClockText(MusicSeconds(song, rendered));
  if (!output.farewell) messages.Output("Wrote " + where + ": " + written + "\n");
  if (output.showRules) messages.Output("Rules: " + song.Rules() + "\n");
}

// The frames the whole output may hold, when the limit is the whole
// output's; 0 otherwise.
uint64_t WholeLimitFrames(const qav::Module &song, const SongOutput &output) {
  if (!output.limitWhole || output.maxSeconds <= 0) return 0;
  // Rounded down to whole frames: 1.00001 s at 44100 Hz is 44100.441 frames and gives 44100.
  return uint64_t(std::floor(output.maxSeconds * song.Get(QAV_SETTING_SAMPLE_RATE)));
}

WriteOutcome WriteToStdout(qav::Module &song, const std::string &modulePath, const SongOutput &output,
                           Messages &messages) {
  // Not owned, so the sink flushes stdout but leaves it open.
  RawSink sink(stdout, false);
  const Rendered rendered = RenderInto(song, sink, nullptr, WholeLimitFrames(song, output), output.watch);
  // Gone as a pipe's reader goes when it has what it wants (head): the
  // program stops as one that SIGPIPE ended, without a word.
  if (!rendered.written && sink.ErrorNumber() == EPIPE) return WriteOutcome::kReaderGone;
  if (!rendered.written) {
    messages.Error("Error: cannot write standard output: " + sink.Why() + "\n");
    return WriteOutcome::kFailed;
  }
  ReportWritten(song, rendered, modulePath, output, "standard output", messages);
  return WriteOutcome::kWritten;
}

WriteOutcome WriteToFile(qav::Module &song, const std::string &modulePath, const SongOutput &output,
                         Messages &messages, const InterruptWatch *interrupts) {
  const std::string &path = output.path;
  std::string why;
  StagedFile file;
  if (!file.Open(path, output.placement, why)) {
    messages.Error("Error: cannot create '" + path + "': " + why + "\n");
    return WriteOutcome::kFailed;
  }
  Rendered rendered;
  {
    std::unique_ptr<PcmSink> sink = OpenSink(output.format, file.Descriptor(), song, why);
    if (!sink) {
      file.Discard();
      messages.Error("Error: cannot write '" + path + "': " + why + "\n");
      return WriteOutcome::kFailed;
    }
    rendered = RenderInto(song, *sink, interrupts, WholeLimitFrames(song, output), output.watch);
    // Copied while the sink still exists, because Why() returns a reference to its member.
    why = sink->Why();
  }  // closed here, before the file is renamed or removed
  // Tested before `written`, so that a render stopped by a signal is not reported as a write
  // error.
  if (rendered.interrupted) {
    file.Discard();
    messages.Error("Interrupted: '" + path + "' was not written\n");
    return WriteOutcome::kInterrupted;
  }
  // Commit runs only after a complete render and changes `why` only when it fails, so the message
  // otherwise carries the sink's reason. In place, Commit renames nothing and just marks the file
  // as kept.
  if (!rendered.written || !file.Commit(why)) {
    file.Discard();
    messages.Error("Error: cannot write '" + path + "': " + why + "\n");
    return WriteOutcome::kFailed;
  }
  ReportWritten(song, rendered, modulePath, output, "'" + path + "'", messages);
  return WriteOutcome::kWritten;
}

}  // namespace

// Fields not set here keep their defaults: raw format, no time limit, statistics shown.
SongOutput ClassicOutput() {
  SongOutput output;
  output.path = kClassicOutput;
  output.placement = Placement::kInPlace;
  output.farewell = true;
  return output;
}

// `interrupts` serves the file route only; output to "-" is rendered without it, and the placement
// plays no part there.
WriteOutcome WriteSong(qav::Module &song, const std::string &modulePath, const SongOutput &output,
                       Messages &messages, const InterruptWatch *interrupts) {
  if (output.path == "-") return WriteToStdout(song, modulePath, output, messages);
  return WriteToFile(song, modulePath, output, messages, interrupts);
}
