#include "driver/Listen.h"

const char kKeyHelp[] =
    "Keys:\n"
    "  space       pause / go on\n"
    "  left/right  seek 10 seconds back / forward\n"
    "  down/up     seek 1 minute back / forward\n"
    "  n / p       next / previous song\n"
    "  q           quit\n"
    "  h           this list\n";

#ifdef QAV_WITH_SDL2

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "driver/Info.h"
#include "driver/Load.h"
#include "driver/ProgressLine.h"
#include "driver/SdlLibrary.h"
#endif

#ifndef QAV_WITH_SDL2

const char kNoSdl[] =
    "SDL2, which this build was made without (on Debian: apt-get install libsdl2-dev, then build again)";

std::string PlaybackUnavailable() { return std::string("--play needs ") + kNoSdl; }
std::string PlaybackVersion() { return std::string("none: ") + kNoSdl; }

bool PlaySongs(const PlayRequest &, Messages &messages) {
  messages.Error("Error: " + PlaybackUnavailable() + "\n");
  return false;
}

#else

namespace {

// What the audio callback and the main thread share. The module is read by
// the callback only; the main thread looks at it, and swaps it between
// songs, with the device locked.
struct Playing {
  qav::Module song;  // empty between songs: the device plays silence
  size_t frameBytes = 2;
  // With --repeat, --max-seconds bounds all the passes together: the
  // frames the song may still give, or 0 for no bound of the program's own.
  uint64_t framesLeft = 0;
  bool bounded = false;
  // 0 while playing; 1 once the last samples went to the device; 2 once
  // the device asked for more after them, so that they have been played.
  std::atomic<int> stage{0};
};

void SDLCALL FillAudio(void *user, Uint8 *stream, int bytes) {
  Playing &p = *static_cast<Playing *>(user);
  const size_t frames = size_t(bytes) / p.frameBytes;
  const bool reading = p.song && p.stage.load() == 0;
  const size_t wanted = p.bounded && p.framesLeft < frames ? size_t(p.framesLeft) : frames;
  const size_t got = reading ? p.song.Read(reinterpret_cast<int16_t *>(stream), wanted) : 0;
  if (p.bounded) p.framesLeft -= got;
  if (got == frames) return;
  std::memset(stream + got * p.frameBytes, 0, (frames - got) * p.frameBytes);  // silence after the end
  if (p.song) p.stage.store(p.stage.load() == 0 ? 1 : 2);
}

enum class Key { kNone, kPause, kBack10, kForward10, kBack60, kForward60, kNext, kPrevious, kQuit, kHelp };

// The keys typed on the terminal standard input is, read without waiting
// and without echo; the terminal is put back as it was on destruction.
// Ctrl-C still sends SIGINT.
//
// Started in the background ("redevurur --play SONG.MOD &"), the program
// leaves the terminal alone: a background process that changes or reads
// its terminal is stopped by SIGTTOU or SIGTTIN. Sent to the background
// later, it stops reading keys until it is in the foreground again.
class KeyReader {
 public:
  explicit KeyReader(bool enabled) {
    if (!enabled || !InForeground() || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~KeyReader() {
    if (!active_) return;
    // With SIGTTOU blocked the settings are put back even from the
    // background, instead of the process being stopped.
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  KeyReader(const KeyReader &) = delete;
  KeyReader &operator=(const KeyReader &) = delete;

  // The next key typed, kNone when there is none yet.
  Key Next() {
    if (!active_ || !InForeground()) return Key::kNone;
    char bytes[64];
    const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
    if (got > 0) pending_.append(bytes, size_t(got));
    while (!pending_.empty()) {
      const char c = pending_[0];
      if (c == '\033') {
        // An arrow: ESC [ A..D, or ESC O A..D in the terminal's cursor mode.
        if (pending_.size() < 3) {
          if (pending_.size() == 2 && pending_[1] != '[' && pending_[1] != 'O') pending_.erase(0, 1);
          return Key::kNone;  // the rest of the sequence comes with the next read
        }
        const char final = pending_[2];
        const bool sequence = pending_[1] == '[' || pending_[1] == 'O';
        pending_.erase(0, sequence ? 3 : 1);
        if (!sequence) continue;
        switch (final) {
          case 'A': return Key::kForward60;
          case 'B': return Key::kBack60;
          case 'C': return Key::kForward10;
          case 'D': return Key::kBack10;
          default: continue;
        }
      }
      pending_.erase(0, 1);
      switch (c) {
        case ' ': return Key::kPause;
        case 'n': return Key::kNext;
        case 'p': return Key::kPrevious;
        case 'q': return Key::kQuit;
        case 'h': return Key::kHelp;
        default: break;  // any other key does nothing
      }
    }
    return Key::kNone;
  }

 private:
  static bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

  termios saved_{};
  bool active_ = false;
  std::string pending_;
};

std::string OpenDevice(const SdlLibrary &sdl, int rate, int channels, Playing &playing, SDL_AudioDeviceID &device) {
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::string why = sdl.SDL_GetError();
    sdl.SDL_Quit();
    return why;
  }
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_S16SYS;
  want.channels = Uint8(channels);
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

// The device, opened when the first song is ready and closed at the end.
class Device {
 public:
  Device(const SdlLibrary &sdl, Playing &playing) : sdl_(sdl), playing_(playing) {}
  ~Device() {
    if (!device_) return;
    sdl_.SDL_CloseAudioDevice(device_);  // the callback has stopped once this returns
    sdl_.SDL_Quit();
  }
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

  bool Open(const qav::Module &song, std::string &why) {
    if (device_) return true;
    playing_.frameBytes = sizeof(int16_t) * size_t(song.FrameSamples());
    why = OpenDevice(sdl_, song.Get(QAV_SETTING_SAMPLE_RATE), song.FrameSamples(), playing_, device_);
    return why.empty();
  }
  void Pause(bool paused) const { sdl_.SDL_PauseAudioDevice(device_, paused ? 1 : 0); }
  void Lock() const { sdl_.SDL_LockAudioDevice(device_); }
  void Unlock() const { sdl_.SDL_UnlockAudioDevice(device_); }

 private:
  const SdlLibrary &sdl_;
  Playing &playing_;
  SDL_AudioDeviceID device_ = 0;
};

// How one song's playing ended.
enum class Ending { kPlayed, kNext, kPrevious, kQuit, kInterrupted };

struct Session {
  const PlayRequest &request;
  Messages &messages;
  SharedMessages &pending;  // the module's lines, which arrive on the audio thread
  Playing &playing;
  Device &device;
  KeyReader &keys;
  ProgressLine &progress;
};

// The lines are flushed as they come: standard output may be a log file
// that a listener follows while the songs play.
void MovePending(Session &s) {
  if (s.pending.Empty()) return;
  s.progress.Clear();
  s.pending.MoveTo(s.messages);
  std::fflush(nullptr);
}

// Seeks by `delta` seconds from where the song is; past its end the song
// ends, as if it had played there.
void SeekBy(Session &s, double delta) {
  s.device.Lock();
  const double at = s.playing.song.Position().seconds + delta;
  s.playing.song.Seek(at < 0 ? 0 : at);
  if (!s.playing.song.Ended()) s.playing.stage.store(0);
  s.device.Unlock();
}

// Plays the song now in `s.playing` until it ends, a key moves on or stops,
// or Ctrl-C.
Ending PlayCurrent(Session &s, ProgressState &state) {
  bool paused = false;
  s.device.Pause(false);
  while (s.playing.stage.load() < 2) {
    if (s.request.interrupts.Requested()) return Ending::kInterrupted;
    switch (s.keys.Next()) {
      case Key::kPause:
        paused = !paused;
        s.device.Pause(paused);
        break;
      case Key::kBack10: SeekBy(s, -10); break;
      case Key::kForward10: SeekBy(s, 10); break;
      case Key::kBack60: SeekBy(s, -60); break;
      case Key::kForward60: SeekBy(s, 60); break;
      case Key::kNext: return Ending::kNext;
      case Key::kPrevious: return Ending::kPrevious;
      case Key::kQuit: return Ending::kQuit;
      case Key::kHelp:
        s.progress.Clear();
        s.messages.Output(kKeyHelp);
        std::fflush(nullptr);
        break;
      case Key::kNone: std::this_thread::sleep_for(std::chrono::milliseconds(20)); break;
    }
    s.device.Lock();
    state.position = s.playing.song.Position();
    // Until the device has taken frames no tick has played: the position
    // would show the song's start before its first row has set its speed.
    const bool playing = s.playing.song.SecondsRendered() > 0;
    s.device.Unlock();
    state.paused = paused;
    MovePending(s);
    if (playing && state.position.order >= 0 && state.position.order < state.orders) s.progress.Draw(state);
  }
  return Ending::kPlayed;
}

const char *EndingWords(Ending ending) {
  switch (ending) {
    case Ending::kPlayed: return "Played ";
    case Ending::kNext:
    case Ending::kPrevious: return "Skipped after ";
    case Ending::kQuit: return "Stopped after ";
    case Ending::kInterrupted: break;
  }
  return "Interrupted after ";
}

// "Played 1:53.040" in the listener's console, as its other lines give
// lengths; "Played 113 seconds of music" in the classic one, in whole
// seconds, as the classic console counts them.
std::string EndingLine(Ending ending, double seconds, bool listener) {
  if (listener) return EndingWords(ending) + ClockText(seconds) + "\n";
  return EndingWords(ending) + std::to_string(long(seconds)) + " seconds of music\n";
}

// The entry `p` goes back to from `index`: the last one before it that
// loaded; `index` itself (played again) when there is none.
int PreviousLoaded(const std::vector<bool> &failed, int index) {
  for (int i = index - 1; i >= 0; i--)
    if (!failed[size_t(i)]) return i;
  return index;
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

bool PlaySongs(const PlayRequest &request, Messages &messages) {
  std::string why;
  const auto library = LoadFunctions<SdlLibrary>("SDL2", why);
  if (!library) {
    messages.Error("Error: cannot play: " + why + "\n");
    return false;
  }
  SharedMessages pending;  // declared before the modules, which log to it
  Playing playing;
  Device device(*library, playing);
  KeyReader keys(request.keys);
  ProgressLine progress(request.style.progress);
  Session s{request, messages, pending, playing, device, keys, progress};

  bool allPlayed = true;
  const int songs = int(request.paths.size());
  std::vector<bool> failed(size_t(songs), false);  // said why once; passed over from then on
  for (int index = 0; index >= 0 && index < songs;) {
    const std::string &path = request.paths[size_t(index)];
    if (failed[size_t(index)]) {
      index++;
      continue;
    }
    qav::Module song = LoadForConsole(path, request.detect, request.setup, request.style, pending);
    const bool ready = song && PrepareSong(song, path, request.setup, pending);
    MovePending(s);
    if (!ready) {
      allPlayed = false;
      failed[size_t(index)] = true;
      index++;
      continue;
    }
    if (!device.Open(song, why)) {
      messages.Error("Error: cannot play '" + path + "': " + why + "\n");
      return false;
    }
    ProgressState state;
    state.orders = song.Orders();
    state.length = song.Duration();
    state.song = index + 1;
    state.songs = songs;
    if (request.style.listener) {
      messages.Output(SongBlock(path, song, state.length));
      std::fflush(nullptr);
    }
    const std::string rules = song.Rules();
    device.Lock();
    playing.bounded = LimitsWholeOutput(request.setup);
    playing.framesLeft =
        playing.bounded ? uint64_t(std::floor(request.setup.maxSeconds * song.Get(QAV_SETTING_SAMPLE_RATE))) : 0;
    playing.song = std::move(song);
    playing.stage.store(0);
    device.Unlock();

    const Ending ending = PlayCurrent(s, state);
    device.Pause(true);
    device.Lock();
    const double seconds = playing.song.SecondsRendered();
    qav::Module done = std::move(playing.song);  // freed outside the lock
    playing.song = qav::Module();
    device.Unlock();
    progress.Clear();
    pending.MoveTo(messages);
    messages.Output(EndingLine(ending, seconds, request.style.listener));
    if (request.setup.tracker) messages.Output("Rules: " + rules + "\n");
    std::fflush(nullptr);
    if (ending == Ending::kQuit || ending == Ending::kInterrupted) break;
    // 'p' on the first song that loaded plays it again from its start.
    index = ending == Ending::kPrevious ? PreviousLoaded(failed, index) : index + 1;
  }
  return allPlayed;
}

#endif
