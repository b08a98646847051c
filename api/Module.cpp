// The C interface: a module is one player with its song, read through the
// play-state shell a tick at a time into the caller's buffers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "api/SettingsTable.h"
#include "api/SongLayout.h"
#include "engine/QAV.h"
#include "playback/ClassicRules.h"
#include "loaders/Formats.h"
#include "loaders/XMSource.h"
#include "playback/Playback.h"
#include "qav/qav.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tracker/TrackerRules.h"

namespace {

constexpr const char *kInMemoryName = "(module in memory)";

void Store(int *error, int code) {
  if (error) *error = code;
}

void StoreDetail(char *detail, size_t size, const std::string &text) {
  if (!detail || size == 0) return;
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(detail, text.data(), n);
  detail[n] = '\0';
}

// Every setting's value, in the order of the settings table.
struct Values {
  int value[kSettingCount];
  double maxSeconds = kDefaultMaxSeconds;
  Values() {
    for (const SettingRow &row : kSettingTable) value[SettingIndex(row)] = row.fallback;
  }
  int &operator[](int key) { return value[SettingIndex(*FindSetting(key))]; }
  int operator[](int key) const { return value[SettingIndex(*FindSetting(key))]; }
};

Interpolation InterpolationOf(int value) {
  return value == QAV_INTERPOLATION_SINC     ? kSincInterpolation
         : value == QAV_INTERPOLATION_CUBIC  ? Interpolation::kCubic
         : value == QAV_INTERPOLATION_LINEAR ? Interpolation::kLinear
                                             : Interpolation::kNearest;
}

LiveSettings LiveOf(const Values &v) {
  LiveSettings live;
  live.interpolation = InterpolationOf(v[QAV_SETTING_INTERPOLATION]);
  live.stereoSeparation = unsigned(v[QAV_SETTING_STEREO_SEPARATION]);
  live.gainMillibels = v[QAV_SETTING_GAIN];
  live.tempoPerMille = v[QAV_SETTING_TEMPO_FACTOR];
  live.pitchCents = v[QAV_SETTING_PITCH_FACTOR];
  return live;
}

StreamSettings StreamOf(const Values &v) {
  StreamSettings stream;
  stream.rate = uint32_t(v[QAV_SETTING_SAMPLE_RATE]);
  stream.channels = unsigned(v[QAV_SETTING_CHANNELS]);
  stream.precise = v[QAV_SETTING_PRECISE] != 0;
  // Whole frames of the limit taken in bytes, as the classic player counts
  // it: a tick is counted against it whole.
  const uint64_t frameBytes = 2 * stream.channels;
  const double limitBytes = std::floor(v.maxSeconds * double(frameBytes * stream.rate));
  stream.limitFrames = uint64_t(limitBytes) / frameBytes;
  return stream;
}

// The format of a module in memory: its signature, else its name's last
// three characters in any case.
const FormatRow *FormatOf(const uint8_t *data, size_t size, const char *name) {
  if (const FormatRow *byContent = FormatOfSignature(data, size)) return byContent;
  return name ? FormatOfSuffixAnyCase(name) : nullptr;
}

}  // namespace

// The orders a subsong may start at: those naming a pattern the file has.
std::vector<bool> SubsongStarts(const SongLayout &layout) {
  std::vector<bool> startable;
  for (int pattern : layout.orderPatterns)
    startable.push_back(pattern >= 0 && size_t(pattern) < layout.patterns.size() &&
                        layout.patterns[size_t(pattern)].rows > 0);
  return startable;
}

// What the song queries tell: the song as the loader read it for the
// classic rules, or, for a format the classic rules only describe (XM), as
// the tracker rules read it.
struct SongFacts {
  std::string title;
  int channels = 0, orders = 0, patterns = 0;
  std::vector<std::string> sampleNames;
};

SongFacts ClassicFacts(const ModulePlayer &player) {
  SongFacts f;
  f.title = player.song.name;
  f.channels = player.song.numChannels;
  f.orders = player.song.numOrders;
  f.patterns = player.song.numPatterns;
  const size_t named = std::min<size_t>(player.song.numSamples, player.transfer.samples.size());
  for (size_t i = 0; i < named; i++) f.sampleNames.push_back(player.transfer.samples[i].name);
  f.sampleNames.resize(player.song.numSamples);
  return f;
}

// An XM's samples are those its instruments hold, in order; the
// instruments are named apart (SongLayout).
SongFacts XMFacts(const xm::Song &song) {
  SongFacts f;
  f.title = song.title;
  f.channels = int(song.channels);
  f.orders = song.songLength;
  f.patterns = int(song.patternCount);
  for (const xm::Instrument &instrument : song.instruments)
    for (const xm::Sample &sample : instrument.samples) f.sampleNames.push_back(sample.name);
  return f;
}

// A MOD as the ProTracker family reads it: the classic loader reads some
// 31-sample signatures (M!K!, FEST, ...) as 15-sample modules.
SongFacts ITFacts(const it::Song &song) {
  SongFacts f;
  f.title = song.title;
  f.channels = int(it::kChannels);
  f.orders = int(std::find(song.orders.begin(), song.orders.end(), it::kEndOrder) - song.orders.begin());
  f.patterns = song.patternCount;
  for (const it::Sample &sample : song.samples) f.sampleNames.push_back(sample.name);
  return f;
}

SongFacts ModFacts(const SourceSong &song) {
  SongFacts f;
  f.title = song.title;
  f.channels = int(song.channels);
  f.orders = song.songLength;
  f.patterns = int(song.patterns.size());
  for (const SourceSample &sample : song.samples) f.sampleNames.push_back(sample.name);
  return f;
}

struct qav_module {
  ModulePlayer player;
  SongFacts facts;
  SongLayout layout;
  // The song message (lines joined by '\n') and the loader's warnings (one
  // a line), for the metadata.
  std::string message, warnings;
  Values values;
  const FormatRow *formatRow = nullptr;  // the format that read the module
  std::string format;                    // its name: "MOD", "XM"
  FileOrigin origin;
  Console::Sink log;
  void *user;
  std::unique_ptr<Playback> playback;
  std::string rulesName;
  bool rulesChosen = false;  // the create call named the rules (QAV_SETTING_PLAYBACK)
  bool separationChosen = false;  // a stereo separation was given, at the create or since
  // A refusal in the program's own words, as qav_module_create_from_file
  // promises them: no hint about the rules.
  bool programWords = false;

  // A load begins, as the program's does, with the parsing line.
  qav_module(qav_log_func logTo, void *userData, const std::string &name) : log(logTo), user(userData) {
    player.Init(44100, 16, 1);
    player.outputPath = nullptr;  // the ticks are taken from the tick buffer
    player.SendConsoleTo(log, user);
    player.loadedPath = name;
    player.console.Print("Parsing original data and converting to QAV...\n");
  }

  // Decodes `file` with the classic loader of `formatOfFile` and sets up
  // the rules the settings ask for; QAV_OK, or why the song cannot be
  // played.
  int Decode(const FormatRow &formatOfFile, ByteReader &file, std::string &why) {
    LoaderBase &loader = formatOfFile.classicLoader(player.loaders);
    const bool tracker = values[QAV_SETTING_PLAYBACK] == QAV_PLAYBACK_TRACKER;
    SourceSong source;
    // The loader also keeps the song as its file states it, in the same
    // pass: the tracker rules play it, and the pattern view reads it under
    // both rules.
    loader.source = &source;
    player.Decode(loader, file);
    loader.source = nullptr;
    why = player.WhyNothingToRender();
    // A tempo the classic rules cannot render is the tracker family's to read.
    if (tracker && player.loadOutcome == LoadOutcome::kConverted) why.clear();
    // An XM is only described by the classic rules; the tracker rules play
    // what the loader kept of it, or give their own reason not to.
    if (tracker && (source.format == SourceFormat::kXM || player.loadOutcome == LoadOutcome::kDescribed)) why.clear();
    // A caller that left the rules at their default is told which plays it.
    if (!why.empty() && player.loadOutcome == LoadOutcome::kDescribed && !rulesChosen && !programWords)
      why += "; it plays under QAV_PLAYBACK_TRACKER";
    if (!why.empty()) return QAV_ERROR_NOT_PLAYABLE;
    if (tracker && !source.refusal.empty()) {
      why = "'" + player.loadedPath + "' " + source.refusal;
      return QAV_ERROR_NOT_PLAYABLE;
    }
    if (tracker)
      for (const std::string &warning : source.warnings)
        player.console.Print("Warning: '%s': %s\n", player.loadedPath.c_str(), warning.c_str());
    formatRow = &formatOfFile;
    format = formatOfFile.name;
    std::unique_ptr<Rules> rules;
    facts = tracker && source.xm                           ? XMFacts(*source.xm)
            : tracker && source.format == SourceFormat::kMOD ? ModFacts(source)
                                                             : ClassicFacts(player);
    // The tracker rules' position counts a PLM's order items and names the
    // pattern each places.
    if (tracker && source.format == SourceFormat::kPLM) {
      facts.orders = int(source.plm.items.size());
      facts.patterns = int(source.plm.patterns.size());
    }
    layout = LayoutOf(source, facts.orders, unsigned(std::max(facts.channels, 0)));
    KeepTexts(source);
    if (tracker) {
      rules = MakeTrackerRules(std::move(source), player.console);
      if (!rules) {
        why = "'" + player.loadedPath + "' is in the " + format + " format, which the tracker rules do not play yet";
        return QAV_ERROR_NOT_PLAYABLE;
      }
      // The family holds the samples as stored; the classic copy keeps only
      // what the song queries read (names and counts).
      for (_QAVSample &sample : player.transfer.samples) std::vector<int8_t>().swap(sample.data);
    } else {
      rules = std::make_unique<ClassicRules>(player, formatOfFile, log, user);
    }
    Begin(std::move(rules), formatOfFile, file);
    facts.channels = playback->Channels();  // those the rules keep
    layout.channels = unsigned(std::max(facts.channels, 0));
    return QAV_OK;
  }

  // A format with no classic loader (IT): the tracker rules read it with
  // its source reader, as its tracker loads it; the classic rules refuse it.
  int DecodeTrackerOnly(const FormatRow &formatOfFile, ByteReader &file, std::string &why) {
    const std::string named = "'" + player.loadedPath + "' ";
    if (values[QAV_SETTING_PLAYBACK] != QAV_PLAYBACK_TRACKER) {
      why = named + "is an " + formatOfFile.name + " file, which the classic rules do not play";
      return QAV_ERROR_NOT_PLAYABLE;
    }
    SourceSong source;
    formatOfFile.readSource(file, source);
    if (source.format != formatOfFile.id || !source.it) {
      why = named + "is not an " + formatOfFile.name + " file the tracker rules can read";
      return QAV_ERROR_NOT_PLAYABLE;
    }
    formatRow = &formatOfFile;
    format = formatOfFile.name;
    facts = ITFacts(*source.it);
    layout = LayoutOf(source, facts.orders, it::kChannels);
    KeepTexts(source);
    std::unique_ptr<Rules> rules = MakeTrackerRules(std::move(source), player.console);
    if (!rules) {
      why = named + "is in the " + format + " format, which the tracker rules do not play yet";
      return QAV_ERROR_NOT_PLAYABLE;
    }
    Begin(std::move(rules), formatOfFile, file);
    return QAV_OK;
  }

  // Puts the shell around the rules the file is played by, and reads what
  // the file says of where it comes from.
  void Begin(std::unique_ptr<Rules> rules, const FormatRow &formatOfFile, ByteReader &file) {
    playback = std::make_unique<Playback>(std::move(rules));
    std::vector<bool> starts = SubsongStarts(layout);
    // The classic sequencer plays the order list straight through to its
    // end marker, passing over orders as its breaks do: a song of its own
    // starts only behind an end marker.
    if (values[QAV_SETTING_PLAYBACK] != QAV_PLAYBACK_TRACKER)
      for (size_t i = 1; i < starts.size(); i++)
        starts[i] = starts[i] && i <= sizeof player.song.orders && player.song.orders[i - 1] == kOrderEnd;
    playback->SetSubsongStarts(std::move(starts));
    rulesName = playback->rules().Name();
    origin = formatOfFile.origin(file, facts.sampleNames.size());
    TakeDefaultSeparation();
    Sync();
  }

  // Unless the caller named one, the separation is the rules' own (the
  // classic rules' is 100, the setting's default).
  void TakeDefaultSeparation() {
    if (!separationChosen) values[QAV_SETTING_STEREO_SEPARATION] = int(playback->rules().DefaultSeparation());
  }

  // The message and the warnings, before the rules take the song.
  void KeepTexts(const SourceSong &source) {
    message = source.message;
    // Impulse Tracker ends its message's lines with a carriage return.
    if (message.empty() && source.it) {
      message = source.it->message;
      for (char &ch : message)
        if (ch == '\r') ch = '\n';
      while (!message.empty() && (message.back() == '\n' || message.back() == '\0')) message.pop_back();
    }
    warnings.clear();
    for (const std::string &warning : source.warnings) warnings += (warnings.empty() ? "" : "\n") + warning;
  }

  // Hands the settings to the shell: all of them before reading begins,
  // the live ones after.
  void Sync() {
    if (!playback) return;
    if (!playback->Started()) {
      playback->stream = StreamOf(values);
      playback->repeatCount = values[QAV_SETTING_REPEAT_COUNT];
    }
    playback->SetLive(LiveOf(values));
  }

  bool Started() const { return playback && playback->Started(); }
  // The tracker families' mixer has the channel controls and the factors.
  bool ChannelControls() const { return playback && playback->rules().ChannelControls(); }

  // Options already checked: their values, before the load.
  void Apply(const qav_option *options, size_t count) {
    for (size_t i = 0; i < count; i++) {
      values[options[i].setting] = options[i].value;
      if (options[i].setting == QAV_SETTING_PLAYBACK) rulesChosen = true;
      if (options[i].setting == QAV_SETTING_STEREO_SEPARATION) separationChosen = true;
    }
  }
};

namespace {

qav_module *Finish(qav_module *m, int code, int *error) {
  Store(error, code);
  if (code == QAV_OK) return m;
  delete m;
  return nullptr;
}

// Why an option cannot be taken, or "".
std::string OptionProblem(const qav_option &option) {
  const SettingRow *row = FindSetting(option.setting);
  if (!row) return "setting " + std::to_string(option.setting) + " is not one this library knows";
  if (!SettingAllows(*row, option.value))
    return std::string("the ") + row->name + " cannot be " + std::to_string(option.value) + " (" +
           std::to_string(row->lowest) + " to " + std::to_string(row->highest) + ")";
  return std::string();
}

std::string OptionsProblem(const qav_option *options, size_t count) {
  bool tracker = false;
  for (size_t i = 0; i < count; i++) {
    const std::string problem = OptionProblem(options[i]);
    if (!problem.empty()) return problem;
    if (options[i].setting == QAV_SETTING_PLAYBACK) tracker = options[i].value == QAV_PLAYBACK_TRACKER;
  }
  for (size_t i = 0; i < count && !tracker; i++) {
    const SettingRow &row = *FindSetting(options[i].setting);
    if (TrackerRulesOnly(row.key) && options[i].value != row.fallback)
      return std::string("the ") + row.name + " works under the tracker rules only";
    if (TrackerRulesOnlyValue(row.key, options[i].value))
      return std::string("the ") + row.name + " " + std::to_string(options[i].value) +
             " works under the tracker rules only";
  }
  return std::string();
}

qav_module *CreateFromMemory(const void *data, size_t size, const char *name, const qav_option *options,
                             size_t optionCount, qav_log_func log, void *user, int *error, char *detail,
                             size_t detailSize) {
  StoreDetail(detail, detailSize, "");
  const std::string shown = name ? name : kInMemoryName;
  if (!data || size == 0 || (!options && optionCount != 0)) {
    StoreDetail(detail, detailSize, !data || size == 0 ? "no module data given for '" + shown + "'" : "no options given");
    return Finish(nullptr, QAV_ERROR_ARGUMENT, error);
  }
  if (size > ByteReader::kMaxFileBytes) {
    StoreDetail(detail, detailSize, "'" + shown + "' is larger than 1 GiB, too large for a module");
    return Finish(nullptr, QAV_ERROR_TOO_LARGE, error);
  }
  const std::string problem = OptionsProblem(options, optionCount);
  if (!problem.empty()) {
    StoreDetail(detail, detailSize, problem);
    return Finish(nullptr, QAV_ERROR_ARGUMENT, error);
  }
  qav_module *m = nullptr;
  try {
    m = new qav_module(log, user, shown);
    m->Apply(options, optionCount);
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    const FormatRow *format = FormatOf(bytes, size, name);
    if (format && !format->classicLoader) {
      ByteReader file(std::vector<uint8_t>(bytes, bytes + size));
      std::string why;
      const int code = m->DecodeTrackerOnly(*format, file, why);
      StoreDetail(detail, detailSize, why);
      return Finish(m, code, error);
    }
    if (!format) {
      StoreDetail(detail, detailSize,
                  "'" + shown + "' is not a module this library reads: no signature of one, and " +
                      (name ? "a name that does not end in " + ClassicSuffixList(" or ") : "no name"));
      return Finish(m, QAV_ERROR_FORMAT, error);
    }
    ByteReader file(std::vector<uint8_t>(bytes, bytes + size));
    std::string why;
    const int code = m->Decode(*format, file, why);
    StoreDetail(detail, detailSize, why);
    return Finish(m, code, error);
  } catch (const std::bad_alloc &) {
    StoreDetail(detail, detailSize, "out of memory");
    return Finish(m, QAV_ERROR_MEMORY, error);
  }
}

// One past the highest order and pattern a pass reports at the settings in
// force, by the length scan (run when first asked, kept until they change):
// some files' order lists name places or patterns past the counts they state.
Playback::Reach Reached(const qav_module *module) {
  if (!module->playback) return Playback::Reach{};
  try {
    return module->playback->PassReach();
  } catch (const std::bad_alloc &) {
    return Playback::Reach{};
  }
}

}  // namespace

extern "C" {

unsigned qav_version(void) {
  return (QAV_VERSION_MAJOR << 16) | (QAV_VERSION_MINOR << 8) | QAV_VERSION_PATCH;
}

const char *qav_version_string(void) { return "1.2.0"; }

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
    case QAV_ERROR_UNSUPPORTED: return "not under these rules (the tracker rules have it)";
    default: return "unknown error";
  }
}

qav_module *qav_module_create_from_memory(const void *data, size_t size, const char *name,
                                          qav_log_func log, void *user, int *error) {
  return CreateFromMemory(data, size, name, nullptr, 0, log, user, error, nullptr, 0);
}

qav_module *qav_module_create(const void *data, size_t size, const char *name, const qav_option *options,
                              size_t option_count, qav_log_func log, void *user, int *error) {
  return CreateFromMemory(data, size, name, options, option_count, log, user, error, nullptr, 0);
}

qav_module *qav_module_create_detailed(const void *data, size_t size, const char *name,
                                       const qav_option *options, size_t option_count, qav_log_func log,
                                       void *user, int *error, char *detail, size_t detail_size) {
  return CreateFromMemory(data, size, name, options, option_count, log, user, error, detail, detail_size);
}

const char *qav_probe(const void *data, size_t size, const char *name) {
  if (!data || size == 0) return nullptr;
  const FormatRow *format = FormatOf(static_cast<const uint8_t *>(data), size, name);
  return format ? format->name : nullptr;
}

namespace {

// The file loads; `programWords`: refusals as the program words them.
qav_module *CreateFromFile(const char *path, int detect, const qav_option *options, size_t option_count,
                           qav_log_func log, void *user, int *error, char *detail, size_t detail_size,
                           bool programWords) {
  StoreDetail(detail, detail_size, "");
  if (!path || detect < QAV_DETECT_NAME || detect > QAV_DETECT_ANY || (!options && option_count != 0))
    return Finish(nullptr, QAV_ERROR_ARGUMENT, error);
  const std::string problem = OptionsProblem(options, option_count);
  if (!problem.empty()) {
    StoreDetail(detail, detail_size, problem);
    return Finish(nullptr, QAV_ERROR_ARGUMENT, error);
  }
  qav_module *m = nullptr;
  try {
    m = new qav_module(log, user, path);
    m->Apply(options, option_count);
    m->programWords = programWords;
    ModulePlayer &player = m->player;
    player.loadOutcome = LoadOutcome::kUnknownExtension;
    // By name, the file is read only when its name selects a loader, and
    // the name is matched as the plain mode matches it: in upper case.
    const FormatRow *format = detect == QAV_DETECT_NAME ? FormatOfSuffix(path) : nullptr;
    if (format && !format->classicLoader) format = nullptr;
    if (detect == QAV_DETECT_NAME && !format) {
      StoreDetail(detail, detail_size, player.WhyNothingToRender());
      return Finish(m, QAV_ERROR_FORMAT, error);
    }
    ByteReader file;
    std::string why;
    if (!ByteReader::FromFile(path, file, why)) {
      StoreDetail(detail, detail_size, why);
      return Finish(m, why == ByteReader::kTooLargeError ? QAV_ERROR_TOO_LARGE : QAV_ERROR_READ, error);
    }
    if (detect != QAV_DETECT_NAME) {
      uint8_t head[kSignatureBytes] = {};
      const size_t got = file.read(head, sizeof head);
      file.seek(0);
      format = detect == QAV_DETECT_ANY ? FormatOf(head, got, path) : FormatOfSignature(head, got);
      if (format && !format->classicLoader) {
        const int code = m->DecodeTrackerOnly(*format, file, why);
        StoreDetail(detail, detail_size, why);
        return Finish(m, code, error);
      }
      if (!format) {
        StoreDetail(detail, detail_size,
                    detect == QAV_DETECT_ANY
                        ? "'" + std::string(path) + "' is not a module this program reads: no signature of one, " +
                              "and a name that does not end in " + ClassicSuffixList(" or ")
                        : "the content of '" + std::string(path) + "' is not a module format this program recognises");
        return Finish(m, QAV_ERROR_FORMAT, error);
      }
    }
    const int code = m->Decode(*format, file, why);
    StoreDetail(detail, detail_size, why);
    return Finish(m, code, error);
  } catch (const std::bad_alloc &) {
    StoreDetail(detail, detail_size, "out of memory");
    return Finish(m, QAV_ERROR_MEMORY, error);
  }
}

}  // namespace

qav_module *qav_module_create_from_file(const char *path, int detect, qav_log_func log, void *user,
                                        int *error, char *detail, size_t detail_size) {
  return CreateFromFile(path, detect ? QAV_DETECT_CONTENT : QAV_DETECT_NAME, nullptr, 0, log, user, error, detail,
                        detail_size, true);
}

qav_module *qav_module_create_from_file_with_options(const char *path, int detect, const qav_option *options,
                                                     size_t option_count, qav_log_func log, void *user, int *error,
                                                     char *detail, size_t detail_size) {
  return CreateFromFile(path, detect, options, option_count, log, user, error, detail, detail_size, false);
}

void qav_module_destroy(qav_module *module) { delete module; }

namespace {
size_t ReadFrames(qav_module *module, int16_t *out, size_t frames, bool oneTick) {
  if (!module || !out || !module->playback) return 0;
  try {
    return module->playback->Read(out, frames, oneTick);
  } catch (const std::bad_alloc &) {
    return 0;  // a tempo change could not resize the tick buffers
  }
}
}  // namespace

size_t qav_module_read(qav_module *module, int16_t *out, size_t frames) {
  return ReadFrames(module, out, frames, false);
}

size_t qav_module_read_tick(qav_module *module, int16_t *out, size_t frames) {
  return ReadFrames(module, out, frames, true);
}

size_t qav_module_read_float(qav_module *module, float *out, size_t frames) {
  if (!module || !out || !module->playback) return 0;
  const size_t samples = size_t(module->values[QAV_SETTING_CHANNELS]);
  int16_t words[4096];
  const size_t step = sizeof words / sizeof words[0] / samples;
  size_t done = 0;
  while (done < frames) {
    const size_t got = ReadFrames(module, words, std::min(step, frames - done), false);
    for (size_t i = 0; i < got * samples; i++) out[done * samples + i] = float(words[i]) / 32768.0f;
    done += got;
    if (got == 0) break;
  }
  return done;
}

int qav_module_set(qav_module *module, int setting, int value) {
  if (!module) return QAV_ERROR_ARGUMENT;
  const SettingRow *row = FindSetting(setting);
  if (!row || !SettingAllows(*row, value)) return QAV_ERROR_ARGUMENT;
  // The rules are chosen when the file is read: too late for any value,
  // the one in force included.
  if (setting == QAV_SETTING_PLAYBACK) return QAV_ERROR_STATE;
  if (!row->live && module->Started()) return QAV_ERROR_STATE;
  if (TrackerRulesOnly(setting) && value != row->fallback && !module->ChannelControls())
    return QAV_ERROR_UNSUPPORTED;
  if (TrackerRulesOnlyValue(setting, value) && !module->ChannelControls()) return QAV_ERROR_UNSUPPORTED;
  module->values[setting] = value;
  if (setting == QAV_SETTING_STEREO_SEPARATION) module->separationChosen = true;
  module->Sync();
  return QAV_OK;
}

int qav_module_get(const qav_module *module, int setting) {
  if (!module || !FindSetting(setting)) return -1;
  return module->values[setting];
}

int qav_module_set_max_seconds(qav_module *module, double seconds) {
  if (!module || !(seconds > 0 && seconds <= kLargestMaxSeconds)) return QAV_ERROR_ARGUMENT;
  if (module->Started()) return QAV_ERROR_STATE;
  module->values.maxSeconds = seconds;
  module->Sync();
  return QAV_OK;
}

int qav_module_limit_reached(const qav_module *module) {
  return module && module->playback && module->playback->LimitReached();
}
int qav_module_ended(const qav_module *module) { return module && module->playback && module->playback->Ended(); }

const char *qav_module_title(const qav_module *module) { return module ? module->facts.title.c_str() : ""; }
int qav_module_channels(const qav_module *module) { return module ? module->facts.channels : 0; }

int qav_module_orders(const qav_module *module) {
  return module ? std::max(module->facts.orders, Reached(module).orders) : 0;
}
int qav_module_patterns(const qav_module *module) {
  return module ? std::max(module->facts.patterns, Reached(module).patterns) : 0;
}
int qav_module_samples(const qav_module *module) { return module ? int(module->facts.sampleNames.size()) : 0; }
const char *qav_module_format(const qav_module *module) { return module ? module->format.c_str() : ""; }

namespace {
// The keys qav_module_metadata answers, each with where its text lives.
struct MetadataKey {
  const char *key;
  const char *(*value)(const qav_module &module);
};
constexpr MetadataKey kMetadataKeys[] = {
    {"title", [](const qav_module &m) { return m.facts.title.c_str(); }},
    {"message", [](const qav_module &m) { return m.message.c_str(); }},
    // None of the formats read keeps an artist or a date.
    {"artist", [](const qav_module &) { return ""; }},
    {"date", [](const qav_module &) { return ""; }},
    {"warnings", [](const qav_module &m) { return m.warnings.c_str(); }},
    {"format", [](const qav_module &m) { return m.formatRow ? m.formatRow->longName : ""; }},
    {"tracker", [](const qav_module &m) { return m.origin.tracker.c_str(); }},
    {"signature", [](const qav_module &m) { return m.origin.signature.c_str(); }},
};
}  // namespace

const char *qav_module_metadata(const qav_module *module, const char *key) {
  if (!module || !key) return nullptr;
  for (const MetadataKey &k : kMetadataKeys)
    if (std::strcmp(k.key, key) == 0) return k.value(*module);
  return nullptr;
}

const char *qav_module_rules(const qav_module *module) {
  return module && module->playback ? module->rulesName.c_str() : "";
}

const char *qav_module_sample_name(const qav_module *module, int sample) {
  if (!module || sample < 1 || size_t(sample) > module->facts.sampleNames.size()) return "";
  return module->facts.sampleNames[size_t(sample) - 1].c_str();
}

double qav_module_duration_seconds(qav_module *module) {
  if (!module || !module->playback) return -1;
  try {
    return double(module->playback->PassFrames()) / double(module->playback->stream.rate);
  } catch (const std::bad_alloc &) {
    return -1;
  }
}

int qav_module_seek_seconds(qav_module *module, double seconds) {
  if (!module || !module->playback || !(seconds >= 0)) return QAV_ERROR_ARGUMENT;
  try {
    const double rate = double(module->playback->stream.rate);
    // The first frame at or after the time; a hair's tolerance keeps a time
    // read back from a position on the frame it came from.
    const double frame = std::ceil(seconds * rate - 1e-6);
    module->playback->SeekFrame(frame >= 9e18 ? UINT64_MAX : uint64_t(std::max(frame, 0.0)));
    return QAV_OK;
  } catch (const std::bad_alloc &) {
    return QAV_ERROR_MEMORY;
  }
}

int qav_module_seek_order_row(qav_module *module, int order, int row) {
  if (!module || !module->playback) return QAV_ERROR_ARGUMENT;
  try {
    return module->playback->SeekOrderRow(order, row) ? QAV_OK : QAV_ERROR_ARGUMENT;
  } catch (const std::bad_alloc &) {
    return QAV_ERROR_MEMORY;
  }
}

int qav_module_position(const qav_module *module, qav_position *out) {
  if (!module || !out || !module->playback) return QAV_ERROR_ARGUMENT;
  const Playback::Where w = module->playback->Position();
  out->order = w.position.order;
  out->pattern = w.position.pattern;
  out->row = w.position.row;
  out->tick = w.position.tick;
  out->speed = w.position.speed;
  out->tempo = w.position.tempo;
  out->pass = w.pass;
  out->seconds = w.seconds;
  return QAV_OK;
}

int qav_module_channel_state(const qav_module *module, int channel, qav_channel_state *out) {
  if (!module || !out || !module->playback || channel < 0 || channel >= module->playback->Channels())
    return QAV_ERROR_ARGUMENT;
  const VoiceReport v = module->playback->Voice(channel);
  out->active = v.active ? 1 : 0;
  // FastTracker 2 keeps a number past the song's last instrument, which
  // plays nothing: it names none of the song's.
  const size_t named = module->layout.instruments.empty() ? module->facts.sampleNames.size()
                                                          : module->layout.instruments.size();
  out->instrument = v.instrument >= 0 && size_t(v.instrument) <= named ? v.instrument : 0;
  out->period = v.period;
  out->frequency = v.frequency;
  out->volume = v.volume;
  out->pan = v.pan;
  return QAV_OK;
}

int qav_module_current_order(const qav_module *module) {
  return module && module->playback ? module->playback->Position().position.order : 0;
}
int qav_module_current_row(const qav_module *module) {
  return module && module->playback ? module->playback->Position().position.row : 0;
}

double qav_module_seconds_rendered(const qav_module *module) {
  return module && module->playback ? double(module->playback->FramesRead()) / double(module->playback->stream.rate)
                                    : 0;
}

// ---- The pattern view and the instruments ----

int qav_module_order_pattern(const qav_module *module, int order) {
  if (!module || order < 0 || size_t(order) >= module->layout.orderPatterns.size()) return QAV_ORDER_OUTSIDE;
  return module->layout.orderPatterns[size_t(order)];
}

int qav_module_pattern_rows(const qav_module *module, int pattern) {
  if (!module || pattern < 0 || size_t(pattern) >= module->layout.patterns.size()) return 0;
  return module->layout.patterns[size_t(pattern)].rows;
}

int qav_module_pattern_cell(const qav_module *module, int pattern, int row, int channel, qav_cell *out) {
  LayoutCell cell;
  if (!module || !out || channel < 0 || unsigned(channel) >= module->layout.channels ||
      !module->layout.CellAt(pattern, row, channel, cell))
    return QAV_ERROR_ARGUMENT;
  out->note = cell.note;
  out->instrument = cell.instrument;
  out->volume = cell.volume;
  out->effect = cell.effect;
  out->param = cell.param;
  return QAV_OK;
}

size_t qav_module_format_cell(const qav_module *module, int pattern, int row, int channel, char *out,
                              size_t size) {
  LayoutCell cell;
  if (!module || channel < 0 || unsigned(channel) >= module->layout.channels ||
      !module->layout.CellAt(pattern, row, channel, cell)) {
    if (out && size > 0) out[0] = '\0';
    return 0;
  }
  const std::string text = CellText(module->layout.format, cell);
  StoreDetail(out, size, text);
  return text.size();
}

int qav_module_instruments(const qav_module *module) {
  return module ? int(module->layout.instruments.size()) : 0;
}

const char *qav_module_instrument_name(const qav_module *module, int instrument) {
  if (!module || instrument < 1 || size_t(instrument) > module->layout.instruments.size()) return "";
  return module->layout.instruments[size_t(instrument) - 1].c_str();
}

// ---- Subsongs ----

int qav_module_subsongs(const qav_module *module) {
  if (!module || !module->playback) return 1;
  try {
    // Found once, by stepping through the song without output: a cache, not
    // a change of what the module plays.
    return const_cast<qav_module *>(module)->playback->Subsongs();
  } catch (const std::bad_alloc &) {
    return 1;
  }
}

int qav_module_select_subsong(qav_module *module, int subsong) {
  if (!module || !module->playback) return QAV_ERROR_ARGUMENT;
  try {
    return module->playback->SelectSubsong(subsong) ? QAV_OK : QAV_ERROR_ARGUMENT;
  } catch (const std::bad_alloc &) {
    return QAV_ERROR_MEMORY;
  }
}

int qav_module_current_subsong(const qav_module *module) {
  return module && module->playback ? module->playback->CurrentSubsong() : 0;
}

// ---- The listener's channel controls ----

float qav_module_channel_vu(const qav_module *module, int channel) {
  if (!module || !module->ChannelControls()) return -1;
  if (channel < 0 || channel >= module->playback->Channels()) return 0;
  // Metering is a way of mixing, not a state of the song: turning it on
  // changes nothing a reader sees but the meters.
  Rules &rules = const_cast<qav_module *>(module)->playback->rules();
  rules.MeterChannels();  // from the next read on, where this is the first call
  return float(rules.ChannelPeak(channel)) / 32768.0f;
}

int qav_module_mute_channel(qav_module *module, int channel, int mute) {
  if (!module || !module->playback || channel < 0 || channel >= module->playback->Channels())
    return QAV_ERROR_ARGUMENT;
  if (!module->ChannelControls()) return QAV_ERROR_UNSUPPORTED;
  module->playback->rules().MuteChannel(channel, mute != 0);
  return QAV_OK;
}

}  // extern "C"
