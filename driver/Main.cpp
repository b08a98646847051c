// The command-line renderer. With no option, the plain mode: one argument,
// QAVOUT.RAW out, no option read, the classic rules. With options:
// other outputs and formats, playback and playlists, --info, and whole
// folders at once.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "driver/Batch.h"
#include "driver/output/EncodedSink.h"
#include "driver/output/SongWriter.h"
#include "driver/Info.h"
#include "driver/Interrupt.h"
#include "driver/Load.h"
#include "driver/Options.h"
#include "driver/Listen.h"
#include "driver/ProgressLine.h"
#include "qav/qav.hpp"

namespace {

const char kBanner[] =
    "Concept QAV system for VELORN project\n"
    "Written by the REDEVURUR developers\n"
    "QAV engine version 0.0.0.4\n\n";

// The plain mode: the first argument rendered to QAVOUT.RAW by the classic
// rules, the rest ignored.
int RenderPlainMode(int argc, char **argv) {
  StreamMessages messages;
  messages.Output(kBanner);
  if (argc < 2) {
    messages.Output("Error: No file specificed.\nUsage: REDEVURUR filename.ext\n");
    return 1;
  }
  qav::Module song = LoadModule(argv[1], false, messages);
  if (!song) return 1;
  return WriteSong(song, argv[1], ClassicOutput(), messages) == WriteOutcome::kWritten ? 0 : 1;
}

// -o names a folder when it ends in '/' or is an existing directory; "-"
// is always standard output.
bool NamesFolder(const Options &options) {
  if (!options.hasOutput || options.output == "-") return false;
  if (options.output.back() == '/') return true;
  struct stat st;
  return stat(options.output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OptionError(const std::string &why) {
  std::fprintf(stderr, "redevurur: %s\n%s", why.c_str(), kUsageLine);
  return 2;
}

void PrintVersion() {
  std::printf("redevurur %s (QAV engine version 0.0.0.4)\n", qav_version_string());
  std::printf("WAV, FLAC, Ogg Vorbis and MP3 output: %s\n", EncoderVersion().c_str());
  std::printf("Playback: %s\n", PlaybackVersion().c_str());
}

// What this build lacks for the options given; empty when it has it all.
std::string MissingFeature(const Options &options, bool folder) {
  if (options.play) return PlaybackUnavailable();
  if (folder) return EncodingUnavailable(options.format);
  if (options.hasOutput && options.output != "-") return EncodingUnavailable(FormatOfPath(options.output));
  return std::string();
}

int ConvertFolder(const Options &options, const ConsoleStyle &style, Messages &messages) {
  const InterruptWatch interrupts;
  BatchRequest request;
  request.interrupts = &interrupts;
  request.inputs = options.inputs;
  request.folder = options.output;
  request.format = options.format;
  request.jobs = options.jobs ? options.jobs : AvailableProcessors();
  request.detect = options.detect;
  request.setup = options.setup;
  request.style = style;
  const BatchOutcome outcome = ConvertAll(request, messages);
  std::fflush(stderr);
  std::fputs(SummaryLine(outcome, interrupts.Requested()).c_str(), stdout);
  if (interrupts.Requested()) return interrupts.ExitStatus();
  return outcome.failed ? 1 : 0;
}

// The status of a process that SIGPIPE ended, as a shell reports it.
constexpr int kReaderGoneStatus = 128 + SIGPIPE;

// The tracker rules' console, unless --classic asks for the classic one.
ConsoleStyle StyleOf(const Options &options) {
  ConsoleStyle style;
  style.listener = !options.classic;
  style.verbose = options.verbose;
  style.progress = !options.quiet && isatty(STDERR_FILENO);
  return style;
}

int RenderOne(const Options &options, const ConsoleStyle &style, Messages &console) {
  const std::string &input = options.inputs.front();
  ProgressLine line(style.listener && style.progress);
  ClearingMessages messages(line, console);
  qav::Module song = LoadForConsole(input, options.detect, options.setup, style, messages);
  if (!song || !PrepareSong(song, input, options.setup, messages)) return 1;
  // Without -o, QAVOUT.RAW as the option-less program names it, but
  // staged like any other output.
  SongOutput output = ClassicOutput();
  output.placement = Placement::kStaged;
  output.maxSeconds = options.setup.maxSeconds;
  output.limitWhole = LimitsWholeOutput(options.setup);
  output.showRules = options.setup.tracker;
  output.listener = style.listener;
  if (options.hasOutput) {
    output.path = options.output;
    output.format = FormatOfPath(output.path);
  }
  // The listener's console says what was written, QAVOUT.RAW included.
  output.farewell = !options.hasOutput && !style.listener;
  ProgressState state;
  RedrawTimer timer;
  if (style.listener) {
    state.orders = song.Orders();
    state.length = song.Duration();
    messages.Output(SongBlock(input, song, state.length));
    output.watch = [&](const qav::Module &playing) {
      if (!timer.Due()) return;
      state.position = playing.Position();
      line.Draw(state);
    };
  }
  const bool toFile = output.path != "-";
  // Standard output has no unfinished file to remove: a signal may end the
  // program there as it does any other.
  std::unique_ptr<const InterruptWatch> interrupts(toFile ? new InterruptWatch : nullptr);
  const WriteOutcome outcome = WriteSong(song, input, output, messages, interrupts.get());
  line.Clear();
  if (interrupts && interrupts->Requested()) return interrupts->ExitStatus();
  if (outcome == WriteOutcome::kReaderGone) return kReaderGoneStatus;
  return outcome == WriteOutcome::kWritten ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  std::string error;
  if (!ParseCommandLine(argc, argv, options, error)) return OptionError(error);
  if (!options.given) return RenderPlainMode(argc, argv);
  const bool folder = NamesFolder(options);
  if (!CheckOptions(options, folder, error)) return OptionError(error);
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    PrintVersion();
    return 0;
  }
  const std::string missing = MissingFeature(options, folder);
  if (!missing.empty()) {
    std::fprintf(stderr, "redevurur: %s\n", missing.c_str());
    return 1;
  }

  if (options.info) return DescribeAll(options.inputs, options.detect, options.setup) ? 0 : 1;

  // With the audio on standard output, everything else goes to standard error.
  const bool audioOnStdout = options.hasOutput && options.output == "-";
  if (audioOnStdout && isatty(STDOUT_FILENO)) {
    std::fputs("redevurur: not writing audio to a terminal; pipe standard output into a program or a file\n", stderr);
    return 1;
  }
  StreamMessages messages(audioOnStdout ? stderr : stdout, options.quiet);
  const ConsoleStyle style = StyleOf(options);
  if (!style.listener) messages.Output(kBanner);
  if (folder) return ConvertFolder(options, style, messages);
  if (options.play) {
    const InterruptWatch interrupts;  // Ctrl-C ends playback with status 0
    PlayRequest request(interrupts);
    request.paths = options.inputs;
    request.detect = options.detect;
    request.setup = options.setup;
    request.style = style;
    request.keys = isatty(STDIN_FILENO);
    return PlaySongs(request, messages) ? 0 : 1;
  }
  return RenderOne(options, style, messages);
}
