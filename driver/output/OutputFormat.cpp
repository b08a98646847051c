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

const Entry &EntryOf(OutputFormat format) {
  for (const Entry &e : kFormats)
    if (e.format == format) return e;
  return kFormats[0];
}

}  // namespace

OutputFormat FormatOfPath(const std::string &path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return OutputFormat::kRaw;
  const std::string extension = path.substr(dot + 1);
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
