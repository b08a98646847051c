// What a player's seek bar costs: loading a song and learning its length,
// and seeking to a time and reading a little from there, beside the peers
// where they are installed (libxmp scans the song when it loads it;
// libopenmpt when it creates the module). Every case reports
// ms_per_song or ms_per_seek of processor time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iterator>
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

using bench::CpuSeconds;
using bench::Bytes;
using bench::ReadBytes;

// Only the libxmp and libopenmpt calls take this rate; the qav calls name none.
constexpr int kRate = 44100;
// Must share no factor with 7: i * 7 % kSeeks then visits each tenth of the song once. With 14 it
// would only alternate between 0 and 7.
constexpr int kSeeks = 10;
// Counted in mono frames, so a buffer of this many 16-bit words holds one read.
constexpr size_t kReadAfterSeek = 1024;

// Each engine: load and return the length in seconds (negative: cannot
// load), or load and make kSeeks seeks spread over the song.
struct Engine {
  double (*length)(const Bytes &);
  bool (*seeks)(const Bytes &, double seconds);
};

// Creates the module without options, unlike QavSeekBar, and returns -1 on a failed load, which
// Register tests for as seconds < 0.
double QavLength(const Bytes &song) {
  qav_module *m = qav_module_create(song.data(), song.size(), "SONG.MOD", nullptr, 0, nullptr, nullptr, nullptr);
  if (!m) return -1;
  const double seconds = qav_module_duration_seconds(m);
  qav_module_destroy(m);
  return seconds;
}

// The load is inside this call, so a caller timing it measures creation and destruction along with
// the seeks.
bool QavSeeks(const Bytes &song, double seconds) {
  qav_module *m = qav_module_create(song.data(), song.size(), "SONG.MOD", nullptr, 0, nullptr, nullptr, nullptr);
  if (!m) return false;
  std::vector<int16_t> pcm(kReadAfterSeek);
  for (int i = 0; i < kSeeks; i++) {
    // The tenths come in the order 0, 7, 4, 1, 8, 5, 2, 9, 6, 3, so the seeks jump both forwards
    // and backwards. In a 200 s song they go to 0, 140, 80, 20 s and so on; the last tenth's
    // start, 180 s, is the furthest, so no seek lands on the end.
    qav_module_seek_seconds(m, seconds * (i * 7 % kSeeks) / kSeeks);
    qav_module_read(m, pcm.data(), kReadAfterSeek);
  }
  qav_module_destroy(m);
  return true;
}

#if defined(QAV_BENCH_XMP)
double XmpLength(const Bytes &song) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, song.data(), long(song.size())) != 0) {
    // No module is loaded and no player started at this point, so the context is all there is to
    // release.
    xmp_free_context(ctx);
    return -1;
  }
  // The player has to be started before the frame info can be asked for, though nothing is
  // rendered here.
  xmp_start_player(ctx, kRate, XMP_FORMAT_MONO);
  xmp_frame_info info;
  xmp_get_frame_info(ctx, &info);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  // total_time is in milliseconds. It was copied into the local info, so it outlives the context
  // freed above.
  return info.total_time / 1000.0;
}

bool XmpSeeks(const Bytes &song, double seconds) {
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, song.data(), long(song.size())) != 0) {
    xmp_free_context(ctx);
    return false;
  }
  xmp_start_player(ctx, kRate, XMP_FORMAT_MONO);
  // Has to follow xmp_start_player, since libxmp accepts this setting only while a player is
  // running.
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  std::vector<int16_t> pcm(kReadAfterSeek);
  for (int i = 0; i < kSeeks; i++) {
    // libxmp takes whole milliseconds: for 200 s and i = 1 this is 1000 * 200 * 7 / 10 = 140000.
    xmp_seek_time(ctx, int(1000 * seconds * (i * 7 % kSeeks) / kSeeks));
    // The size is in bytes, two for each mono 16-bit frame: 2048 for 1024 frames.
    xmp_play_buffer(ctx, pcm.data(), int(kReadAfterSeek * 2), 0);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return true;
}
#endif

#if defined(QAV_BENCH_OPENMPT)
// Null when the song cannot be loaded; otherwise the caller must destroy the module.
openmpt_module *OpenmptModule(const Bytes &song) {
  return openmpt_module_create_from_memory2(song.data(), song.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
}

double OpenmptLength(const Bytes &song) {
  openmpt_module *m = OpenmptModule(song);
  if (!m) return -1;
  const double seconds = openmpt_module_get_duration_seconds(m);
  openmpt_module_destroy(m);
  return seconds;
}

bool OpenmptSeeks(const Bytes &song, double seconds) {
  openmpt_module *m = OpenmptModule(song);
  if (!m) return false;
  // A filter length of 1 means no interpolation, the counterpart of XMP_INTERP_NEAREST in
  // XmpSeeks.
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<int16_t> pcm(kReadAfterSeek);
  for (int i = 0; i < kSeeks; i++) {
    openmpt_module_set_position_seconds(m, seconds * (i * 7 % kSeeks) / kSeeks);
    openmpt_module_read_mono(m, kRate, kReadAfterSeek, pcm.data());
  }
  openmpt_module_destroy(m);
  return true;
}
#endif

const char *const kSongs[] = {"m__blue_damage.mod", "m__cant.mod", "m__inside_out.s3m", "m__mm2flash.s3m"};

void Register(const char *engineName, Engine engine) {
  for (const char *file : kSongs) {
    const std::string path = std::string(QAV_CORPUS_DIR) + "/" + file;
    // A song absent from the corpus directory gets no cases at all, rather than failing ones.
    if (!std::ifstream(path)) continue;
    const std::string length = std::string("Length/") + engineName + "/" + file;
    // Captures by value, because the benchmark runs after this loop's path and the engine
    // parameter are gone.
    benchmark::RegisterBenchmark(length.c_str(), [engine, path](benchmark::State &state) {
      const Bytes song = ReadBytes(path);
      double cpu = 0, seconds = 0;
      for (auto _ : state) {
        const double start = CpuSeconds();
        seconds = engine.length(song);
        cpu += CpuSeconds() - start;
      }
      if (seconds < 0) state.SkipWithError("the engine cannot load this song");
      state.counters["ms_per_song"] = 1000 * cpu / double(state.iterations());
      state.counters["song_s"] = seconds;
    });
    const std::string seek = std::string("Seek/") + engineName + "/" + file;
    benchmark::RegisterBenchmark(seek.c_str(), [engine, path](benchmark::State &state) {
      const Bytes song = ReadBytes(path);
      // The length comes from qav whichever engine is measured, so all of them seek to the same
      // times. It is learnt outside the timed part.
      const double seconds = QavLength(song);
      double cpu = 0;
      for (auto _ : state) {
        const double start = CpuSeconds();
        if (!engine.seeks(song, seconds)) state.SkipWithError("the engine cannot load this song");
        cpu += CpuSeconds() - start;
      }
      // Each seek carries a tenth of the load: 0.05 s for one iteration reports 5 ms.
      state.counters["ms_per_seek"] = 1000 * cpu / double(state.iterations()) / kSeeks;
    });
  }
}

// A seek bar under the tracker rules, as the issue of a player's first
// second: create, learn the length, then kSeeks seeks spread over the song,
// each followed by a read of kReadAfterSeek frames. The peers do the same
// (libxmp's seek lands on the start of an order, not on the frame).
using SeekBar = bool (*)(const Bytes &song, const std::string &name);

// One module serves for both the length and the seeks, so the song is loaded once.
bool QavSeekBar(const Bytes &song, const std::string &name) {
  const qav_option tracker = {QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER};
  qav_module *m = qav_module_create(song.data(), song.size(), name.c_str(), &tracker, 1, nullptr, nullptr, nullptr);
  if (!m) return false;
  const double seconds = qav_module_duration_seconds(m);
  std::vector<int16_t> pcm(kReadAfterSeek);
  for (int i = 0; i < kSeeks; i++) {
    qav_module_seek_seconds(m, seconds * (i * 7 % kSeeks) / kSeeks);
    qav_module_read(m, pcm.data(), kReadAfterSeek);
  }
  qav_module_destroy(m);
  return true;
}

#if defined(QAV_BENCH_XMP)
// Loads the song twice, once in each call, and both loads count in the time.
bool XmpSeekBar(const Bytes &song, const std::string &) {
  const double seconds = XmpLength(song);
  return seconds >= 0 && XmpSeeks(song, seconds);
}
#endif

#if defined(QAV_BENCH_OPENMPT)
bool OpenmptSeekBar(const Bytes &song, const std::string &) {
  openmpt_module *m = OpenmptModule(song);
  if (!m) return false;
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  const double seconds = openmpt_module_get_duration_seconds(m);
  std::vector<int16_t> pcm(kReadAfterSeek);
  for (int i = 0; i < kSeeks; i++) {
    openmpt_module_set_position_seconds(m, seconds * (i * 7 % kSeeks) / kSeeks);
    openmpt_module_read_mono(m, kRate, kReadAfterSeek, pcm.data());
  }
  openmpt_module_destroy(m);
  return true;
}
#endif

// Per file and summed over every file of a format: ms_per_song.
void RegisterSeekBar(const char *engineName, SeekBar seekBar) {
  for (const char *format : {"MOD", "S3M", "XM"}) {
    std::vector<std::string> all;
    for (const std::string &path : bench::TrackerSongs(format)) all.push_back(path);
    std::vector<std::pair<std::string, std::vector<std::string>>> cases;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path as the
    // name.
    for (const std::string &path : all) cases.push_back({path.substr(path.rfind('/') + 1), {path}});
    // Registered even when the format has no songs; it then times an empty list.
    cases.push_back({std::string("all-") + format, all});
    for (const auto &c : cases) {
      std::vector<std::pair<std::string, Bytes>> songs;
      // Files are read at registration, so no disk access is timed; the bytes stay in memory with
      // each case, once for the song's own and once for the format's.
      for (const std::string &path : c.second) songs.emplace_back(bench::LoaderName(path), ReadBytes(path));
      const std::string name = std::string("SeekBar/") + engineName + "/" + c.first;
      benchmark::RegisterBenchmark(name.c_str(), [songs, seekBar](benchmark::State &state) {
        double cpu = 0;
        for (auto _ : state) {
          for (const auto &song : songs) {
            const double start = CpuSeconds();
            if (!seekBar(song.second, song.first)) state.SkipWithError("the engine cannot load this song");
            cpu += CpuSeconds() - start;
          }
        }
        // Divided by iterations but not by songs, so an "all-" case reports a sum: songs of 2, 3
        // and 5 ms give 10.
        state.counters["ms_per_song"] = 1000 * cpu / double(state.iterations());
      });
    }
  }
}

// Initialising this constant registers the cases before main runs; its value is not read.
const bool kRegistered = [] {
  RegisterSeekBar("qav-tracker", QavSeekBar);
#if defined(QAV_BENCH_XMP)
  RegisterSeekBar("xmp", XmpSeekBar);
#endif
#if defined(QAV_BENCH_OPENMPT)
  RegisterSeekBar("openmpt", OpenmptSeekBar);
#endif
  Register("qav", Engine{QavLength, QavSeeks});
#if defined(QAV_BENCH_XMP)
  Register("xmp", Engine{XmpLength, XmpSeeks});
#endif
#if defined(QAV_BENCH_OPENMPT)
  Register("openmpt", Engine{OpenmptLength, OpenmptSeeks});
#endif
  return true;
}();

}  // namespace
