/*
 * Converts a list of modules on worker threads while the calling thread does the printing. Output
 * paths are worked out and clashes refused first, then the folder is made, then the workers take
 * indexes from a shared counter and load, prepare and write each song. One mutex covers both the
 * finished conversions and the progress states. A worker stores its result there and wakes the
 * calling thread, which waits for index 0, then 1, and so on, replaying the buffered messages of
 * each, so the console follows the input order whichever thread finishes first.
 */
#include "driver/Batch.h"

#include <sched.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "driver/output/SongWriter.h"
#include "driver/Info.h"
#include "driver/Load.h"
#include "driver/ProgressLine.h"

namespace {

enum class Result { kFailed, kConverted, kInterrupted, kNotStarted };

// One input's result and the text it produced, held until its turn to be printed. The copy in the
// shared vector is read and written under the batch's mutex.
struct Conversion {
  BufferedMessages messages;
  Result result = Result::kFailed;
  bool done = false;
};

// Where each conversion stands, for the progress line: written by the
// conversion's thread, read by the printing one, under one lock; `changed`
// wakes the printing thread at each update.
struct Progress {
  std::mutex &mutex;
  std::condition_variable &changed;
  std::vector<ProgressState> states;  // length below 0: not started yet
  size_t updates = 0;
};

// Runs on a worker thread, so it reports into a buffer of its own and shares only `progress`. A
// std::exception is turned into a failure here, because one that left the thread's function would
// end the whole program.
Result ConvertOne(const BatchRequest &request, size_t index, const std::string &output, Progress &progress,
                  Messages &messages) {
  const std::string &input = request.inputs[index];
  try {
    qav::Module song = LoadForConsole(input, request.detect, request.setup, request.style, messages);
    if (!song || !PrepareSong(song, input, request.setup, messages)) return Result::kFailed;
    SongOutput target;
    target.path = output;
    target.format = request.format;
    target.maxSeconds = request.setup.maxSeconds;
    target.limitWhole = LimitsWholeOutput(request.setup);
    target.showRules = request.setup.tracker;
    target.listener = request.style.listener;
    ProgressState state;
    RedrawTimer timer;
    if (request.style.listener) {
      state.orders = song.Orders();
      state.length = song.Duration();
      state.song = int(index) + 1;
      state.songs = int(request.inputs.size());
      messages.Output(SongBlock(input, song, state.length));
    }
    if (request.style.listener && request.style.progress)
      target.watch = [&](const qav::Module &playing) {
        // Asked before the lock is taken, so a call that comes too soon does not hold up the other
        // workers.
        if (!timer.Due()) return;
        state.position = playing.Position();
        std::lock_guard<std::mutex> lock(progress.mutex);
        progress.states[index] = state;
        progress.updates++;
        progress.changed.notify_all();
      };
    // With --subsong all, each subsong after the first to a file of its own.
    const int subsongs = request.setup.allSubsongs ? song.Subsongs() : 1;
    for (int s = 0; s < subsongs; s++) {
      if (s > 0) {
        song.SelectSubsong(s);
        // The duration is that of the subsong just selected. With a start of 90 seconds, a subsong
        // of 60 is not sought in; a negative start asks for no seek.
        if (request.setup.startSeconds >= 0 && request.setup.startSeconds < song.Duration())
          song.Seek(request.setup.startSeconds);
        target.path = SubsongOutputPath(output, s);
      }
      // The first subsong that is not written ends the loop, and the whole input then counts as
      // failed or interrupted, whatever was written before it.
      switch (WriteSong(song, input, target, messages, request.interrupts)) {
        case WriteOutcome::kWritten: break;
        case WriteOutcome::kInterrupted: return Result::kInterrupted;
        default: return Result::kFailed;
      }
    }
    return Result::kConverted;
  } catch (const std::exception &e) {  // memory ran out outside the library
    messages.Error("Error: cannot convert '" + input + "': " + e.what() + "\n");
    return Result::kFailed;
  }
}

// Marks every input whose output another input also claims, saying so.
std::vector<bool> RefuseClashes(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs,
                                Messages &console) {
  std::vector<bool> refused(inputs.size(), false);
  std::map<std::string, size_t> claimedBy;
  for (size_t i = 0; i < inputs.size(); i++) {
    // emplace keeps an existing claim and returns its entry, so for a/x.mod, b/x.xm and c/x.s3m
    // the messages pair a with b, then a with c, and all three are refused.
    const auto claim = claimedBy.emplace(outputs[i], i);
    if (claim.second) continue;
    const size_t first = claim.first->second;
    refused[first] = refused[i] = true;
    console.Error("Error: '" + inputs[first] + "' and '" + inputs[i] + "' would both be written to '" + outputs[i] +
                  "'; neither is converted\n");
  }
  return refused;
}

// The words that name a module format, in file names either as the
// extension ("song.mod") or, in Amiga style, as a prefix ("mod.song").
bool IsFormatWord(const std::string &word) {
  for (const char *format : {"mod", "s3m", "xm", "mtm", "669", "plm"})
    if (strcasecmp(word.c_str(), format) == 0) return true;
  return false;
}

// The folders create_directories would make for `folder`, the deepest first.
std::vector<std::filesystem::path> MissingFolders(const std::string &folder) {
  std::vector<std::filesystem::path> missing;
  std::error_code error;
  for (std::filesystem::path at = std::filesystem::path(folder).lexically_normal(); !at.empty();
       at = at.parent_path()) {
    if (at.filename().empty()) continue;  // "out/": the same folder as "out"
    // For "out/a/b" where only "out" exists, the list is out/a/b, then out/a. A check that fails
    // also ends the walk, so only folders known to be absent are listed.
    if (std::filesystem::exists(at, error) || error) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

// Removes the folders the batch made, when nothing was written into them;
// remove() leaves a folder that is not empty as it is.
void RemoveUnused(const std::vector<std::filesystem::path> &made) {
  std::error_code error;
  // A parent can go only after its child, hence the deepest first; once one folder stays, those
  // above it are not empty either.
  for (const std::filesystem::path &folder : made)
    if (!std::filesystem::remove(folder, error)) break;
}

}  // namespace

std::string SubsongOutputPath(const std::string &output, int subsong) {
  const size_t dot = output.rfind('.'), slash = output.rfind('/');
  // The dot must lie in the file name and not begin it: "out.d/song" becomes "out.d/song.2", and
  // "out/.song" becomes "out/.song.2".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string number = "." + std::to_string(subsong + 1);
  return hasExtension ? output.substr(0, dot) + number + output.substr(dot) : output + number;
}

std::string BatchOutputPath(const std::string &input, const std::string &folder, OutputFormat format) {
  const size_t slash = input.rfind('/');
  std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t first = name.find('.'), last = name.rfind('.');
  // "mod.a.b" loses its prefix and gives "a.b". "mod.song.xm" ends in a format word, so it loses
  // its extension instead and gives "mod.song". "mod." has nothing after the dot and gives "mod".
  const bool amigaStyle = first != std::string::npos && first > 0 && first + 1 < name.size() &&
                          IsFormatWord(name.substr(0, first)) && !IsFormatWord(name.substr(last + 1));
  if (amigaStyle)
    name.erase(0, first + 1);  // "mod.song": the song's name follows the format's
  else if (last != std::string::npos && last > 0)
    name.erase(last);  // ".hidden" keeps its name
  const bool separated = !folder.empty() && folder.back() == '/';
  return folder + (separated ? "" : "/") + name + "." + FormatExtension(format);
}

BatchOutcome ConvertAll(const BatchRequest &request, Messages &printed) {
  const size_t count = request.inputs.size();
  ProgressLine line(request.style.listener && request.style.progress);
  ClearingMessages console(line, printed);
  std::vector<std::string> outputs;
  for (const std::string &input : request.inputs)
    outputs.push_back(BatchOutputPath(input, request.folder, request.format));
  const std::vector<bool> refused = RefuseClashes(request.inputs, outputs, console);
  BatchOutcome outcome;
  std::error_code error;
  const bool anyLeft = std::find(refused.begin(), refused.end(), false) != refused.end();
  // Has to be listed before create_directories runs, since afterwards nothing would be missing.
  const std::vector<std::filesystem::path> made = MissingFolders(request.folder);
  if (anyLeft) std::filesystem::create_directories(request.folder, error);
  if (error) {
    console.Error("Error: cannot create folder '" + request.folder + "': " + error.message() + "\n");
    outcome.failed = count;
    return outcome;
  }

  std::vector<Conversion> conversions(count);
  std::mutex mutex;
  std::condition_variable finished;
  Progress progress{mutex, finished, std::vector<ProgressState>(count)};
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next++) < count;) {
      Conversion conversion;
      // Refused inputs come first, so they count as failed even after a signal. Every index needs
      // a result, started or not, because the printing loop waits for each.
      if (refused[i])
        conversion.result = Result::kFailed;
      else if (request.interrupts && request.interrupts->Requested())
        conversion.result = Result::kNotStarted;
      else
        conversion.result = ConvertOne(request, i, outputs[i], progress, conversion.messages);
      std::lock_guard<std::mutex> lock(mutex);
      conversions[i] = std::move(conversion);
      // Set after the move, which copies the local conversion's false over it.
      conversions[i].done = true;
      finished.notify_all();
    }
  };
  // Eight jobs for three inputs start three threads, zero jobs count as one, and an empty list
  // starts none.
  const size_t threads = std::min<size_t>(std::max(request.jobs, 1u), count);
  std::vector<std::thread> workers;
  for (size_t t = 0; t < threads; t++) workers.emplace_back(work);

  // Printed in the order given, each as soon as it and all before it are done.
  for (size_t i = 0; i < count; i++) {
    Conversion conversion;
    {
      std::unique_lock<std::mutex> lock(mutex);
      // While it runs, the line shows the conversion the console waits for.
      for (size_t seen = progress.updates; !conversions[i].done; seen = progress.updates) {
        finished.wait(lock, [&] { return conversions[i].done || progress.updates != seen; });
        // Copied under the lock but drawn without it, so a slow terminal does not stall the
        // workers; the loop tests `done` again once relocked.
        const ProgressState state = progress.states[i];
        if (conversions[i].done || state.length < 0) continue;
        lock.unlock();
        line.Draw(state);
        lock.lock();
      }
      conversion = std::move(conversions[i]);
    }
    conversion.messages.Replay(console);
    switch (conversion.result) {
      case Result::kConverted: ++outcome.converted; break;
      case Result::kFailed: ++outcome.failed; break;
      case Result::kInterrupted: ++outcome.interrupted; break;
      case Result::kNotStarted: ++outcome.notStarted; break;
    }
  }
  for (std::thread &worker : workers) worker.join();
  line.Clear();
  // Even with nothing converted, a folder may hold a subsong written before a later one failed,
  // and it then stays.
  if (outcome.converted == 0) RemoveUnused(made);
  return outcome;
}

std::string SummaryLine(const BatchOutcome &outcome, bool interrupted) {
  std::string line = std::to_string(outcome.converted) + " converted";
  // Zero failures are mentioned only without an interrupt: "3 converted, 0 failed", but "3
  // converted, 1 interrupted, 2 not started".
  if (!interrupted || outcome.failed) line += ", " + std::to_string(outcome.failed) + " failed";
  if (interrupted)
    line += ", " + std::to_string(outcome.interrupted) + " interrupted, " + std::to_string(outcome.notStarted) +
            " not started";
  return line + "\n";
}

unsigned AvailableProcessors() {
  cpu_set_t set;
  // The affinity mask counts only the processors this process is allowed, such as 2 of 8 under
  // taskset. If that call fails, the hardware count serves, and its 0, meaning unknown, becomes 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}
