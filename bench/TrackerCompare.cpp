// Tracker rules beside the peers, per MOD, S3M, 669, MTM or XM: the first tick at which the
// timeline (order, row, tick, speed, tempo) departs from libxmp's
// xmp_play_frame / xmp_get_frame_info, the duration (the frames of every
// tick at 44,100 Hz) beside openmpt_module_get_duration_seconds, and the
// time each takes to render the song in mono with nearest interpolation.
// Run by hand:
//
//   build/bench/tracker_compare ../shared/corpus/*.mod ../shared/corpus/*.MOD
//   build/bench/tracker_compare ../shared/corpus/*.669 ../shared/corpus/*.mtm ../shared/corpus/*.MTM
//   build/bench/tracker_compare ../shared/corpus/*.s3m ../shared/corpus/*.S3M
//   build/bench/tracker_compare ../shared/corpus/*.xm ../shared/corpus/*.XM
//   build/bench/tracker_compare --dump FILE FIRST_TICK COUNT   # both timelines
//
// One line per file, then the totals.
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tracker/TrackerRules.h"

namespace {

bool ChannelsOfModSignature(const uint8_t *id) {
  for (const char *s : {"M.K.", "M!K!", "FLT4", "FLT8", "4CHN", "6CHN", "8CHN"})
    if (std::memcmp(id, s, 4) == 0) return true;
  return false;
}

constexpr uint32_t kRate = 44100;
constexpr size_t kMaxTicks = 2000000;
constexpr int kRuns = 3;  // each render's best of three

// A channel as a tick left it: Amiga period and volume 0..64; period 0
// when it does not sound.
struct Channel {
  double period;
  int volume;
};

struct Tick {
  int order, row, tick, speed, tempo;
  std::vector<Channel> channels;
  bool operator==(const Tick &o) const {
    return order == o.order && row == o.row && tick == o.tick && speed == o.speed && tempo == o.tempo;  // not voices
  }
};

std::vector<uint8_t> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool IsS3M(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 48 && std::equal(bytes.begin() + 44, bytes.begin() + 48, "SCRM");
}

bool IsXM(const std::vector<uint8_t> &bytes) {
  return bytes.size() >= 17 && std::memcmp(bytes.data(), "Extended Module: ", 17) == 0;
}

// A voice's period in Amiga units, as libxmp writes them: ST3 periods are
// four Amiga ones; XM linear periods P are 428 x 2^((P - 4608) / 768), XM
// Amiga ones four Amiga ones, as are those of a MOD the FastTracker 2
// rules play (`fastTracker`).
double AmigaPeriod(const std::vector<uint8_t> &bytes, int period, bool fastTracker) {
  if (IsS3M(bytes) || (fastTracker && !IsXM(bytes))) return period / 4.0;
  if (!IsXM(bytes)) return period;
  const bool linear = bytes.size() > 74 && (bytes[74] & 1);
  if (!linear) return period / 4.0;
  return period ? 428.0 * std::exp2((period - 4608.0) / 768.0) : 0;
}

// The file's format by its content: XM by its identification text, S3M by "SCRM" at 44, MTM and 669 by
// their magic bytes (a 669's "if" or "JN" only where no MOD signature stands
// at 1080), else MOD.
std::unique_ptr<Rules> OurRules(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong source;
  const auto starts = [&](const char *magic, size_t n) { return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0; };
  const bool modSignature = bytes.size() >= 1084 && ChannelsOfModSignature(bytes.data() + 1080);
  if (IsXM(bytes))
    ReadXMSource(reader, source);
  else if (IsS3M(bytes))
    ReadS3MSource(reader, source);
  else if (starts("MTM", 3))
    ReadMTMSource(reader, source);
  else if ((starts("if", 2) || starts("JN", 2)) && !modSignature)
    Read669Source(reader, source);
  else
    ReadModSource(reader, source);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(std::move(source), quiet);
}

// The two settings timed: mono nearest, and stereo linear.
struct Mode {
  bool stereo;
};
constexpr Mode kModes[] = {{false}, {true}};

struct Ours {
  std::vector<Tick> ticks;
  uint64_t frames = 0;
  double renderSeconds[2] = {};
};

Ours RunOurs(const std::vector<uint8_t> &bytes) {
  Ours o;
  std::unique_ptr<Rules> rules = OurRules(bytes);
  if (!rules) return o;
  StreamSettings stream;
  rules->Start(stream, LiveSettings{});
  const bool fastTracker = rules->Name().find("FastTracker") != std::string::npos;
  for (uint32_t n; o.ticks.size() < kMaxTicks && (n = rules->Step(false)) != 0;) {
    const TickPosition p = rules->Position();
    Tick t{p.order, p.row, p.tick, p.speed, p.tempo, {}};
    for (int c = 0; c < rules->Channels(); c++) {
      const VoiceReport v = rules->Voice(c);
      t.channels.push_back({v.active ? AmigaPeriod(bytes, v.period, fastTracker) : 0.0, v.volume});
    }
    o.ticks.push_back(t);
    o.frames += n;
  }
  for (int m = 0; m < 2; m++) {
    StreamSettings settings;
    settings.channels = kModes[m].stereo ? 2 : 1;
    LiveSettings live;
    live.interpolation = kModes[m].stereo ? Interpolation::kLinear : Interpolation::kNearest;
    o.renderSeconds[m] = 1e9;
    for (int run = 0; run < kRuns; run++) {
      rules->Start(settings, live);
      const auto start = std::chrono::steady_clock::now();
      volatile int16_t sink = 0;
      for (size_t t = 0; t < kMaxTicks && rules->Step(true) != 0; t++) sink = rules->TickFrames()[0];
      (void)sink;
      o.renderSeconds[m] = std::min(o.renderSeconds[m], Seconds(start));
    }
  }
  return o;
}

struct Xmp {
  std::vector<Tick> ticks;
  double renderSeconds[2] = {};
  bool loaded = false;
};

Xmp RunXmp(const std::vector<uint8_t> &bytes) {
  Xmp x;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
    xmp_free_context(ctx);
    return x;
  }
  x.loaded = true;
  xmp_start_player(ctx, int(kRate), XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  struct xmp_frame_info fi;
  while (x.ticks.size() < kMaxTicks && xmp_play_frame(ctx) == 0) {
    xmp_get_frame_info(ctx, &fi);
    if (fi.loop_count > 0) break;
    Tick t{fi.pos, fi.row, fi.frame, fi.speed, fi.bpm, {}};
    for (int c = 0; c < fi.virt_channels && c < XMP_MAX_CHANNELS; c++)
      t.channels.push_back({fi.channel_info[c].period / 4096.0, fi.channel_info[c].volume});
    x.ticks.push_back(t);
  }
  xmp_end_player(ctx);
  for (int m = 0; m < 2; m++) {
    x.renderSeconds[m] = 1e9;
    for (int run = 0; run < kRuns; run++) {
      xmp_start_player(ctx, int(kRate), kModes[m].stereo ? 0 : XMP_FORMAT_MONO);
      xmp_set_player(ctx, XMP_PLAYER_INTERP, kModes[m].stereo ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
      const auto start = std::chrono::steady_clock::now();
      for (size_t t = 0; t < kMaxTicks && xmp_play_frame(ctx) == 0; t++) {
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count > 0) break;
      }
      x.renderSeconds[m] = std::min(x.renderSeconds[m], Seconds(start));
      xmp_end_player(ctx);
    }
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return x;
}

struct Mpt {
  double duration = -1;
  double renderSeconds[2] = {};
};

Mpt RunOpenmpt(const std::vector<uint8_t> &bytes) {
  Mpt m;
  openmpt_module *mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) return m;
  m.duration = openmpt_module_get_duration_seconds(mod);
  std::vector<int16_t> buffer(8192);
  for (int k = 0; k < 2; k++) {
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, kModes[k].stereo ? 2 : 1);
    m.renderSeconds[k] = 1e9;
    for (int run = 0; run < kRuns; run++) {
      openmpt_module_set_position_seconds(mod, 0);
      const auto start = std::chrono::steady_clock::now();
      if (kModes[k].stereo)
        while (openmpt_module_read_interleaved_stereo(mod, int32_t(kRate), buffer.size() / 2, buffer.data()) > 0) {
        }
      else
        while (openmpt_module_read_mono(mod, int32_t(kRate), buffer.size(), buffer.data()) > 0) {
        }
      m.renderSeconds[k] = std::min(m.renderSeconds[k], Seconds(start));
    }
  }
  openmpt_module_destroy(mod);
  return m;
}

}  // namespace

// Both timelines from `from` on, for reading a departure.
int Dump(const char *path, size_t from, size_t count) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  const Ours o = RunOurs(bytes);
  const Xmp x = RunXmp(bytes);
  for (size_t t = from; t < from + count && (t < o.ticks.size() || t < x.ticks.size()); t++) {
    const Tick none{-1, -1, -1, -1, -1, {}};
    const Tick a = t < o.ticks.size() ? o.ticks[t] : none, b = t < x.ticks.size() ? x.ticks[t] : none;
    std::printf("%6zu  ours %3d %2d %2d s%-3d t%-3d   libxmp %3d %2d %2d s%-3d t%-3d%s\n", t, a.order, a.row, a.tick,
                a.speed, a.tempo, b.order, b.row, b.tick, b.speed, b.tempo, a == b ? "" : "  *");
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "--dump") return Dump(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
  int files = 0, identical = 0, withinTick = 0, sameAtMptRounding = 0, timed = 0, sameVoices = 0;
  double ours[2] = {}, xmp[2] = {}, mpt[2] = {};
  std::printf("%-36s %8s %8s %9s %9s  %s\n", "file", "ticks", "xmpticks", "ours s", "openmpt s", "first departure from libxmp");
  for (int i = 1; i < argc; i++) {
    const std::vector<uint8_t> bytes = ReadAll(argv[i]);
    const Ours o = RunOurs(bytes);
    if (o.ticks.empty()) continue;
    const Xmp x = RunXmp(bytes);
    const Mpt m = RunOpenmpt(bytes);
    files++;
    std::string departure = "none", voices = "none";
    size_t t = 0;
    while (t < o.ticks.size() && t < x.ticks.size() && o.ticks[t] == x.ticks[t]) t++;
    if (!x.loaded) {
      departure = "libxmp cannot load it";
    } else if (t < o.ticks.size() || t < x.ticks.size()) {
      char text[200];
      const Tick none{-1, -1, -1, -1, -1, {}};
      const Tick a = t < o.ticks.size() ? o.ticks[t] : none, b = t < x.ticks.size() ? x.ticks[t] : none;
      std::snprintf(text, sizeof text, "tick %zu: ours %d/%d/%d s%d t%d, libxmp %d/%d/%d s%d t%d", t, a.order, a.row,
                    a.tick, a.speed, a.tempo, b.order, b.row, b.tick, b.speed, b.tempo);
      departure = text;
    } else {
      identical++;
    }
    // Voices, over the ticks the timelines share: periods within 0.6% and
    // volumes within 1 where both sound.
    bool voicesAlike = true;
    for (size_t k = 0; k < t && voicesAlike; k++)
      for (size_t c = 0; c < o.ticks[k].channels.size() && c < x.ticks[k].channels.size(); c++) {
        const Channel &a = o.ticks[k].channels[c], &b = x.ticks[k].channels[c];
        if (a.period <= 0 || b.period <= 0) continue;
        if (std::fabs(a.period - b.period) > b.period * 0.006 || std::abs(a.volume - b.volume) > 1) {
          char text[160];
          std::snprintf(text, sizeof text, "tick %zu ch %zu: ours %.0f v%d, libxmp %.1f v%d", k, c, a.period, a.volume,
                        b.period, b.volume);
          voices = text;
          voicesAlike = false;
          break;
        }
      }
    if (x.loaded && t > 0 && voicesAlike) sameVoices++;
    const double duration = double(o.frames) / kRate;
    // Within one tick: the longest tick at the song's slowest tempo is
    // under 2500 / 32 ms.
    const double tickSeconds = o.ticks.empty() ? 0.02 : 2.5 / o.ticks.back().tempo;
    const bool nearMpt = m.duration >= 0 && std::fabs(duration - m.duration) <= tickSeconds + 1e-6;
    if (nearMpt) withinTick++;
    // libopenmpt's duration times each tick as floor(48000 x 2.5 / tempo)
    // frames at 48 kHz, whatever rate it renders at; over a long song at an
    // odd tempo that drifts by more than a tick. Our ticks timed so:
    double atMptRounding = 0;
    for (const Tick &k : o.ticks) atMptRounding += std::floor(48000 * 2.5 / std::max(k.tempo, 1)) / 48000;
    if (!nearMpt && m.duration >= 0 && std::fabs(atMptRounding - m.duration) < 5e-4) sameAtMptRounding++;
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-36s %8zu %8zu %9.3f %9.3f  %s | voices: %s\n", name.c_str(), o.ticks.size(), x.ticks.size(),
                duration, m.duration, departure.c_str(), voices.c_str());
    // Speed only where all three play the same length of song.
    if (x.loaded && m.duration > 0 && std::fabs(duration - m.duration) < 0.01 * m.duration &&
        std::fabs(double(o.ticks.size()) - double(x.ticks.size())) < 0.01 * double(o.ticks.size())) {
      for (int k = 0; k < 2; k++) {
        ours[k] += o.renderSeconds[k];
        xmp[k] += x.renderSeconds[k];
        mpt[k] += m.renderSeconds[k];
      }
      timed++;
    }
  }
  std::printf("\n%d files: timeline identical to libxmp's %d, duration within one tick of libopenmpt's %d "
              "(and %d more the same at libopenmpt's 48 kHz tick rounding), voices alike over the shared timeline %d\n",
              files, identical, withinTick, sameAtMptRounding, sameVoices);
  for (int k = 0; k < 2; k++)
    std::printf("render time, %s 44.1 kHz, the %d files all three play alike (best of %d): tracker rules %.3f s, "
                "libxmp %.3f s (%.1fx), libopenmpt %.3f s (%.1fx)\n",
                kModes[k].stereo ? "stereo linear" : "mono nearest", timed, kRuns, ours[k], xmp[k],
                ours[k] > 0 ? xmp[k] / ours[k] : 0, mpt[k], ours[k] > 0 ? mpt[k] / ours[k] : 0);
  return 0;
}
