/*
 * Matches a module's leading bytes, name ending, format name or id to a row of one constant table,
 * and returns a pointer to that row or null. The row then carries what a caller needs next: the
 * origin reader, the classic loader and the source reader, as function pointers. Every lookup
 * walks the table through Formats(). Table order decides suffix matching and listing, while
 * signatureRank decides between signatures.
 */
#include "loaders/Formats.h"

#include <cctype>
#include <cstring>

#include "loaders/FileOrigin.h"
#include "loaders/Loaders.h"

namespace {

// The offset is checked before the subtraction, so size - offset cannot wrap round in a file
// shorter than the offset. A signature that would run past the end counts as absent.
bool At(const uint8_t *data, size_t size, size_t offset, const char *signature) {
  const size_t length = std::strlen(signature);
  return offset <= size && length <= size - offset && std::memcmp(data + offset, signature, length) == 0;
}

bool IsXM(const uint8_t *data, size_t size) { return At(data, size, 0, "Extended Module: "); }
bool IsS3M(const uint8_t *data, size_t size) { return At(data, size, 44, "SCRM"); }
bool IsPLM(const uint8_t *data, size_t size) { return At(data, size, 0, "PLM\x1A"); }
bool IsMTM(const uint8_t *data, size_t size) { return At(data, size, 0, "MTM"); }
bool IsIT(const uint8_t *data, size_t size) { return At(data, size, 0, "IMPM"); }

// Only the 31-sample layouts the classic loader reads carry a signature it
// knows; a 15-sample MOD has none.
bool IsMOD(const uint8_t *data, size_t size) {
  for (const char *signature : {"M.K.", "FLT4", "FLT8", "6CHN", "8CHN"})
    if (At(data, size, 1080, signature)) return true;
  return false;
}

// 669 files start with two letters that many other files could start with
// too, so the sample and pattern counts must be in range as well.
bool Is669(const uint8_t *data, size_t size) {
  constexpr size_t kSampleCount = 110, kPatternCount = 111;
  // The size test comes before the two count bytes are read: a file of 111 bytes ends at offset
  // 110 and is refused.
  if (!(At(data, size, 0, "if") || At(data, size, 0, "JN")) || size <= kPatternCount) return false;
  return data[kSampleCount] <= 64 && data[kPatternCount] <= 128;
}

// These adapters give the table one function type for loaders of different classes. Each returns a
// reference into the caller's ClassicLoaders, so that object must outlive the use of the loader.
LoaderBase &Classic669(ClassicLoaders &l) { return l.loader669; }
LoaderBase &ClassicXM(ClassicLoaders &l) { return l.loaderXM; }
LoaderBase &ClassicPLM(ClassicLoaders &l) { return l.loaderPLM; }
LoaderBase &ClassicMOD(ClassicLoaders &l) { return l.loaderMOD; }
LoaderBase &ClassicMTM(ClassicLoaders &l) { return l.loaderMTM; }
LoaderBase &ClassicS3M(ClassicLoaders &l) { return l.loaderS3M; }

// In the order the plain mode matches names in and lists the suffixes in
// when a name selects none.
constexpr FormatRow kRows[] = {
    {SourceFormat::k669, "669", "669", "Composer 669 (669)", "Composer 669", 6, Is669, Origin669, Classic669,
     Read669Source, PeriodUnit::kHz},
    {SourceFormat::kXM, "XM", ".XM", "FastTracker 2 (XM)", "FastTracker 2", 0, IsXM, XMOrigin, ClassicXM,
     ReadXMSource, PeriodUnit::kAmiga},
    {SourceFormat::kPLM, "PLM", "PLM", "DisorderTracker 2 (PLM)", "DisorderTracker 2", 3, IsPLM, PLMOrigin,
     ClassicPLM, ReadPLMSource, PeriodUnit::kScreamTracker},
    {SourceFormat::kMOD, "MOD", "MOD", "ProTracker (MOD)", "ProTracker", 5, IsMOD, ModOrigin, ClassicMOD,
     ReadModSource, PeriodUnit::kAmiga},
    {SourceFormat::kMTM, "MTM", "MTM", "MultiTracker (MTM)", "MultiTracker", 4, IsMTM, MTMOrigin, ClassicMTM,
     ReadMTMSource, PeriodUnit::kAmiga},
    {SourceFormat::kS3M, "S3M", "S3M", "Scream Tracker 3 (S3M)", "Scream Tracker 3", 2, IsS3M, S3MOrigin,
     ClassicS3M, ReadS3MSource, PeriodUnit::kScreamTracker},
    // Read by its signature alone, and by the tracker rules alone.
    {SourceFormat::kIT, "IT", nullptr, "Impulse Tracker (IT)", "Impulse Tracker", 1, IsIT, ITOrigin, nullptr,
     ReadITSource, PeriodUnit::kAmiga},
};

// A name under three characters gives an empty string, which equals no suffix in the table.
std::string LastThree(const char *name, bool anyCase) {
  const size_t length = std::strlen(name);
  if (length < 3) return std::string();
  std::string last(name + length - 3);
  if (anyCase)
    for (char &c : last) c = char(std::toupper(static_cast<unsigned char>(c)));
  return last;
}

// The null test must come first, since a std::string cannot be compared with a null pointer.
const FormatRow *WithSuffix(const std::string &last) {
  for (const FormatRow &row : Formats())
    if (row.suffix && last == row.suffix) return &row;
  return nullptr;
}

}  // namespace

FormatList Formats() { return {std::begin(kRows), std::end(kRows)}; }

// The rank is compared before the bytes are tested, so a later row can only replace a match of
// higher rank. With "M.K." at 1080 and "SCRM" at 44, MOD (5) is found first and S3M (2) then
// replaces it.
const FormatRow *FormatOfSignature(const uint8_t *data, size_t size) {
  const FormatRow *found = nullptr;
  for (const FormatRow &row : Formats())
    if (row.hasSignature && (!found || row.signatureRank < found->signatureRank) && row.hasSignature(data, size))
      found = &row;
  return found;
}

const FormatRow *FormatOfSuffix(const char *name) { return WithSuffix(LastThree(name, false)); }

const FormatRow *FormatOfSuffixAnyCase(const char *name) { return WithSuffix(LastThree(name, true)); }

const FormatRow *FormatNamed(const std::string &name) {
  for (const FormatRow &row : Formats())
    if (name == row.name) return &row;
  return nullptr;
}

const FormatRow *FormatWithId(SourceFormat id) {
  for (const FormatRow &row : Formats())
    if (row.id == id) return &row;
  return nullptr;
}

// Each suffix is held back one step in `pending`, because only after the loop is it known which is
// last and takes `lastSeparator`. With " or " the result is "669, .XM, PLM, MOD, MTM or S3M". A
// row with a classic loader must therefore have a suffix.
std::string ClassicSuffixList(const char *lastSeparator) {
  std::string list;
  const FormatRow *pending = nullptr;
  for (const FormatRow &row : Formats()) {
    if (!row.classicLoader) continue;
    if (pending) list += std::string(list.empty() ? "" : ", ") + pending->suffix;
    pending = &row;
  }
  if (pending) list += std::string(list.empty() ? "" : lastSeparator) + pending->suffix;
  return list;
}
