#include "driver/Load.h"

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

}  // namespace

qav::Module LoadModule(const std::string &path, bool detect, Messages &messages) {
  messages.Output("Loading file '" + path + "'\n");
  qav::Module song = qav::Module::FromFile(path, detect, [&messages](const char *text) { messages.Output(text); });
  if (!song) ReportLoadFailure(song, path, detect, messages);
  return song;
}
