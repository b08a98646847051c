// The tracker rules in every interpolation mode beside the peers at their
// matching settings, per format, at 44.1 and 48 kHz: each case renders every
// song of one format from the shared corpus to its end (at most ten minutes
// each) and reports music_per_cpu_s. Run with repetitions and compare the
// minima of one run (the machine is shared):
//
//   render_bench --benchmark_filter=Modes/ --benchmark_repetitions=5
//
// The matching settings: mono nearest beside libxmp's nearest and
// libopenmpt's 1 tap; stereo linear beside libxmp's linear and 2 taps;
// stereo cubic beside libxmp's spline and 4 taps; stereo sinc beside
// libopenmpt's 8 taps (its default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/TrackerSongs.h"
#include "qav/qav.h"

#if defined(QAV_BENCH_XMP)
#include <xmp.h>
#endif
#if defined(QAV_BENCH_OPENMPT)
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

using bench::Bytes;
using bench::CpuSeconds;

constexpr size_t kChunk = 4096;
constexpr double kMostSeconds = 600;

// One mode: stereo or mono, and each engine's setting for it.
struct Mode {
  const char *name;
  bool stereo;
  int qav;      // a qav_interpolation, -1 where we have none
  int xmp;      // an XMP_INTERP_*, -1 where libxmp has none
  int openmpt;  // filter taps
};

// Seconds of music an engine renders from `song` in `mode` at `rate`;
// negative when it cannot load it.
using Render = double (*)(const Bytes &song, const std::string &name, const Mode &mode, int rate);

double RenderQav(const Bytes &song, const std::string &name, const Mode &mode, int rate) {
  const qav_option options[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER},
                                {QAV_SETTING_CHANNELS, mode.stereo ? 2 : 1},
                                {QAV_SETTING_INTERPOLATION, mode.qav},
                                {QAV_SETTING_SAMPLE_RATE, rate}};
  qav_module *m = qav_module_create(song.data(), song.size(), name.c_str(), options, 4, nullptr, nullptr, nullptr);
  if (!m) return -1;
  qav_module_set_max_seconds(m, kMostSeconds);
  std::vector<int16_t> pcm(2 * kChunk);
  size_t frames = 0, got;
  while ((got = qav_module_read(m, pcm.data(), kChunk)) > 0) frames += got;
  qav_module_destroy(m);
  return double(frames) / rate;
}

#if defined(QAV_BENCH_XMP)
double RenderXmp(const Bytes &song, const std::string &, const Mode &mode, int rate) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, song.data(), long(song.size())) != 0) {
    xmp_free_context(ctx);
    return -1;
  }
  xmp_start_player(ctx, rate, mode.stereo ? 0 : XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, mode.xmp);
  const int samples = mode.stereo ? 2 : 1;
  std::vector<int16_t> pcm(kChunk * samples);
  size_t frames = 0;
  // The last argument 1: stop when the song would loop.
  while (frames < kMostSeconds * rate && xmp_play_buffer(ctx, pcm.data(), int(kChunk * 2 * samples), 1) == 0)
    frames += kChunk;
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return double(frames) / rate;
}
#endif

#if defined(QAV_BENCH_OPENMPT)
double RenderOpenmpt(const Bytes &song, const std::string &, const Mode &mode, int rate) {
  openmpt_module *m = openmpt_module_create_from_memory2(song.data(), song.size(), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
  if (!m) return -1;
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, mode.openmpt);
  std::vector<int16_t> pcm(2 * kChunk);
  size_t frames = 0, got;
  while (frames < kMostSeconds * rate &&
         (got = mode.stereo ? openmpt_module_read_interleaved_stereo(m, rate, kChunk, pcm.data())
                            : openmpt_module_read_mono(m, rate, kChunk, pcm.data())) > 0)
    frames += got;
  openmpt_module_destroy(m);
  return double(frames) / rate;
}
#endif

const Mode kModes[] = {
    {"mono-nearest", false, QAV_INTERPOLATION_NEAREST, 0 /* XMP_INTERP_NEAREST */, 1},
    {"stereo-linear", true, QAV_INTERPOLATION_LINEAR, 1 /* XMP_INTERP_LINEAR */, 2},
    {"stereo-cubic", true, QAV_INTERPOLATION_CUBIC, 2 /* XMP_INTERP_SPLINE */, 4},
    {"stereo-sinc", true, QAV_INTERPOLATION_SINC, -1, 8},
};

void RegisterEngine(const char *engine, Render render, bool hasMode(const Mode &)) {
  for (const char *format : {"MOD", "S3M", "XM", "IT"}) {
    std::vector<std::pair<std::string, Bytes>> songs;
    for (const std::string &path : bench::TrackerSongs(format)) songs.emplace_back(bench::LoaderName(path), bench::ReadBytes(path));
    if (songs.empty()) continue;
    for (const Mode &mode : kModes) {
      if (!hasMode(mode)) continue;
      for (int rate : {44100, 48000}) {
        const std::string name = std::string("Modes/") + format + "/" + std::to_string(rate) + "/" + mode.name + "/" + engine;
        benchmark::RegisterBenchmark(name.c_str(), [songs, render, mode, rate](benchmark::State &state) {
          double music = 0, cpu = 0;
          for (auto _ : state) {
            for (const auto &song : songs) {
              const double start = CpuSeconds();
              const double seconds = render(song.second, song.first, mode, rate);
              cpu += CpuSeconds() - start;
              if (seconds > 0) music += seconds;
            }
          }
          state.counters["music_per_cpu_s"] = music / cpu;
          state.counters["cpu_s"] = cpu / double(state.iterations());
        })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
      }
    }
  }
}

const bool kRegistered = [] {
  RegisterEngine("qav", RenderQav, [](const Mode &m) { return m.qav >= 0; });
#if defined(QAV_BENCH_XMP)
  RegisterEngine("xmp", RenderXmp, [](const Mode &m) { return m.xmp >= 0; });
#endif
#if defined(QAV_BENCH_OPENMPT)
  RegisterEngine("openmpt", RenderOpenmpt, [](const Mode &) { return true; });
#endif
  return true;
}();

}  // namespace
