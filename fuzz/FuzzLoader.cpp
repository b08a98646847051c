// One libFuzzer target per file format, built from this file with
// QAV_FUZZ_FORMAT naming the format ("MOD", "S3M", ...). Each input goes to
// a temporary file that the loader opens by its path, as the program does;
// a song that converts is then played through the real sequencer, effects
// and mixer, up to a small render limit so that one input stays fast.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/QAV.h"
#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tracker/TrackerRules.h"

#ifndef QAV_FUZZ_FORMAT
#error "QAV_FUZZ_FORMAT names the format this target feeds"
#endif

namespace {

// How the program reaches each format's loader.
enum class Route {
  kPlayed,     // dispatched by extension, converted, then rendered
  kDescribed,  // dispatched by extension, described only
  kFAR,        // no extension selects it: its loader is called directly
  kLIQ,        // likewise, through its own Load without a transfer record
};

struct Target {
  const char *format;
  const char *suffix;  // the file name's ending that selects the loader
  Route route;
};

constexpr Target kTargets[] = {
    {"MOD", ".MOD", Route::kPlayed}, {"S3M", ".S3M", Route::kPlayed},
    {"669", ".669", Route::kPlayed}, {"MTM", ".MTM", Route::kPlayed},
    {"PLM", ".PLM", Route::kPlayed}, {"XM", ".XM", Route::kDescribed},
    {"FAR", ".FAR", Route::kFAR},    {"LIQ", ".LIQ", Route::kLIQ},
};

// A fifth of a second of music at the driver's settings, 10 ticks at tempo
// 125: a row and more at speed 6, ten rows at speed 1, and little enough
// that the render costs no more than the load. QAV_FUZZ_RENDER_BYTES
// overrides it.
constexpr uint64_t kDefaultRenderBytes = 17640;

// LoaderLIQ provides no Decode; the program never needs one.
class DescribeOnlyLIQ : public LoaderLIQ {
 public:
  void Decode(ByteReader &, _QAVTransfer *) override {}
};

constexpr bool SameText(const char *a, const char *b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}
constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];
constexpr size_t FindTarget() {
  size_t n = 0;
  while (n < kTargetCount && !SameText(kTargets[n].format, QAV_FUZZ_FORMAT)) n++;
  return n;
}
static_assert(FindTarget() < kTargetCount, "QAV_FUZZ_FORMAT names no known format");
constexpr const Target *kTarget = &kTargets[FindTarget()];

std::string gModulePath;
std::string gOutputPath;
uint64_t gRenderBytes = kDefaultRenderBytes;

// A private temporary file whose name ends in `suffix`.
std::string TemporaryPath(const char *suffix) {
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/qavfuzz-XXXXXX" + suffix;
  int fd = ::mkstemps(pattern.data(), int(std::strlen(suffix)));
  if (fd < 0) {
    std::perror("mkstemps");
    std::abort();
  }
  ::close(fd);
  return pattern;
}

void RemoveTemporaries() {
  std::remove(gModulePath.c_str());
  std::remove(gOutputPath.c_str());
}

// A new file each time: rewriting one in place can make a disk file system
// flush it first.
bool WriteModule(const uint8_t *data, size_t size) {
  std::remove(gModulePath.c_str());
  std::remove(gOutputPath.c_str());
  FILE *file = std::fopen(gModulePath.c_str(), "wb");
  if (!file) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

// A described format is also read as stored and played under the tracker
// rules, in stereo with cubic interpolation or (inputs of odd length) the
// sinc, whose taps reach furthest around a point: the first ticks mixed, the rest
// of the song stepped up to a bound, so that envelopes, fade-outs and
// key-offs further in are reached while an input stays fast.
void PlayUnderTrackerRules(const uint8_t *data, size_t size) {
  ByteReader file(std::vector<uint8_t>(data, data + size));
  SourceSong source;
  ReadXMSource(file, source);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  std::unique_ptr<Rules> rules = MakeTrackerRules(std::move(source), quiet);
  if (!rules) return;
  StreamSettings stream;
  stream.channels = 2;
  stream.limitFrames = 44100 * 600;
  LiveSettings live;
  live.interpolation = size % 2 ? kSincInterpolation : Interpolation::kCubic;
  rules->Start(stream, live);
  const int mixedTicks = int(std::max<uint64_t>(gRenderBytes / (4 * 882), 1));
  for (int tick = 0; tick < 3000 && rules->Step(tick < mixedTicks) != 0; tick++) {
  }
}

void Run(const uint8_t *data, size_t size) {
  switch (kTarget->route) {
    case Route::kPlayed:
    case Route::kDescribed: {
      ModulePlayer player;
      player.Init(44100, 16, 1);
      player.outputPath = gOutputPath.c_str();
      player.renderLimitBytes = gRenderBytes;
      if (player.Load(gModulePath.c_str()) && kTarget->route == Route::kPlayed) player.Play();
      player.DeInit();
      if (kTarget->route == Route::kDescribed) PlayUnderTrackerRules(data, size);
      break;
    }
    case Route::kFAR: {
      _QAVSong song;
      _QAVTransfer transfer;
      transfer.song = &song;
      LoaderFAR far;
      far.Load(gModulePath.c_str(), &transfer);
      break;
    }
    case Route::kLIQ: {
      DescribeOnlyLIQ liq;
      liq.Load(gModulePath.c_str());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *bytes = std::getenv("QAV_FUZZ_RENDER_BYTES"))
    gRenderBytes = std::strtoull(bytes, nullptr, 10);
  gModulePath = TemporaryPath(kTarget->suffix);
  gOutputPath = TemporaryPath(".raw");
  std::atexit(RemoveTemporaries);
  // Progress lines cost time and say nothing here; libFuzzer and the
  // sanitizers report on the error stream.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!WriteModule(data, size)) std::abort();
  Run(data, size);
  return 0;
}
