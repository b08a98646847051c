// How fast the renderer turns songs into PCM, as seconds of music per
// second of processor time ("music_per_cpu_s"). Generated songs play
// through the real ModulePlayer, to the null device and to a real file;
// the last case runs the whole program on the demo song, start-up and
// loading included, and counts the child process's processor time.
//
//   build/bench/render_bench                       # every case
//   build/bench/render_bench --benchmark_filter=Program
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <string>

#include "engine/QAV.h"
#include "tests/builders/SongGenerator.h"

namespace {

double ProcessCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double ChildrenCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

long FileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : 0;
}

std::string TempPath(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

// Plays the player's song with the console sent to the null device, so the
// order lines do not mix with the benchmark's report.
void PlayQuietly(ModulePlayer &player) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
  player.Play();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
}

enum Sink { kNullDevice, kRealFile };

// Plays a generated song `shape` with the given output, as many times as
// the benchmark asks, and reports seconds of music per CPU second.
void RenderGenerated(benchmark::State &state, const songgen::SongShape &shape, Sink sink, uint8_t outChannels = 1,
                     const RenderSettings &settings = {}) {
  const std::string file = TempPath("qav_bench.raw");
  auto player = std::make_unique<ModulePlayer>();
  player->Init(44100, 16, outChannels);
  player->render = settings;
  songgen::Compose(shape, *player);
  player->outputPath = file.c_str();
  PlayQuietly(*player);  // once to a file, to learn the length of the music
  const double musicSeconds = double(FileSize(file)) / (2 * 44100.0 * outChannels);
  if (sink == kNullDevice) player->outputPath = "/dev/null";

  double cpu = 0;
  for (auto _ : state) {
    const double start = ProcessCpuSeconds();
    PlayQuietly(*player);
    cpu += ProcessCpuSeconds() - start;
  }
  std::remove(file.c_str());
  state.counters["music_per_cpu_s"] = musicSeconds * double(state.iterations()) / cpu;
}

songgen::SongShape BenchShape(int channels, bool looped, int tempo) {
  songgen::SongShape shape;
  shape.channels = unsigned(channels);
  shape.samples = looped ? songgen::Samples::kLooped : songgen::Samples::kOneShot;
  shape.tempo = uint8_t(tempo);
  shape.notePercent = 20;
  shape.effects = {kVibrato, kVolSlide, kArpeggio, kPortaUp, kPortaDown};
  shape.effectPercent = 10;
  return shape;
}

// Arguments: channels, looped (1) or one-shot (0) samples, tempo, sink.
void RenderSong(benchmark::State &state) {
  RenderGenerated(state, BenchShape(int(state.range(0)), state.range(1) != 0, int(state.range(2))),
                  Sink(state.range(3)));
}

void RenderCases(benchmark::internal::Benchmark *b) {
  b->ArgNames({"channels", "looped", "tempo", "file"});
  for (int tempo : {125, 255})
    for (int looped : {1, 0})
      for (int channels : {4, 8, 16, 32}) b->Args({channels, looped, tempo, kNullDevice});
  for (int channels : {4, 32}) b->Args({channels, 1, 125, kRealFile});
}
BENCHMARK(RenderSong)->Apply(RenderCases)->Unit(benchmark::kMillisecond);

// The render modes beyond the plain one, on looped songs at tempo 125 to
// the null device. Arguments: channels, mode (the table below).
struct BenchMode {
  uint8_t outChannels;
  Interpolation interpolation;
  bool precise;
};
constexpr BenchMode kBenchModes[] = {
    {1, Interpolation::kNearest, false},  // 0: plain, through the plain mixer
    {1, Interpolation::kNearest, true},   // 1: precise
    {1, Interpolation::kLinear, false},   // 2
    {1, Interpolation::kCubic, false},    // 3
    {1, Interpolation::kCubic, true},     // 4
    {2, Interpolation::kNearest, false},  // 5: stereo
    {2, Interpolation::kCubic, true},     // 6
};

void RenderSongInMode(benchmark::State &state) {
  const BenchMode &mode = kBenchModes[state.range(1)];
  RenderSettings settings;
  settings.interpolation = mode.interpolation;
  settings.precise = mode.precise;
  RenderGenerated(state, BenchShape(int(state.range(0)), true, 125), kNullDevice, mode.outChannels, settings);
}

void ModeCases(benchmark::internal::Benchmark *b) {
  b->ArgNames({"channels", "mode"});
  for (int channels : {4, 32})
    for (int mode = 0; mode < int(std::size(kBenchModes)); mode++) b->Args({channels, mode});
}
BENCHMARK(RenderSongInMode)->Apply(ModeCases)->Unit(benchmark::kMillisecond);

// The program as a user runs it, on the demo song, in a scratch directory.
void WholeProgramOnDemo(benchmark::State &state) {
  const std::string dir = TempPath("qav_bench_dir");
  mkdir(dir.c_str(), 0700);
  auto run = [&] {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (chdir(dir.c_str()) != 0) _exit(127);
      execl(QAV_BINARY, QAV_BINARY, QAV_DEMO_MODULE, static_cast<char *>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  if (!run()) state.SkipWithError("the program failed on the demo song");
  const std::string output = dir + "/QAVOUT.RAW";
  const double musicSeconds = double(FileSize(output)) / (2 * 44100.0);
  double cpu = 0;
  for (auto _ : state) {
    const double start = ChildrenCpuSeconds();
    run();
    cpu += ChildrenCpuSeconds() - start;
  }
  std::remove(output.c_str());
  rmdir(dir.c_str());
  state.counters["music_per_cpu_s"] = musicSeconds * double(state.iterations()) / cpu;
}
BENCHMARK(WholeProgramOnDemo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
