#include "loaders/FileOrigin.h"

#include <cstdio>
#include <cstring>

#include "loaders/ByteReader.h"
#include "loaders/ITSource.h"

namespace {

bool ReadAt(ByteReader &file, uint64_t offset, uint8_t (&bytes)[4]) {
  file.seek(offset);
  return file.read(bytes, 4) == 4;
}

uint16_t WordAt(ByteReader &file, uint64_t offset) {
  uint8_t word[2] = {};
  file.seek(offset);
  file.read(word, 2);
  return LoadU16LE(word);
}

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The trackers that wrote MODs, by the signatures they leave at byte 1080;
// null for four bytes that are none of them.
const char *TrackerOfModSignature(const std::string &id) {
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

std::string Versioned(const char *tracker, unsigned major, unsigned minor) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %X.%02X", tracker, major, minor);
  return text;
}

}  // namespace

FileOrigin ModOrigin(ByteReader &file, size_t samples) {
  // Where a 31-sample MOD keeps its signature, and where SoundTracker 2.6
  // and Ice Tracker files keep theirs, behind their track table.
  constexpr uint64_t kSignatureOffset = 1080, kTrackedSignatureOffset = 1464;
  uint8_t id[4] = {}, tracked[4] = {};
  const bool read = ReadAt(file, kSignatureOffset, id);
  const bool readTracked = ReadAt(file, kTrackedSignatureOffset, tracked);
  bool text = read;
  for (uint8_t c : id) text = text && c >= 0x20 && c <= 0x7E;
  const std::string stored(reinterpret_cast<const char *>(id), 4);
  FileOrigin origin;
  // The classic rules read a signature they do not know as the start of a
  // 15-sample module's patterns: there it counts only where it names a
  // tracker.
  if (text && (samples == 31 || TrackerOfModSignature(stored))) origin.signature = stored;
  if (!text && samples == 31 && readTracked && std::memcmp(tracked, "IT10", 4) == 0) origin.signature = "IT10";
  if (!text && samples == 31 && readTracked && std::memcmp(tracked, "MTN", 4) == 0) origin.signature = "MTN";
  if (samples == 31 && origin.signature == "IT10")
    origin.tracker = "Ice Tracker";
  else if (samples == 31 && origin.signature == "MTN")
    origin.tracker = "SoundTracker 2.6";
  else if (const char *tracker = TrackerOfModSignature(origin.signature))
    origin.tracker = tracker;
  else
    origin.tracker = samples == 15 ? "Soundtracker" : "ProTracker";
  return origin;
}

FileOrigin S3MOrigin(ByteReader &file, size_t) {
  // The Cwt/v word at byte 40: the tracker in its top nibble, the version
  // in BCD below it (0x1321: Scream Tracker 3.21).
  const unsigned cwtv = WordAt(file, 40);
  const unsigned major = (cwtv >> 8) & 0x0F, minor = cwtv & 0xFF;
  FileOrigin origin;
  switch (cwtv >> 12) {
    case 1: origin.tracker = Versioned("Scream Tracker", major, minor); break;
    case 2: origin.tracker = Versioned("Imago Orpheus", major, minor); break;
    case 3: origin.tracker = Versioned("Impulse Tracker", major, minor); break;
    case 4: origin.tracker = "Schism Tracker"; break;
    case 5: origin.tracker = Versioned("OpenMPT", major, minor); break;
    case 6: origin.tracker = "BeRoTracker"; break;
    case 7: origin.tracker = "CreamTracker"; break;
    default: break;  // no tracker this field is known to name
  }
  return origin;
}

FileOrigin Origin669(ByteReader &file, size_t) {
  uint8_t marker[2] = {};
  file.seek(0);
  file.read(marker, 2);
  FileOrigin origin;
  if (std::memcmp(marker, "if", 2) == 0) origin.tracker = "Composer 669";
  if (std::memcmp(marker, "JN", 2) == 0) origin.tracker = "UNIS 669";
  return origin;
}

FileOrigin MTMOrigin(ByteReader &file, size_t) {
  // The byte after "MTM": the version, major in the top nibble (0x10: 1.0).
  file.seek(3);
  const int version = file.getc();
  FileOrigin origin;
  if (version == EOF) return origin;
  char text[32];
  std::snprintf(text, sizeof text, "MultiTracker %d.%d", version >> 4, version & 0x0F);
  origin.tracker = text;
  return origin;
}

FileOrigin PLMOrigin(ByteReader &, size_t) { return {std::string(), "DisorderTracker 2"}; }

FileOrigin XMOrigin(ByteReader &file, size_t) {
  // The 20-byte tracker name at byte 38, padded with spaces or zeros.
  uint8_t field[20] = {};
  file.seek(38);
  file.read(field, sizeof field);
  FileOrigin origin;
  origin.tracker = FieldText(field, sizeof field);
  while (!origin.tracker.empty() && origin.tracker.back() == ' ') origin.tracker.pop_back();
  return origin;
}

FileOrigin ITOrigin(ByteReader &file, size_t) {
  // The Cwt/v word at byte 0x28, as the IT reader names it; "" for a top
  // nibble that names no tracker.
  const uint16_t cwtv = WordAt(file, 0x28);
  FileOrigin origin;
  const unsigned tracker = cwtv >> 12;
  if (tracker == 0 || tracker == 1 || tracker == 5) origin.tracker = it::TrackerName(cwtv);
  return origin;
}
