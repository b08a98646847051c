#include "driver/Info.h"

#include <cstdio>
#include <cstring>

#include "driver/Load.h"
#include "loaders/ITSource.h"

namespace {

// The bytes where a 31-sample MOD keeps its signature, and where
// SoundTracker 2.6 and Ice Tracker files keep theirs, behind their track
// table.
constexpr long kSignatureOffset = 1080;
constexpr long kTrackedSignatureOffset = 1464;

bool ReadAt(FILE *file, long offset, char (&id)[4]) {
  return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(id, 1, 4, file) == 4;
}

std::string ModSignature(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return std::string();
  char id[4] = {}, tracked[4] = {};
  const bool read = ReadAt(file, kSignatureOffset, id);
  const bool readTracked = ReadAt(file, kTrackedSignatureOffset, tracked);
  std::fclose(file);
  if (!read) return std::string();
  bool printable = true;
  for (char c : id) printable = printable && c >= 0x20 && c <= 0x7E;
  if (printable) return std::string(id, 4);
  // Pattern data of a 15-sample file, or a tracked file's header.
  if (readTracked && std::memcmp(tracked, "IT10", 4) == 0) return "IT10";
  if (readTracked && std::memcmp(tracked, "MTN", 4) == 0) return "MTN";  // "MTN\0"
  return std::string();
}

// An IT file names the tracker that saved it by its Cwt/v field.
constexpr long kCreatedWithOffset = 0x28;

std::string ITSavedWith(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "rb");
  if (!file) return std::string();
  unsigned char word[2];
  const bool read = std::fseek(file, kCreatedWithOffset, SEEK_SET) == 0 && std::fread(word, 1, 2, file) == 2;
  std::fclose(file);
  return read ? it::TrackerName(uint16_t(word[0] | word[1] << 8)) : std::string();
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The trackers that wrote MODs, by the signatures they leave; null for
// four bytes that are none of them.
const char *TrackerOfSignature(const std::string &id) {
  if (id.size() != 4) return nullptr;
  if (id == "M.K." || id == "M!K!") return "ProTracker";
  if (id == "N.T.") return "NoiseTracker";
  if (id == "M&K!" || id == "FEST") return "His Master's Noise";
  if (id == "FLT4" || id == "FLT8") return "StarTrekker";
  if (id.compare(0, 3, "TDZ") == 0 && Digit(id[3])) return "TakeTracker";
  if (id.compare(0, 3, "FA0") == 0 && Digit(id[3])) return "Digital Tracker";
  if (id.compare(0, 2, "CD") == 0 && Digit(id[2]) && id[3] == '1') return "Octalyser";
  if (id == "OKTA" || id == "OCTA") return "Oktalyzer";
  if (Digit(id[0]) && id.compare(1, 3, "CHN") == 0) return "FastTracker";
  if (Digit(id[0]) && Digit(id[1]) && id.compare(2, 2, "CH") == 0) return "FastTracker 2";
  if (Digit(id[0]) && Digit(id[1]) && id.compare(2, 2, "CN") == 0) return "TakeTracker";
  return nullptr;
}

// A stored name as text a terminal shows safely: control characters,
// which a name field may hold as garbage, become '.'.
std::string Shown(std::string name) {
  for (char &c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  return name;
}

}  // namespace

std::string TrackerOf(const std::string &format, const std::string &signature, int samples) {
  if (format == "MOD") {
    // Read with 31 samples only under the tracker rules.
    if (samples == 31 && signature == "IT10") return "Ice Tracker";
    if (samples == 31 && signature == "MTN") return "SoundTracker 2.6";
    if (const char *tracker = TrackerOfSignature(signature)) return tracker;
    return samples == 15 ? "Soundtracker" : "ProTracker";
  }
  if (format == "S3M") return "Scream Tracker 3";
  if (format == "669") return "Composer 669";
  if (format == "MTM") return "MultiTracker";
  if (format == "PLM") return "Disorder Tracker 2";
  if (format == "XM") return "FastTracker 2";
  if (format == "IT") return signature.empty() ? "Impulse Tracker" : signature;  // the Cwt/v tracker
  return format;
}

std::string InfoText(const std::string &path, qav::Module &song, const std::string &signature) {
  const std::string format = song.Format();
  std::string formatLine = format;
  if (format == "MOD") {
    // The classic rules read a signature they do not know as the start of
    // a 15-sample module's patterns.
    if (song.Samples() == 15)
      formatLine += signature.empty() || !TrackerOfSignature(signature)
                        ? ", 15 samples, no signature"
                        : ", signature " + signature + ", read as 15 samples";
    else
      formatLine += ", signature " + signature;
  }
  std::string text = "File: " + path + "\n";
  text += "Format: " + formatLine + "\n";
  text += "Tracker: " + TrackerOf(format, signature, song.Samples()) + "\n";
  text += "Title: " + Shown(song.Title()) + "\n";
  text += "Channels: " + std::to_string(song.Channels()) + "\n";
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
    const std::string signature = song.Format() == "MOD"  ? ModSignature(path)
                                  : song.Format() == "IT" ? ITSavedWith(path)
                                                          : std::string();
    std::fputs(((first ? "" : "\n") + InfoText(path, song, signature)).c_str(), stdout);
    first = false;
  }
  std::fflush(stdout);
  return all;
}
