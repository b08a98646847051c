#include "driver/Info.h"

#include <cstdio>

#include "driver/Load.h"
#include "loaders/Formats.h"

namespace {

// A stored name as text a terminal shows safely: control characters,
// which a name field may hold as garbage, become '.'.
std::string Shown(std::string name) {
  for (char &c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  return name;
}

std::string TrackerOf(const qav::Module &song) {
  // A MOD names its tracker by its signature, an IT the tracker and
  // version that saved it (Cwt/v); the other formats by the tracker they
  // belong to, whatever version saved them.
  if (song.Format() == "MOD") return song.Metadata("tracker");
  if (song.Format() == "IT" && !song.Metadata("tracker").empty()) return song.Metadata("tracker");
  const FormatRow *format = FormatNamed(song.Format());
  return format ? format->tracker : song.Format();
}

// The lines --info and the listener's block both begin with: the file, its
// format and tracker, the title and the channels.
std::string AboutLines(const std::string &path, const qav::Module &song) {
  const std::string format = song.Format();
  std::string formatLine = format;
  if (format == "MOD") {
    // The classic rules read a signature they do not know as the start of
    // a 15-sample module's patterns.
    const std::string signature = song.Metadata("signature");
    if (song.Samples() == 15)
      formatLine += signature.empty() ? ", 15 samples, no signature" : ", signature " + signature + ", read as 15 samples";
    else
      formatLine += ", signature " + signature;
  }
  std::string text = "File: " + path + "\n";
  text += "Format: " + formatLine + "\n";
  text += "Tracker: " + TrackerOf(song) + "\n";
  text += "Title: " + Shown(song.Title()) + "\n";
  text += "Channels: " + std::to_string(song.Channels()) + "\n";
  return text;
}

}  // namespace

std::string SongBlock(const std::string &path, const qav::Module &song, double duration) {
  return AboutLines(path, song) + "Duration: " + ClockText(duration) + "\n";
}

std::string InfoText(const std::string &path, qav::Module &song) {
  std::string text = AboutLines(path, song);
  text += "Orders: " + std::to_string(song.Orders()) + "\n";
  text += "Patterns: " + std::to_string(song.Patterns()) + "\n";
  text += "Samples: " + std::to_string(song.Samples()) + "\n";
  const int width = int(std::to_string(song.Samples()).size());
  for (int i = 1; i <= song.Samples(); i++) {
    char number[16];
    std::snprintf(number, sizeof number, "  %*d", width, i);
    const std::string name = Shown(song.SampleName(i));
    text += number + (name.empty() ? "" : " " + name) + "\n";
  }
  text += "Rules: " + song.Rules() + "\n";
  text += "Duration: " + ClockText(song.Duration()) + "\n";
  return text;
}

bool DescribeAll(const std::vector<std::string> &paths, bool detect, const RenderSetup &setup) {
  StreamMessages messages;
  bool all = true;
  bool first = true;
  for (const std::string &path : paths) {
    qav::Module song = LoadModuleQuietly(path, detect, setup, messages);
    if (!song) {
      all = false;
      continue;
    }
    // The duration is that of what a render with the same options plays.
    ApplySetup(song, setup);
    std::fputs(((first ? "" : "\n") + InfoText(path, song)).c_str(), stdout);
    first = false;
  }
  std::fflush(stdout);
  return all;
}
