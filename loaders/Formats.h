// The module formats the library knows, one row each: how a file is
// recognised (its name's ending, its signature), what it is called, which
// loader reads it for the classic rules and which reader keeps it as stored
// for the tracker rules. Everything that recognises, names or reports a
// format reads this table, so a new format is one row here, its loaders and
// its tracker family (tracker/TrackerRules.cpp, keyed by the row's id).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ByteReader;
class LoaderBase;
struct ClassicLoaders;
struct SourceSong;

enum class SourceFormat : uint8_t { kNone, kMOD, kS3M, k669, kMTM, kXM, kPLM, kIT };

// The unit a format counts pitch in, as the classic rules report it (a
// format they do not play carries one unread).
enum class PeriodUnit : uint8_t { kAmiga, kScreamTracker, kHz };

// What a file says about where it comes from.
struct FileOrigin {
  // A MOD's signature as the format line of --info shows it (see
  // loaders/FileOrigin.h); empty for the other formats.
  std::string signature;
  // The tracker that saved the file, as its header says it or its
  // signature shows it; empty when the file tells neither.
  std::string tracker;
};

struct FormatRow {
  SourceFormat id;
  const char *name;       // "MOD": what qav_probe and qav_module_format say
  // The last three characters of a name that select it, in upper case;
  // null where only the signature does.
  const char *suffix;
  const char *longName;   // "FastTracker 2 (XM)"
  const char *tracker;    // the tracker the format belongs to, as --info names it
  // Signatures are tried from rank 0 up: a file can carry two (an S3M
  // whose data holds "M.K." at byte 1080), and the lower rank wins.
  int signatureRank;
  bool (*hasSignature)(const uint8_t *data, size_t size);
  // `samples`: how many sample records the module was read with (a MOD's
  // signature names its tracker only in some layouts).
  FileOrigin (*origin)(ByteReader &file, size_t samples);
  // Null where the classic rules read no such file.
  LoaderBase &(*classicLoader)(ClassicLoaders &loaders);
  void (*readSource)(ByteReader &file, SourceSong &song);
  PeriodUnit periods;
};

// Every row, in the order names are matched and listed in.
struct FormatList {
  const FormatRow *first, *last;
  const FormatRow *begin() const { return first; }
  const FormatRow *end() const { return last; }
};
FormatList Formats();

// How many leading bytes the signature tests look at, at most.
constexpr size_t kSignatureBytes = 1084;

// The row whose signature `data` carries, or null.
const FormatRow *FormatOfSignature(const uint8_t *data, size_t size);
// The row whose suffix the last three characters of `name` are, exactly
// (case-sensitive), or null; `name` may be shorter than three.
const FormatRow *FormatOfSuffix(const char *name);
// As FormatOfSuffix, in any case ("song.mod").
const FormatRow *FormatOfSuffixAnyCase(const char *name);
const FormatRow *FormatNamed(const std::string &name);
const FormatRow *FormatWithId(SourceFormat id);

// The suffixes of the formats the classic rules read, in table order,
// separated by ", " and the last by `lastSeparator`: "669, .XM, ... or S3M".
std::string ClassicSuffixList(const char *lastSeparator);
