// The C interface: a module is one player with its song, read a tick at a
// time into the caller's buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/Detect.h"
#include "engine/QAV.h"
#include "qav/qav.h"

namespace {

constexpr double kDefaultMaxSeconds = 65535;
constexpr double kLargestMaxSeconds = 4e9;

struct Settings {
  int sampleRate = 44100;
  int channels = 1;
  int stereoSeparation = 100;
  int interpolation = QAV_INTERPOLATION_NEAREST;
  int precise = 0;
  double maxSeconds = kDefaultMaxSeconds;
};

// Whether `value` is allowed for `setting`; false for an unknown key.
bool Allowed(int setting, int value) {
  switch (setting) {
    case QAV_SETTING_SAMPLE_RATE: return value >= int(kMinMixRate) && value <= int(kMaxMixRate);
    case QAV_SETTING_CHANNELS: return value == 1 || value == 2;
    case QAV_SETTING_STEREO_SEPARATION: return value >= 0 && value <= int(kMaxStereoSeparation);
    case QAV_SETTING_INTERPOLATION: return value >= QAV_INTERPOLATION_NEAREST && value <= QAV_INTERPOLATION_CUBIC;
    case QAV_SETTING_PRECISE: return value == 0 || value == 1;
    default: return false;
  }
}

RenderSettings EngineSettings(const Settings &s) {
  RenderSettings render;
  render.interpolation = s.interpolation == QAV_INTERPOLATION_CUBIC    ? Interpolation::kCubic
                         : s.interpolation == QAV_INTERPOLATION_LINEAR ? Interpolation::kLinear
                                                                        : Interpolation::kNearest;
  render.precise = s.precise != 0;
  render.stereoSeparation = unsigned(s.stereoSeparation);
  return render;
}

template <typename S>
auto Field(S &s, int setting) -> decltype(&s.sampleRate) {
  switch (setting) {
    case QAV_SETTING_SAMPLE_RATE: return &s.sampleRate;
    case QAV_SETTING_CHANNELS: return &s.channels;
    case QAV_SETTING_STEREO_SEPARATION: return &s.stereoSeparation;
    case QAV_SETTING_INTERPOLATION: return &s.interpolation;
    case QAV_SETTING_PRECISE: return &s.precise;
    default: return nullptr;
  }
}

void Store(int *error, int code) {
  if (error) *error = code;
}

void StoreDetail(char *detail, size_t size, const std::string &text) {
  if (!detail || size == 0) return;
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(detail, text.data(), n);
  detail[n] = '\0';
}

}  // namespace

struct qav_module {
  ModulePlayer player;
  Settings settings;
  std::string format;      // the suffix of the loader that read the module, without the dot
  size_t tickOffset = 0;   // bytes of the last tick already handed out
  uint64_t framesRead = 0;
  bool started = false;
  bool ended = false;

  // A load begins, as the program's does, with the parsing line.
  qav_module(qav_log_func log, void *user, const std::string &name) {
    player.Init(44100, 16, 1);
    player.outputPath = nullptr;  // the ticks are taken from the tick buffer
    player.SendConsoleTo(log, user);
    player.loadedPath = name;
    player.console.Print("Parsing original data and converting to QAV...\n");
  }

  // Decodes `file` with `loader`; QAV_OK, or why the song cannot be played.
  int Decode(LoaderBase &loader, const char *suffix, ByteReader &file, std::string &why) {
    player.Decode(loader, file);
    why = player.WhyNothingToRender();
    if (!why.empty()) return QAV_ERROR_NOT_PLAYABLE;
    format = suffix[0] == '.' ? suffix + 1 : suffix;
    return QAV_OK;
  }

  // Applies the settings and starts the song at its first order.
  void Start() {
    started = true;
    player.SetOutput(uint32_t(settings.sampleRate), 16, uint8_t(settings.channels));
    player.render = EngineSettings(settings);
    const double limit = std::floor(settings.maxSeconds * double(player.BytesPerLimitSecond()));
    player.renderLimitBytes = uint64_t(limit);
    player.PlayerInit();
  }

  // Fills `out` with up to `frames` frames; with `oneTick`, stops at the
  // end of the tick it is in.
  size_t Read(int16_t *out, size_t frames, bool oneTick) {
    if (!started) Start();
    const size_t frameBytes = sizeof(int16_t) * player.outChannels;
    uint8_t *to = reinterpret_cast<uint8_t *>(out);
    size_t wanted = frames * frameBytes, done = 0;
    while (done < wanted && !ended) {
      if (tickOffset >= player.lastTickBytes) {
        if (oneTick && done > 0) break;
        tickOffset = 0;
        if (!player.RenderTick()) ended = true;
        continue;
      }
      const size_t part = std::min(wanted - done, player.lastTickBytes - tickOffset);
      std::memcpy(to + done, static_cast<const uint8_t *>(player.lastTickData) + tickOffset, part);
      tickOffset += part;
      done += part;
    }
    framesRead += done / frameBytes;
    return done / frameBytes;
  }
};

namespace {

// The loader for a module's content or, when `name` is given, for its name;
// the suffix it was chosen by goes to `suffix`.
LoaderBase *ChooseLoader(qav_module &m, const char *name, const uint8_t *head, size_t headBytes,
                         const char *&suffix) {
  suffix = name ? name + std::max<size_t>(std::strlen(name), 3) - 3 : DetectFormat(head, headBytes);
  return suffix ? m.player.LoaderFor(suffix) : nullptr;
}

qav_module *Finish(qav_module *m, int code, int *error) {
  Store(error, code);
  if (code == QAV_OK) return m;
  delete m;
  return nullptr;
}

}  // namespace

extern "C" {

unsigned qav_version(void) {
  return (QAV_VERSION_MAJOR << 16) | (QAV_VERSION_MINOR << 8) | QAV_VERSION_PATCH;
}

const char *qav_version_string(void) { return "1.0.0"; }

const char *qav_error_string(int error) {
  switch (error) {
    case QAV_OK: return "no error";
    case QAV_ERROR_ARGUMENT: return "invalid argument";
    case QAV_ERROR_FORMAT: return "not a module format this library reads";
    case QAV_ERROR_NOT_PLAYABLE: return "the module cannot be played";
    case QAV_ERROR_TOO_LARGE: return "larger than 1 GiB, too large for a module";
    case QAV_ERROR_MEMORY: return "out of memory";
    case QAV_ERROR_READ: return "the file cannot be read";
    case QAV_ERROR_STATE: return "too late: reading has begun";
    default: return "unknown error";
  }
}

qav_module *qav_module_create_from_memory(const void *data, size_t size, const char *name,
                                          qav_log_func log, void *user, int *error) {
  if (!data || size == 0) return Finish(nullptr, QAV_ERROR_ARGUMENT, error);
  if (size > ByteReader::kMaxFileBytes) return Finish(nullptr, QAV_ERROR_TOO_LARGE, error);
  qav_module *m = nullptr;
  try {
    m = new qav_module(log, user, name ? name : "(module in memory)");
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    const char *suffix = nullptr;
    LoaderBase *loader = ChooseLoader(*m, name, bytes, size, suffix);
    if (!loader) return Finish(m, QAV_ERROR_FORMAT, error);
    ByteReader file(std::vector<uint8_t>(bytes, bytes + size));
    std::string why;
    return Finish(m, m->Decode(*loader, suffix, file, why), error);
  } catch (const std::bad_alloc &) {
    return Finish(m, QAV_ERROR_MEMORY, error);
  }
}

qav_module *qav_module_create_from_file(const char *path, int detect, qav_log_func log, void *user,
                                        int *error, char *detail, size_t detail_size) {
  StoreDetail(detail, detail_size, "");
  if (!path) return Finish(nullptr, QAV_ERROR_ARGUMENT, error);
  qav_module *m = nullptr;
  try {
    m = new qav_module(log, user, path);
    ModulePlayer &player = m->player;
    player.loadOutcome = LoadOutcome::kUnknownExtension;
    const char *suffix = nullptr;
    // By name, the file is read only when its name selects a loader.
    LoaderBase *loader = detect ? nullptr : ChooseLoader(*m, path, nullptr, 0, suffix);
    if (!detect && !loader) {
      StoreDetail(detail, detail_size, player.WhyNothingToRender());
      return Finish(m, QAV_ERROR_FORMAT, error);
    }
    ByteReader file;
    std::string why;
    if (!ByteReader::FromFile(path, file, why)) {
      StoreDetail(detail, detail_size, why);
      return Finish(m, why == ByteReader::kTooLargeError ? QAV_ERROR_TOO_LARGE : QAV_ERROR_READ, error);
    }
    if (detect) {
      uint8_t head[kDetectBytes] = {};
      const size_t got = file.read(head, sizeof head);
      file.seek(0);
      loader = ChooseLoader(*m, nullptr, head, got, suffix);
      if (!loader) {
        StoreDetail(detail, detail_size, "the content of '" + std::string(path) + "' is not a module format this program recognises");
        return Finish(m, QAV_ERROR_FORMAT, error);
      }
    }
    const int code = m->Decode(*loader, suffix, file, why);
    StoreDetail(detail, detail_size, why);
    return Finish(m, code, error);
  } catch (const std::bad_alloc &) {
    StoreDetail(detail, detail_size, "out of memory");
    return Finish(m, QAV_ERROR_MEMORY, error);
  }
}

void qav_module_destroy(qav_module *module) { delete module; }

namespace {
size_t ReadFrames(qav_module *module, int16_t *out, size_t frames, bool oneTick) {
  if (!module || !out) return 0;
  try {
    return module->Read(out, frames, oneTick);
  } catch (const std::bad_alloc &) {
    module->ended = true;  // a tempo change could not resize the tick buffers
    return 0;
  }
}
}  // namespace

size_t qav_module_read(qav_module *module, int16_t *out, size_t frames) {
  return ReadFrames(module, out, frames, false);
}

size_t qav_module_read_tick(qav_module *module, int16_t *out, size_t frames) {
  return ReadFrames(module, out, frames, true);
}

int qav_module_set(qav_module *module, int setting, int value) {
  if (!module || !Allowed(setting, value)) return QAV_ERROR_ARGUMENT;
  if (module->started) return QAV_ERROR_STATE;
  *Field(module->settings, setting) = value;
  return QAV_OK;
}

int qav_module_get(const qav_module *module, int setting) {
  if (!module) return -1;
  const int *field = Field(module->settings, setting);
  return field ? *field : -1;
}

int qav_module_set_max_seconds(qav_module *module, double seconds) {
  if (!module || !(seconds > 0 && seconds <= kLargestMaxSeconds)) return QAV_ERROR_ARGUMENT;
  if (module->started) return QAV_ERROR_STATE;
  module->settings.maxSeconds = seconds;
  return QAV_OK;
}

int qav_module_limit_reached(const qav_module *module) { return module && module->player.renderStopped; }
int qav_module_ended(const qav_module *module) { return module && module->ended; }

const char *qav_module_title(const qav_module *module) { return module ? module->player.song.name.c_str() : ""; }
int qav_module_channels(const qav_module *module) { return module ? module->player.song.numChannels : 0; }
int qav_module_orders(const qav_module *module) { return module ? module->player.song.numOrders : 0; }
int qav_module_samples(const qav_module *module) { return module ? module->player.song.numSamples : 0; }
const char *qav_module_format(const qav_module *module) { return module ? module->format.c_str() : ""; }

int qav_module_current_order(const qav_module *module) { return module ? int(module->player.order) : 0; }
int qav_module_current_row(const qav_module *module) { return module ? int(module->player.row) : 0; }

double qav_module_seconds_rendered(const qav_module *module) {
  return module ? double(module->framesRead) / double(module->player.mixRate) : 0;
}

}  // extern "C"
