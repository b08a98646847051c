#include "api/Detect.h"

#include <cstring>
#include <initializer_list>

namespace {

bool At(const uint8_t *data, size_t size, size_t offset, const char *signature) {
  const size_t length = std::strlen(signature);
  return offset <= size && length <= size - offset && std::memcmp(data + offset, signature, length) == 0;
}

// 669 files start with two letters that many other files could start with
// too, so the sample and pattern counts must be in range as well.
bool Looks669(const uint8_t *data, size_t size) {
  constexpr size_t kSampleCount = 110, kPatternCount = 111;
  if (!(At(data, size, 0, "if") || At(data, size, 0, "JN")) || size <= kPatternCount) return false;
  return data[kSampleCount] <= 64 && data[kPatternCount] <= 128;
}

}  // namespace

const char *DetectFormat(const uint8_t *data, size_t size) {
  if (At(data, size, 0, "Extended Module: ")) return ".XM";
  if (At(data, size, 0, "IMPM")) return kITFormat;
  if (At(data, size, 44, "SCRM")) return "S3M";
  if (At(data, size, 0, "PLM\x1A")) return "PLM";
  if (At(data, size, 0, "MTM")) return "MTM";
  for (const char *signature : {"M.K.", "FLT4", "FLT8", "6CHN", "8CHN"})
    if (At(data, size, 1080, signature)) return "MOD";
  if (Looks669(data, size)) return "669";
  return nullptr;
}
