// How loud the tracker rules play a song beside libopenmpt: both render it
// in mono at 44,100 Hz with nearest interpolation (libopenmpt without
// volume ramping), and the RMS level of each whole render (its silent end
// left out) is printed in
// dB below full scale, with ours less libopenmpt's.
//
//   build/bench/tracker_loudness FILE...     # S3M, 669, MTM or PLM files
//   build/bench/tracker_loudness --probe     # built songs: one full-scale square
//
// The probe songs hold one voice of a full-scale square at full volume, so
// their level is the level the peer gives a voice: S3Ms of every kind of
// master volume byte (mono, stereo, saved on a Sound Blaster or a Gravis),
// and PLMs of several amplifications.
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tests/builders/PLMBuilder.h"
#include "tests/builders/S3MBuilder.h"
#include "tracker/TrackerRules.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr size_t kMaxFrames = size_t(kRate) * 1200;  // 20 minutes

struct Level {
  double rms = 0;     // dBFS, -inf for silence
  double seconds = 0;
  size_t clipped = 0; // words at full scale
  bool ok = false;
};

// Over the render without its silent end (libopenmpt renders a tenth of a
// second past the song's).
Level Measure(std::vector<int16_t> pcm) {
  while (!pcm.empty() && pcm.back() == 0) pcm.pop_back();
  Level l;
  double sum = 0;
  for (int16_t w : pcm) {
    sum += double(w) * w;
    if (w >= 32767 || w <= -32768) l.clipped++;
  }
  l.rms = pcm.empty() || sum == 0 ? -INFINITY : 10 * std::log10(sum / double(pcm.size()) / (32768.0 * 32768.0));
  l.seconds = double(pcm.size()) / kRate;
  l.ok = true;
  return l;
}

std::unique_ptr<Rules> OurRules(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong source;
  const auto starts = [&](const char *magic, size_t at, size_t n) {
    return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
  };
  if (starts("SCRM", 44, 4))
    ReadS3MSource(reader, source);
  else if (starts("MTM", 0, 3))
    ReadMTMSource(reader, source);
  else if (starts("PLM\x1A", 0, 4))
    ReadPLMSource(reader, source);
  else if (starts("if", 0, 2) || starts("JN", 0, 2))
    Read669Source(reader, source);
  else
    return nullptr;
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(std::move(source), quiet);
}

Level Ours(const std::vector<uint8_t> &bytes) {
  std::unique_ptr<Rules> rules = OurRules(bytes);
  if (!rules) return {};
  rules->Start(StreamSettings{}, LiveSettings{});
  std::vector<int16_t> pcm;
  for (uint32_t n; pcm.size() < kMaxFrames && (n = rules->Step(true)) != 0;)
    pcm.insert(pcm.end(), rules->TickFrames(), rules->TickFrames() + n);
  return Measure(pcm);
}

Level Peer(const std::vector<uint8_t> &bytes) {
  openmpt_module *mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) return {};
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  std::vector<int16_t> pcm, buffer(8192);
  for (size_t n; pcm.size() < kMaxFrames && (n = openmpt_module_read_mono(mod, int32_t(kRate), buffer.size(), buffer.data())) > 0;)
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + long(n));
  openmpt_module_destroy(mod);
  return Measure(pcm);
}

std::vector<uint8_t> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Line(const std::string &name, const std::vector<uint8_t> &bytes) {
  const Level a = Ours(bytes), b = Peer(bytes);
  if (!a.ok || !b.ok) {
    std::printf("%-36s %s\n", name.c_str(), !a.ok ? "not played by the tracker rules" : "libopenmpt cannot load it");
    return;
  }
  std::printf("%-36s %8.3f %8.3f %+7.3f  %8.2f %8.2f  %zu/%zu\n", name.c_str(), a.rms, b.rms, a.rms - b.rms, a.seconds,
              b.seconds, a.clipped, b.clipped);
}

void Header() {
  std::printf("%-36s %8s %8s %7s  %8s %8s  %s\n", "song", "ours dB", "mpt dB", "diff", "ours s", "mpt s",
              "clipped ours/mpt");
}

// ---- the probe songs ----

// `channels` channels each playing the square at full volume for 16 rows.
std::vector<uint8_t> SquareS3M(uint8_t masterVolume, bool gravis, int channels, uint16_t version = 0x1320,
                               uint8_t volume = 64) {
  S3MBuilder song;
  song.masterVolume = masterVolume;
  song.trackerVersion = version;
  song.channels = S3MBuilder::MakeChannels(unsigned(channels));
  S3MBuilder::Instrument square;
  square.data.assign(64, 0);
  for (size_t i = 0; i < 64; i++) square.data[i] = i < 32 ? 0xFF : 0x00;  // unsigned: +127 / -128
  square.flags = 1;
  square.loopBegin = 0;
  square.loopEnd = 64;
  // A file saved with the Gravis driver holds each sample's place in the
  // card's memory; with the Sound Blaster's, 1 for every sample in use.
  S3MBuilder::Instrument second = square;
  song.instruments = {square, second};
  S3MBuilder::Pattern p;
  p.rows.resize(16);
  for (int c = 0; c < channels; c++) p.rows[0].push_back(S3MBuilder::Event(uint8_t(c)).Note(0x40, 1).Volume(volume));
  p.rows[15].push_back(S3MBuilder::Event(0).Command(uint8_t('C' - 64), 0));
  song.patterns = {p};
  song.orders = {0, 255};
  S3MBuilder::Image image = song.Build();
  // The GUS address word of each record (offset 40).
  for (size_t i = 0; i < image.recordAt.size(); i++) {
    const uint16_t address = gravis ? uint16_t(1 + 0x100 * i) : 1;
    image.bytes[image.recordAt[i] + 40] = uint8_t(address);
    image.bytes[image.recordAt[i] + 41] = uint8_t(address >> 8);
  }
  return image.bytes;
}

std::vector<uint8_t> SquarePLM(uint8_t amplify, int channels, uint8_t volume = 0xFF) {
  PLMBuilder b;
  b.channels = uint8_t(channels);
  b.maxVolume = 64;
  b.amplify = amplify;
  PLMBuilder::Sample square;
  square.name = "square";
  square.data.assign(64, 0);
  for (size_t i = 0; i < 64; i++) square.data[i] = i < 32 ? 0xFF : 0x00;
  square.loopStart = 0;
  square.loopEnd = 64;
  b.samples = {square};
  PLMBuilder::Pattern p(16, uint8_t(channels));
  for (int c = 0; c < channels; c++) p.Set(0, unsigned(c), {0x40, 1, volume, 0, 0});
  b.patterns = {p};
  b.orders = {{0, 0, 0}};
  return b.Build().bytes;
}

void Probe() {
  Header();
  char name[80];
  for (uint8_t mv : {0x00, 0x02, 0x10, 0x12, 0x20, 0x30, 0x40, 0x7F, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xFF})
    for (bool gravis : {false, true}) {
      std::snprintf(name, sizeof name, "s3m mv %02X %s", mv, gravis ? "GUS" : "SB");
      Line(name, SquareS3M(mv, gravis, 1));
    }
  // The same voices at volume 4, so that many of them do not clip.
  for (uint8_t mv : {0x30, 0xB0})
    for (int channels : {1, 2, 4, 6, 8, 12, 16, 32}) {
      std::snprintf(name, sizeof name, "s3m mv %02X %dch at volume 4", mv, channels);
      Line(name, SquareS3M(mv, false, channels, 0x1320, 4));
    }
  for (uint16_t version : {0x1300, 0x1301, 0x2000, 0x3216, 0x4100, 0x5130}) {
    std::snprintf(name, sizeof name, "s3m mv 30 SB cwtv %04X", version);
    Line(name, SquareS3M(0x30, false, 1, version));
  }
  for (uint8_t amplify : {0x00, 0x10, 0x20, 0x30, 0x40, 0x60, 0x80, 0xC0, 0xFF}) {
    std::snprintf(name, sizeof name, "plm amplify %02X", amplify);
    Line(name, SquarePLM(amplify, 1));
  }
  for (int channels : {1, 2, 4, 8, 16, 32}) {
    std::snprintf(name, sizeof name, "plm amplify 40 %dch at volume 4", channels);
    Line(name, SquarePLM(0x40, channels, 4));
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::string(argv[1]) == "--probe") {
    Probe();
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE... | --probe\n", argv[0]);
    return 2;
  }
  Header();
  for (int i = 1; i < argc; i++) {
    std::string name = argv[i];
    Line(name.substr(name.find_last_of('/') + 1), ReadAll(argv[i]));
  }
  return 0;
}
