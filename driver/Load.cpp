#include "driver/Load.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// `hint`: the load looked at the name only, and --detect would look at the
// content.
void ReportLoadFailure(const qav::Module &song, const std::string &path, bool hint, Messages &messages) {
  switch (song.Error()) {
    case QAV_ERROR_READ:
    case QAV_ERROR_TOO_LARGE:
      messages.Error("Error: cannot read module '" + path + "': " + song.Detail() + "\n");
      break;
    case QAV_ERROR_MEMORY:
      messages.Error("Error: not enough memory to load '" + path + "'\n");
      break;
    case QAV_ERROR_FORMAT:
      // When only the name was looked at, say what else there is.
      messages.Error("Nothing rendered: " + song.Detail() + "\n" +
                     (hint ? "(--detect chooses the loader by the file's content instead)\n" : ""));
      break;
    default:
      messages.Error("Nothing rendered: " + song.Detail() + "\n");
      break;
  }
}

// What `mode` names, when it is neither a file nor a directory (which the
// read itself refuses, saying so); null otherwise.
const char *NotAFile(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISSOCK(mode)) return "a socket";
  return nullptr;
}

// The module, or an empty handle after saying why not.
qav::Module Load(const std::string &path, bool detect, Messages &messages) {
  qav::Module song = qav::Module::FromFile(path, detect, [&messages](const char *text) { messages.Output(text); });
  if (!song) ReportLoadFailure(song, path, !detect, messages);
  return song;
}

// Which of the module's console lines reach `messages`: none, all (the
// classic console), or the listener's: the load's warnings as errors and,
// with `kLoad`, the loader's other lines.
enum class LogLines { kNone, kWarnings, kLoad, kAll };

// The loader prints each warning as one piece.
bool IsWarning(const char *text) { return std::strncmp(text, "Warning: ", 9) == 0; }

qav::Module Open(const std::string &path, bool detect, const RenderSetup &setup, LogLines lines,
                 Messages &messages) {
  qav::Module::Log log;
  // The loader's lines come during the load; once it is over the gate
  // shuts, and the order lines of the render stay unsaid.
  auto open = std::make_shared<bool>(true);
  if (lines == LogLines::kAll) log = [&messages](const char *text) { messages.Output(text); };
  if (lines == LogLines::kWarnings || lines == LogLines::kLoad)
    log = [&messages, open, lines](const char *text) {
      if (!*open) return;
      if (IsWarning(text))
        messages.Error(text);
      else if (lines == LogLines::kLoad)
        messages.Output(text);
    };
  qav::Module song =
      qav::Module::Open(path, detect ? QAV_DETECT_CONTENT : QAV_DETECT_ANY, LoadOptions(setup), std::move(log));
  *open = false;
  if (!song) ReportLoadFailure(song, path, false, messages);
  return song;
}

// Why the options refuse the input before reading it; empty when they do not.
std::string Refusal(const std::string &path) {
  // stat follows symbolic links, so a link to a device is refused by what it points to. A
  // directory passes all the tests here and is left to the read.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::string();  // the read says why
  if (const char *what = NotAFile(st.st_mode))
    return "Error: cannot read module '" + path + "': it is " + what + ", not a file\n";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "Nothing rendered: '" + path + "' is empty\n";
  return std::string();
}

qav::Module LoadRefusing(const std::string &path, bool detect, const RenderSetup &setup, LogLines lines,
                         Messages &messages) {
  const std::string refusal = Refusal(path);
  if (!refusal.empty()) {
    messages.Error(refusal);
    return qav::Module();
  }
  return Open(path, detect, setup, lines, messages);
}

}  // namespace

qav::Module LoadModule(const std::string &path, bool detect, Messages &messages) {
  messages.Output("Loading file '" + path + "'\n");
  return Load(path, detect, messages);
}

qav::Module LoadModuleFile(const std::string &path, bool detect, const RenderSetup &setup, Messages &messages) {
  messages.Output("Loading file '" + path + "'\n");
  return LoadRefusing(path, detect, setup, LogLines::kAll, messages);
}

qav::Module LoadModuleQuietly(const std::string &path, bool detect, const RenderSetup &setup, Messages &messages) {
  return LoadRefusing(path, detect, setup, LogLines::kNone, messages);
}

qav::Module LoadForConsole(const std::string &path, bool detect, const RenderSetup &setup,
                           const ConsoleStyle &style, Messages &messages) {
  if (style.listener)
    return LoadRefusing(path, detect, setup, style.verbose ? LogLines::kLoad : LogLines::kWarnings, messages);
  return LoadModuleFile(path, detect, setup, messages);
}

bool ChooseSubsong(qav::Module &song, const std::string &path, const RenderSetup &setup, Messages &messages) {
  if (setup.subsong < 0 || song.SelectSubsong(setup.subsong) == QAV_OK) return true;
  const int subsongs = song.Subsongs();
  messages.Error("Nothing rendered: '" + path + "' holds " +
                 (subsongs == 1 ? std::string("one song") : std::to_string(subsongs) + " subsongs") + ", no subsong " +
                 std::to_string(setup.subsong + 1) + "\n");
  return false;
}

bool PrepareSong(qav::Module &song, const std::string &path, const RenderSetup &setup, Messages &messages) {
  ApplySetup(song, setup);
  if (!ChooseSubsong(song, path, setup, messages)) return false;
  if (setup.startOrder >= 0 && song.Seek(setup.startOrder, setup.startRow) != QAV_OK) {
    const int orders = song.Orders();
    const std::string place = "order " + std::to_string(setup.startOrder) + ", row " + std::to_string(setup.startRow);
    messages.Error("Nothing rendered: '" + path + "' never plays " + place +
                   (setup.startOrder >= orders
                        ? " (its orders are 0 to " + std::to_string(orders - 1) + ")\n"
                        : "\n"));
    return false;
  }
  if (setup.startSeconds >= 0) {
    const double length = song.Duration();
    if (setup.startSeconds >= length) {
      messages.Error("Nothing rendered: --start " + ClockText(setup.startSeconds) + " is past the end of '" + path +
                     "', which lasts " + ClockText(length) + "\n");
      return false;
    }
    song.Seek(setup.startSeconds);
  }
  return true;
}

std::string ClockText(double seconds) {
  // Rounding to whole milliseconds comes before the split, so that a carry reaches the minutes:
  // 59.9996 becomes 60000 ms and prints as "1:00.000", not "0:60.000". 220.799 gives 220799 ms,
  // hence 3, 40 and 799.
  const long long ms = std::llround(seconds * 1000);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}
