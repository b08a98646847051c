// Tracker rules beside the peers, per MOD or XM: the first tick at which the
// timeline (order, row, tick, speed, tempo) departs from libxmp's
// xmp_play_frame / xmp_get_frame_info, the duration (the frames of every
// tick at 44,100 Hz) beside openmpt_module_get_duration_seconds, and the
// time each takes to render the song in mono with nearest interpolation.
// Run by hand:
//
//   build/bench/tracker_compare ../shared/corpus/*.mod ../shared/corpus/*.MOD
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
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tracker/TrackerRules.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr size_t kMaxTicks = 2000000;
constexpr int kRuns = 3;  // each render's best of three

struct Tick {
  int order, row, tick, speed, tempo;
  bool operator==(const Tick &o) const {
    return order == o.order && row == o.row && tick == o.tick && speed == o.speed && tempo == o.tempo;
  }
};

std::vector<uint8_t> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::unique_ptr<Rules> OurRules(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong source;
  const bool xm = bytes.size() >= 17 && std::equal(bytes.begin(), bytes.begin() + 17, "Extended Module: ");
  if (xm)
    ReadXMSource(reader, source);
  else
    ReadModSource(reader, source);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(std::move(source), quiet);
}

struct Ours {
  std::vector<Tick> ticks;
  uint64_t frames = 0;
  double renderSeconds = 0;
};

Ours RunOurs(const std::vector<uint8_t> &bytes) {
  Ours o;
  std::unique_ptr<Rules> rules = OurRules(bytes);
  if (!rules) return o;
  StreamSettings stream;
  rules->Start(stream, LiveSettings{});
  for (uint32_t n; o.ticks.size() < kMaxTicks && (n = rules->Step(false)) != 0;) {
    const TickPosition p = rules->Position();
    o.ticks.push_back({p.order, p.row, p.tick, p.speed, p.tempo});
    o.frames += n;
  }
  o.renderSeconds = 1e9;
  for (int run = 0; run < kRuns; run++) {
    rules->Start(stream, LiveSettings{});
    const auto start = std::chrono::steady_clock::now();
    volatile int16_t sink = 0;
    for (size_t t = 0; t < kMaxTicks && rules->Step(true) != 0; t++) sink = rules->TickFrames()[0];
    (void)sink;
    o.renderSeconds = std::min(o.renderSeconds, Seconds(start));
  }
  return o;
}

struct Xmp {
  std::vector<Tick> ticks;
  double renderSeconds = 0;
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
    x.ticks.push_back({fi.pos, fi.row, fi.frame, fi.speed, fi.bpm});
  }
  xmp_end_player(ctx);
  x.renderSeconds = 1e9;
  for (int run = 0; run < kRuns; run++) {
    xmp_start_player(ctx, int(kRate), XMP_FORMAT_MONO);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    const auto start = std::chrono::steady_clock::now();
    for (size_t t = 0; t < kMaxTicks && xmp_play_frame(ctx) == 0; t++) {
      xmp_get_frame_info(ctx, &fi);
      if (fi.loop_count > 0) break;
    }
    x.renderSeconds = std::min(x.renderSeconds, Seconds(start));
    xmp_end_player(ctx);
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return x;
}

struct Mpt {
  double duration = -1;
  double renderSeconds = 0;
};

Mpt RunOpenmpt(const std::vector<uint8_t> &bytes) {
  Mpt m;
  openmpt_module *mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) return m;
  m.duration = openmpt_module_get_duration_seconds(mod);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<int16_t> buffer(4096);
  m.renderSeconds = 1e9;
  for (int run = 0; run < kRuns; run++) {
    openmpt_module_set_position_seconds(mod, 0);
    const auto start = std::chrono::steady_clock::now();
    while (openmpt_module_read_mono(mod, int32_t(kRate), buffer.size(), buffer.data()) > 0) {
    }
    m.renderSeconds = std::min(m.renderSeconds, Seconds(start));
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
    const Tick none{-1, -1, -1, -1, -1};
    const Tick a = t < o.ticks.size() ? o.ticks[t] : none, b = t < x.ticks.size() ? x.ticks[t] : none;
    std::printf("%6zu  ours %3d %2d %2d s%-3d t%-3d   libxmp %3d %2d %2d s%-3d t%-3d%s\n", t, a.order, a.row, a.tick,
                a.speed, a.tempo, b.order, b.row, b.tick, b.speed, b.tempo, a == b ? "" : "  *");
  }
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "--dump") return Dump(argv[2], std::stoul(argv[3]), std::stoul(argv[4]));
  int files = 0, identical = 0, withinTick = 0, timed = 0;
  double ours = 0, xmp = 0, mpt = 0;
  std::printf("%-36s %8s %8s %9s %9s  %s\n", "file", "ticks", "xmpticks", "ours s", "openmpt s", "first departure from libxmp");
  for (int i = 1; i < argc; i++) {
    const std::vector<uint8_t> bytes = ReadAll(argv[i]);
    const Ours o = RunOurs(bytes);
    if (o.ticks.empty()) continue;
    const Xmp x = RunXmp(bytes);
    const Mpt m = RunOpenmpt(bytes);
    files++;
    std::string departure = "none";
    size_t t = 0;
    while (t < o.ticks.size() && t < x.ticks.size() && o.ticks[t] == x.ticks[t]) t++;
    if (!x.loaded) {
      departure = "libxmp cannot load it";
    } else if (t < o.ticks.size() || t < x.ticks.size()) {
      char text[200];
      const Tick none{-1, -1, -1, -1, -1};
      const Tick a = t < o.ticks.size() ? o.ticks[t] : none, b = t < x.ticks.size() ? x.ticks[t] : none;
      std::snprintf(text, sizeof text, "tick %zu: ours %d/%d/%d s%d t%d, libxmp %d/%d/%d s%d t%d", t, a.order, a.row,
                    a.tick, a.speed, a.tempo, b.order, b.row, b.tick, b.speed, b.tempo);
      departure = text;
    } else {
      identical++;
    }
    const double duration = double(o.frames) / kRate;
    // Within one tick: the longest tick at the song's slowest tempo is
    // under 2500 / 32 ms.
    const double tickSeconds = o.ticks.empty() ? 0.02 : 2.5 / o.ticks.back().tempo;
    if (m.duration >= 0 && std::fabs(duration - m.duration) <= tickSeconds + 1e-6) withinTick++;
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-36s %8zu %8zu %9.3f %9.3f  %s\n", name.c_str(), o.ticks.size(), x.ticks.size(), duration, m.duration,
                departure.c_str());
    // Speed only where all three play the same length of song.
    if (x.loaded && m.duration > 0 && std::fabs(duration - m.duration) < 0.01 * m.duration &&
        std::fabs(double(o.ticks.size()) - double(x.ticks.size())) < 0.01 * double(o.ticks.size())) {
      ours += o.renderSeconds;
      xmp += x.renderSeconds;
      mpt += m.renderSeconds;
      timed++;
    }
  }
  std::printf("\n%d files: timeline identical to libxmp's %d, duration within one tick of libopenmpt's %d\n", files,
              identical, withinTick);
  std::printf("render time, mono nearest 44.1 kHz, the %d files all three play alike (best of %d): tracker rules %.3f s, "
              "libxmp %.3f s (%.1fx), libopenmpt %.3f s (%.1fx)\n",
              timed, kRuns, ours, xmp, ours > 0 ? xmp / ours : 0, mpt, ours > 0 ? mpt / ours : 0);
  return 0;
}
