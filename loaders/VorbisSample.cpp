/*
 * Turns an Ogg Vorbis stream held in memory into 16-bit mono points. DecodeVorbis loads the
 * library, lets it read a Span through three callbacks, then pulls blocks of floats and averages
 * each frame's channels until the limit or the stream's end. Handle, read position and decoder
 * state are local to the call. Without QAV_WITH_VORBISFILE, a stub that reports failure takes its
 * place.
 */
#include "loaders/VorbisSample.h"

#ifdef QAV_WITH_VORBISFILE

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// The header's own callback tables are static objects no caller here uses.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace {

// The stream's bytes, read by the decoder as if they were a file.
struct Span {
  const uint8_t *data;
  size_t size;
  size_t at;
};

size_t SpanRead(void *out, size_t size, size_t count, void *source) {
  Span &s = *static_cast<Span *>(source);
  if (size == 0) return 0;
  // Counts whole items, as fread does, and divides so that no product can overflow. At the end it
  // gives 0, which the decoder takes as end of file.
  const size_t items = std::min(count, (s.size - s.at) / size);
  std::memcpy(out, s.data + s.at, items * size);
  s.at += items * size;
  return items;
}

int SpanSeek(void *source, ogg_int64_t offset, int whence) {
  Span &s = *static_cast<Span *>(source);
  const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? ogg_int64_t(s.at) : ogg_int64_t(s.size);
  const ogg_int64_t to = base + offset;
  // The end itself is a valid target, since the decoder seeks there to learn the length. Refusing
  // anything beyond keeps `at` within `size`, which SpanRead's subtraction relies on.
  if (to < 0 || to > ogg_int64_t(s.size)) return -1;
  s.at = size_t(to);
  return 0;
}

long SpanTell(void *source) { return long(static_cast<Span *>(source)->at); }

// libvorbisfile's calls, found in the library opened for one decode. It is
// never unloaded (another decode, or another thread's, may follow).
struct VorbisFile {
  void *handle = nullptr;
  decltype(&ov_open_callbacks) open = nullptr;
  decltype(&ov_read_float) readFloat = nullptr;
  decltype(&ov_info) info = nullptr;
  decltype(&ov_clear) clear = nullptr;

  bool Load(std::string &why) {
    handle = dlopen("libvorbisfile.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      why = std::string(dlerror()) + " (on Debian: apt-get install libvorbisfile3)";
      return false;
    }
    open = reinterpret_cast<decltype(open)>(dlsym(handle, "ov_open_callbacks"));
    readFloat = reinterpret_cast<decltype(readFloat)>(dlsym(handle, "ov_read_float"));
    info = reinterpret_cast<decltype(info)>(dlsym(handle, "ov_info"));
    clear = reinterpret_cast<decltype(clear)>(dlsym(handle, "ov_clear"));
    if (open && readFloat && info && clear) return true;
    why = "libvorbisfile.so.3 lacks the calls it should have";
    return false;
  }
  ~VorbisFile() {
    // Gives back only this handle's reference; RTLD_NODELETE keeps the code mapped.
    if (handle) dlclose(handle);
  }
};

std::string OpenError(int code) {
  switch (code) {
    case OV_ENOTVORBIS: return "the Ogg stream holds no Vorbis audio";
    case OV_EVERSION: return "the Vorbis version is not one libvorbisfile reads";
    case OV_EBADHEADER: return "its Vorbis headers are damaged";
    case OV_EREAD: return "the stream ends before its headers do";
    default: return "libvorbisfile refused it (error " + std::to_string(code) + ")";
  }
}

int16_t Point(float average) {
  const float scaled = std::nearbyint(average * 32768.0f);
  // 1.0 scales to 32768, one more than int16_t holds, so it becomes 32767; -1.0 fits exactly. The
  // clamp must come before the cast, which is undefined for values out of range.
  return int16_t(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

bool DecodeVorbis(const uint8_t *bytes, size_t size, uint32_t maxPoints, std::vector<int16_t> &points,
                  std::string &why) {
  points.clear();
  VorbisFile lib;
  if (!lib.Load(why)) return false;
  Span span{bytes, size, 0};
  OggVorbis_File file;
  const ov_callbacks callbacks{SpanRead, SpanSeek, nullptr, SpanTell};
  const int opened = lib.open(&span, &file, nullptr, 0, callbacks);
  if (opened != 0) {
    // A failed open has already released what it set up in `file`, so clear is not called here.
    why = OpenError(opened);
    return false;
  }
  // A damaged page is a hole the decoder steps over; so many in a row that
  // nothing more comes is the stream's end.
  constexpr int kMaxHoles = 64;
  int holes = 0;
  while (points.size() < maxPoints) {
    float **channels = nullptr;
    int link = 0;
    const int want = int(std::min<size_t>(4096, maxPoints - points.size()));
    const long got = lib.readFloat(&file, &channels, want, &link);
    // Holes 1 to 63 in a row are retried; the 64th falls through to the next test, where OV_HOLE,
    // being negative, ends the loop.
    if (got == OV_HOLE && ++holes < kMaxHoles) continue;
    if (got <= 0) break;
    holes = 0;
    // Asked for each block, because chained streams may change their channel count from one link
    // to the next.
    const vorbis_info *info = lib.info(&file, link);
    const int count = info && info->channels > 0 ? info->channels : 1;
    for (long i = 0; i < got; i++) {
      float sum = 0;
      for (int c = 0; c < count; c++) sum += channels[c][i];
      points.push_back(Point(sum / float(count)));
    }
  }
  lib.clear(&file);
  // A stream that breaks off after some audio still succeeds with the points decoded so far.
  if (points.empty()) {
    why = "the stream holds no audio";
    return false;
  }
  return true;
}

#else

bool DecodeVorbis(const uint8_t *, size_t, uint32_t, std::vector<int16_t> &points, std::string &why) {
  points.clear();
  why = "this build has no Ogg Vorbis decoder (built without libvorbisfile, Debian: libvorbis-dev)";
  return false;
}

#endif
