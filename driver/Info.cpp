#include "driver/Info.h"

#include <algorithm>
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

bool UnderTrackerRules(const qav::Module &song) { return song.Get(QAV_SETTING_PLAYBACK) == QAV_PLAYBACK_TRACKER; }

std::string TrackerOf(const qav::Module &song) {
  // A MOD names its tracker by its signature, an IT the tracker and
  // version that saved it. Under the tracker rules the others say it as the
  // file does ("MilkyTracker", "Scream Tracker 3.21"); the classic rules'
  // description keeps the tracker the format belongs to.
  if (song.Format() == "MOD") return song.Metadata("tracker");
  const std::string saved = song.Metadata("tracker");
  if ((song.Format() == "IT" || UnderTrackerRules(song)) && !saved.empty()) return Shown(saved);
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

// "  N NAME" for each of `count` names, N right-aligned.
template <typename NameOf>
std::string NumberedLines(int count, NameOf nameOf) {
  std::string text;
  const int width = int(std::to_string(count).size());
  for (int i = 1; i <= count; i++) {
    char number[16];
    std::snprintf(number, sizeof number, "  %*d", width, i);
    const std::string name = Shown(nameOf(i));
    text += number + (name.empty() ? "" : " " + name) + "\n";
  }
  return text;
}

// Each line of a text, indented under its heading; "" for no text.
std::string IndentedLines(const std::string &heading, const std::string &text) {
  if (text.empty()) return std::string();
  std::string lines = heading + "\n";
  size_t at = 0;
  while (at <= text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    lines += "  " + Shown(text.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return lines;
}

// The subsongs of a file that holds several, each with its length and the
// order it starts at; "" for one song. The module is left at the subsong
// it was at.
std::string SubsongLines(qav::Module &song) {
  const int count = song.Subsongs();
  if (count < 2) return std::string();
  const int chosen = song.CurrentSubsong();
  std::string text = "Subsongs: " + std::to_string(count) + "\n";
  const int width = int(std::to_string(count).size());
  for (int s = 0; s < count; s++) {
    song.SelectSubsong(s);
    char number[16];
    std::snprintf(number, sizeof number, "  %*d ", width, s + 1);
    text += number + ClockText(song.Duration()) + " from order " + std::to_string(song.CurrentOrder()) + "\n";
  }
  song.SelectSubsong(chosen);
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
  text += NumberedLines(song.Samples(), [&](int i) { return song.SampleName(i); });
  // What only some files have: instruments apart from their samples (XM,
  // IT), several subsongs, a song message, the loader's warnings; under
  // the tracker rules only, since the classic rules' description (--classic)
  // is the classic reading of the file alone.
  const bool tracker = UnderTrackerRules(song);
  if (tracker && song.Instruments() > 0) {
    text += "Instruments: " + std::to_string(song.Instruments()) + "\n";
    text += NumberedLines(song.Instruments(), [&](int i) { return song.InstrumentName(i); });
  }
  if (tracker) text += IndentedLines("Message:", song.Metadata("message"));
  text += "Rules: " + song.Rules() + "\n";
  text += "Duration: " + ClockText(song.Duration()) + "\n";
  if (tracker) {
    text += SubsongLines(song);
    text += IndentedLines("Warnings:", song.Metadata("warnings"));
  }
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
    if (!ChooseSubsong(song, path, setup, messages)) {
      all = false;
      continue;
    }
    std::fputs(((first ? "" : "\n") + InfoText(path, song)).c_str(), stdout);
    first = false;
  }
  std::fflush(stdout);
  return all;
}
