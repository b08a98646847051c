#include "driver/Playback.h"

#ifdef QAV_WITH_SDL2

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "driver/Load.h"
#include "driver/ProgressLine.h"
#include "driver/SdlLibrary.h"
#endif

#ifndef QAV_WITH_SDL2

const char kNoSdl[] =
    "SDL2, which this build was made without (on Debian: apt-get install libsdl2-dev, then build again)";

std::string PlaybackUnavailable() { return std::string("--play needs ") + kNoSdl; }
std::string PlaybackVersion() { return std::string("none: ") + kNoSdl; }

bool PlaySong(const PlayRequest &, Messages &messages) {
  messages.Error("Error: " + PlaybackUnavailable() + "\n");
  return false;
}

#else

namespace {

// What the audio callback and the main thread share. The module is read by
// the callback only; the main thread looks at it with the device locked.
struct Playing {
  qav::Module song;
  size_t frameBytes = 2;
  // 0 while playing; 1 once the last samples went to the device; 2 once
  // the device asked for more after them, so that they have been played.
  std::atomic<int> stage{0};
};

void SDLCALL FillAudio(void *user, Uint8 *stream, int bytes) {
  Playing &p = *static_cast<Playing *>(user);
  const size_t frames = size_t(bytes) / p.frameBytes;
  const size_t got = p.stage.load() == 0 ? p.song.Read(reinterpret_cast<int16_t *>(stream), frames) : 0;
  if (got == frames) return;
  std::memset(stream + got * p.frameBytes, 0, (frames - got) * p.frameBytes);  // silence after the end
  p.stage.store(p.stage.load() == 0 ? 1 : 2);
}

// The song's length, found by rendering a second copy as fast as the
// processor allows; -1 until known. Only the progress line needs it.
class LengthProbe {
 public:
  explicit LengthProbe(const PlayRequest &request)
      : thread_([this, request] {
          qav::Module copy = qav::Module::FromFile(request.path, request.detect);
          if (!copy) return;
          ApplySetup(copy, request.setup);
          std::unique_ptr<int16_t[]> scratch(new int16_t[65536 * 2]);
          while (!stop_.load() && copy.Read(scratch.get(), 65536) > 0) {
          }
          if (!stop_.load()) seconds_.store(copy.SecondsRendered());
        }) {}
  ~LengthProbe() {
    stop_.store(true);
    thread_.join();
  }
  double Seconds() const { return seconds_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> seconds_{-1};
  std::thread thread_;  // last: starts once the flags exist
};

std::string OpenDevice(const SdlLibrary &sdl, Playing &playing, SDL_AudioDeviceID &device) {
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::string why = sdl.SDL_GetError();
    sdl.SDL_Quit();
    return why;
  }
  SDL_AudioSpec want{};
  want.freq = playing.song.Get(QAV_SETTING_SAMPLE_RATE);
  want.format = AUDIO_S16SYS;
  want.channels = Uint8(playing.song.FrameSamples());
  want.samples = 2048;
  want.callback = FillAudio;
  want.userdata = &playing;
  SDL_AudioSpec have{};
  device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts if the device differs
  if (device != 0) return std::string();
  std::string why = sdl.SDL_GetError();
  sdl.SDL_Quit();
  return why;
}

}  // namespace

std::string PlaybackUnavailable() {
  std::string why;
  return LoadFunctions<SdlLibrary>("SDL2", why) ? std::string() : "--play needs SDL2, which is not installed: " + why;
}

std::string PlaybackVersion() {
  std::string why;
  const auto library = LoadFunctions<SdlLibrary>("SDL2", why);
  if (!library) return "none: " + why;
  const SdlLibrary &sdl = *library;
  SDL_version version;
  sdl.SDL_GetVersion(&version);
  return "SDL " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

bool PlaySong(const PlayRequest &request, Messages &messages) {
  SharedMessages pending;  // the module's lines, which arrive on the audio thread
  Playing playing;
  playing.song = LoadModuleFile(request.path, request.detect, pending);
  pending.MoveTo(messages);
  if (!playing.song) return false;
  ApplySetup(playing.song, request.setup);
  playing.frameBytes = sizeof(int16_t) * size_t(playing.song.FrameSamples());

  std::string why;
  const auto library = LoadFunctions<SdlLibrary>("SDL2", why);
  if (!library) {
    messages.Error("Error: cannot play '" + request.path + "': " + why + "\n");
    return false;
  }
  const SdlLibrary &sdl = *library;
  SDL_AudioDeviceID device = 0;
  why = OpenDevice(sdl, playing, device);
  if (!why.empty()) {
    messages.Error("Error: cannot play '" + request.path + "': " + why + "\n");
    return false;
  }
  std::unique_ptr<LengthProbe> length;
  if (request.progress) length = std::make_unique<LengthProbe>(request);
  ProgressLine progress(request.progress);
  sdl.SDL_PauseAudioDevice(device, 0);
  bool interrupted = false;
  while (playing.stage.load() < 2) {
    if (request.interrupts.Requested()) {
      interrupted = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sdl.SDL_LockAudioDevice(device);
    const int order = playing.song.CurrentOrder(), row = playing.song.CurrentRow();
    const double seconds = playing.song.SecondsRendered();
    sdl.SDL_UnlockAudioDevice(device);
    if (!pending.Empty()) {
      progress.Clear();
      pending.MoveTo(messages);
    }
    // Past the end the position names no order; the last line drawn stays.
    if (order < playing.song.Orders())
      progress.Draw(order + 1, playing.song.Orders(), row, seconds, length ? length->Seconds() : -1);
  }
  sdl.SDL_CloseAudioDevice(device);  // the callback has stopped once this returns
  sdl.SDL_Quit();
  progress.Clear();
  pending.MoveTo(messages);
  const long seconds = long(playing.song.SecondsRendered());
  messages.Output((interrupted ? "Interrupted after " : "Played ") + std::to_string(seconds) +
                  " seconds of music\n");
  return true;
}

#endif
