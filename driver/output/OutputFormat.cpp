#include "driver/output/OutputFormat.h"

#include <strings.h>

namespace {

struct Entry {
  OutputFormat format;
  const char *extension;
  const char *title;
};

constexpr Entry kFormats[] = {
    {OutputFormat::kRaw, "raw", "raw PCM (signed 16-bit little-endian)"},
    {OutputFormat::kWav, "wav", "WAV (16-bit PCM)"},
    {OutputFormat::kFlac, "flac", "FLAC (16-bit)"},
    {OutputFormat::kOgg, "ogg", "Ogg Vorbis"},
    {OutputFormat::kMp3, "mp3", "MP3"},
};

// Audio formats a listener may name an output after that this program does
// not write: written as raw PCM under such a name, the file would mislead
// every player that opens it.
constexpr const char *kUnwritten[] = {"aiff", "aif", "aifc", "au", "snd", "caf", "m4a", "m4b", "mp4", "aac",
                                      "alac", "opus", "oga", "wma", "asf", "ape", "wv", "mpc", "mp2", "mka",
                                      "webm", "ac3", "dts", "amr", "w64", "rf64", "voc", "spx", "tta"};

const Entry &EntryOf(OutputFormat format) {
  for (const Entry &e : kFormats)
    if (e.format == format) return e;
  return kFormats[0];
}

}  // namespace

namespace {

// What follows the last dot of the file name; empty when it has none.
std::string ExtensionOf(const std::string &path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  return path.substr(dot + 1);
}

}  // namespace

std::string UnwrittenAudioExtension(const std::string &path) {
  const std::string extension = ExtensionOf(path);
  for (const char *unwritten : kUnwritten)
    if (strcasecmp(extension.c_str(), unwritten) == 0) return extension;
  return std::string();
}

OutputFormat FormatOfPath(const std::string &path) {
  const std::string extension = ExtensionOf(path);
  for (const Entry &e : kFormats)
    if (strcasecmp(extension.c_str(), e.extension) == 0) return e.format;
  return OutputFormat::kRaw;
}

bool FormatNamed(const std::string &name, OutputFormat &format) {
  for (const Entry &e : kFormats) {
    if (name == e.extension) {
      format = e.format;
      return true;
    }
  }
  return false;
}

const char *FormatExtension(OutputFormat format) { return EntryOf(format).extension; }
const char *FormatTitle(OutputFormat format) { return EntryOf(format).title; }
