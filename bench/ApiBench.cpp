// Rendering into memory through the C interface, for generated S3M songs of
// 4 to 32 channels and for real songs, beside the two peers doing the same
// job where they are installed: libxmp's xmp_play_buffer (nearest
// interpolation, mono) and libopenmpt's openmpt_module_read_mono (filter
// length 1). Every case reports music_per_cpu_s: seconds of music rendered
// per second of processor time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "qav/qav.h"
#include "tests/builders/S3MBuilder.h"

#if defined(QAV_BENCH_XMP)
#include <xmp.h>
#endif
#if defined(QAV_BENCH_OPENMPT)
#include <libopenmpt/libopenmpt.h>
#endif

namespace {

using bench::CpuSeconds;
using bench::LoaderName;
using bench::ReadBytes;

using Bytes = std::vector<uint8_t>;
constexpr int kRate = 44100;
constexpr size_t kChunk = 4096;
// Every engine stops here, whatever its song does: a looping song would
// otherwise run for ever in a peer.
constexpr double kMostSeconds = 600;

// Sixteen patterns in which every channel plays a looped saw, a note every
// four rows on a rotating scale, with volume changes: all channels sound.
Bytes GeneratedS3M(unsigned channels) {
  S3MBuilder s3m;
  s3m.name = "bench";
  // Settings 0 to 15 are sampled channels (left, then right); past 16
  // channels the settings repeat.
  for (unsigned c = 0; c < 32; c++) s3m.channels[c] = c < channels ? uint8_t(c % 16) : 0xFF;
  S3MBuilder::Instrument saw;
  saw.name = "saw";
  for (int i = 0; i < 2000; i++) saw.data.push_back(uint8_t(i * 256 / 100));
  saw.flags = 1;
  saw.loopBegin = 0;
  saw.loopEnd = 2000;
  s3m.instruments = {saw};
  const uint8_t scale[] = {0x30, 0x32, 0x34, 0x35, 0x37, 0x39, 0x3B, 0x40, 0x42, 0x44};
  s3m.orders.clear();
  for (uint8_t p = 0; p < 16; p++) {
    S3MBuilder::Pattern pattern;
    pattern.rows.resize(64);
    for (unsigned r = 0; r < 64; r += 4)
      for (unsigned c = 0; c < channels; c++)
        pattern.rows[r].push_back(S3MBuilder::Event(uint8_t(c))
                                      .Note(scale[(r / 4 + c + p) % 10], 1)
                                      .Volume(uint8_t(32 + (c * 7 + r) % 33)));
    s3m.patterns.push_back(pattern);
    s3m.orders.push_back(p);
  }
  s3m.orders.push_back(255);
  return s3m.Build().bytes;
}

// Seconds of music one engine renders from `song`; negative when it
// cannot load it.
using Engine = double (*)(const Bytes &song, const char *name);

// Each engine renders mono with nearest interpolation, or (kStereoLinear)
// stereo with linear interpolation.
template <bool kStereoLinear>
double RenderQavWith(const Bytes &song, const char *name, int playback) {
  std::vector<qav_option> options = {{QAV_SETTING_PLAYBACK, playback}};
  if (kStereoLinear) {
    options.push_back({QAV_SETTING_CHANNELS, 2});
    options.push_back({QAV_SETTING_INTERPOLATION, QAV_INTERPOLATION_LINEAR});
  }
  qav_module *m = qav_module_create(song.data(), song.size(), name, options.data(), options.size(), nullptr, nullptr,
                                    nullptr);
  if (!m) return -1;
  qav_module_set_max_seconds(m, kMostSeconds);
  std::vector<int16_t> pcm(2 * kChunk);
  size_t frames = 0, got;
  while ((got = qav_module_read(m, pcm.data(), kChunk)) > 0) frames += got;
  qav_module_destroy(m);
  return double(frames) / kRate;
}

template <bool kStereoLinear>
double RenderQav(const Bytes &song, const char *name) {
  return RenderQavWith<kStereoLinear>(song, name, QAV_PLAYBACK_CLASSIC);
}
template <bool kStereoLinear>
double RenderQavTracker(const Bytes &song, const char *name) {
  return RenderQavWith<kStereoLinear>(song, name, QAV_PLAYBACK_TRACKER);
}

#if defined(QAV_BENCH_XMP)
template <bool kStereoLinear>
double RenderXmp(const Bytes &song, const char *) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, song.data(), long(song.size())) != 0) {
    xmp_free_context(ctx);
    return -1;
  }
  xmp_start_player(ctx, kRate, kStereoLinear ? 0 : XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, kStereoLinear ? XMP_INTERP_LINEAR : XMP_INTERP_NEAREST);
  const int samples = kStereoLinear ? 2 : 1;
  std::vector<int16_t> pcm(kChunk * samples);
  size_t frames = 0;
  // The last argument 1: stop when the song would loop.
  while (frames < kMostSeconds * kRate && xmp_play_buffer(ctx, pcm.data(), int(kChunk * 2 * samples), 1) == 0)
    frames += kChunk;
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return double(frames) / kRate;
}
#endif

#if defined(QAV_BENCH_OPENMPT)
template <bool kStereoLinear>
double RenderOpenmpt(const Bytes &song, const char *) {
  openmpt_module *m = openmpt_module_create_from_memory2(song.data(), song.size(), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
  if (!m) return -1;
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, kStereoLinear ? 2 : 1);
  std::vector<int16_t> pcm(2 * kChunk);
  size_t frames = 0, got;
  while (frames < kMostSeconds * kRate &&
         (got = kStereoLinear ? openmpt_module_read_interleaved_stereo(m, kRate, kChunk, pcm.data())
                              : openmpt_module_read_mono(m, kRate, kChunk, pcm.data())) > 0)
    frames += got;
  openmpt_module_destroy(m);
  return double(frames) / kRate;
}
#endif

void Measure(benchmark::State &state, Engine engine, const Bytes &song, const char *name) {
  double music = 0, cpu = 0;
  for (auto _ : state) {
    const double start = CpuSeconds();
    const double seconds = engine(song, name);
    cpu += CpuSeconds() - start;
    if (seconds < 0) {
      state.SkipWithError("the engine cannot load this song");
      return;
    }
    music += seconds;
  }
  state.counters["music_per_cpu_s"] = music / cpu;
  state.counters["music_s"] = music / double(state.iterations());
}

// The real songs measured, from the shared corpus beside the project.
const char *const kRealSongs[] = {"m__blue_damage.mod", "m__cant.mod", "m__inside_out.s3m", "m__mm2flash.s3m"};

void RegisterEngine(const char *engineName, Engine engine) {
  for (unsigned channels : {4u, 8u, 16u, 32u}) {
    const std::string name = std::string("Api/") + engineName + "/s3m_channels:" + std::to_string(channels);
    benchmark::RegisterBenchmark(name.c_str(), [engine, channels](benchmark::State &state) {
      Measure(state, engine, GeneratedS3M(channels), "SONG.S3M");
    })->Unit(benchmark::kMillisecond);
  }
  for (const char *file : kRealSongs) {
    const std::string path = std::string(QAV_CORPUS_DIR) + "/" + file;
    if (!std::ifstream(path)) continue;
    const std::string name = std::string("Api/") + engineName + "/" + file;
    benchmark::RegisterBenchmark(name.c_str(), [engine, path, file](benchmark::State &state) {
      Measure(state, engine, ReadBytes(path), LoaderName(file).c_str());
    })->Unit(benchmark::kMillisecond);
  }
}

// Registered before main runs the benchmarks; the list depends on what is
// installed and on whether the corpus is there.
// Mono nearest as "Api/ENGINE/...", stereo linear as "Api/ENGINE-stereo-linear/...";
// "qav-tracker" is the library under the tracker rules.
const bool kRegistered = [] {
  RegisterEngine("qav", RenderQav<false>);
  RegisterEngine("qav-tracker", RenderQavTracker<false>);
  RegisterEngine("qav-stereo-linear", RenderQav<true>);
  RegisterEngine("qav-tracker-stereo-linear", RenderQavTracker<true>);
#if defined(QAV_BENCH_XMP)
  RegisterEngine("xmp", RenderXmp<false>);
  RegisterEngine("xmp-stereo-linear", RenderXmp<true>);
#endif
#if defined(QAV_BENCH_OPENMPT)
  RegisterEngine("openmpt", RenderOpenmpt<false>);
  RegisterEngine("openmpt-stereo-linear", RenderOpenmpt<true>);
#endif
  return true;
}();

}  // namespace
