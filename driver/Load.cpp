#include "driver/Load.h"

#include <sys/stat.h>

namespace {

void ReportLoadFailure(const qav::Module &song, const std::string &path, bool detect, Messages &messages) {
  switch (song.Error()) {
    case QAV_ERROR_READ:
    case QAV_ERROR_TOO_LARGE:
      messages.Error("Error: cannot read module '" + path + "': " + song.Detail() + "\n");
      break;
    case QAV_ERROR_MEMORY:
      messages.Error("Error: not enough memory to load '" + path + "'\n");
      break;
    case QAV_ERROR_FORMAT:
      // Without --detect only the name was looked at; say what else there is.
      messages.Error("Nothing rendered: " + song.Detail() + "\n" +
                     (detect ? "" : "(--detect chooses the loader by the file's content instead)\n"));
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
  if (!song) ReportLoadFailure(song, path, detect, messages);
  return song;
}

// Why the options refuse the input before reading it; empty when they do not.
std::string Refusal(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::string();  // the read says why
  if (const char *what = NotAFile(st.st_mode))
    return "Error: cannot read module '" + path + "': it is " + what + ", not a file\n";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "Nothing rendered: '" + path + "' is empty\n";
  return std::string();
}

}  // namespace

qav::Module LoadModule(const std::string &path, bool detect, Messages &messages) {
  messages.Output("Loading file '" + path + "'\n");
  return Load(path, detect, messages);
}

qav::Module LoadModuleFile(const std::string &path, bool detect, Messages &messages) {
  messages.Output("Loading file '" + path + "'\n");
  const std::string refusal = Refusal(path);
  if (!refusal.empty()) {
    messages.Error(refusal);
    return qav::Module();
  }
  return Load(path, detect, messages);
}
