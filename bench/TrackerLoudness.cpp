// How the tracker rules sound beside libopenmpt at the same settings: per
// song the RMS level (its silent end left out) in dB below full scale, the
// share of words at full scale, the left-right balance in stereo (dB, left
// over right) and the correlation of the two sides, and the clicks a second (a jump from one frame to the next
// of more than 6000 in a render brought to -16 dBFS, counted once per
// 10 ms), with libopenmpt's volume ramping on (its default) and off.
//
//   build/bench/tracker_loudness [--stereo] [--linear] FILE...
//   build/bench/tracker_loudness --raw CHANNELS FILE...   # measures raw 16-bit PCM
//   build/bench/tracker_loudness --probe     # built songs: one full-scale square
//
// The probe songs hold one voice of a full-scale square at full volume, so
// their level is the level the peer gives a voice: S3Ms of every kind of
// master volume byte (mono, stereo, saved on a Sound Blaster or a Gravis),
// and PLMs of several amplifications.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "include/qav/qav.h"
#include "tests/builders/PLMBuilder.h"
#include "tests/builders/S3MBuilder.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr size_t kMaxFrames = size_t(kRate) * 1200;  // 20 minutes

constexpr int kClickStep = 6000;

struct Level {
  double rms = 0;      // dBFS, -inf for silence
  double seconds = 0;
  size_t clipped = 0;  // words at full scale
  size_t words = 0;
  double balance = 0;  // dB, left over right (stereo)
  double correlation = 1;  // of the two sides (stereo): 1 the mono mix, 0 unrelated
  double clicksPerSecond = 0;
  bool ok = false;
};

struct Render {
  bool stereo = false, linear = false;
  unsigned Channels() const { return stereo ? 2 : 1; }
};

// Over the render without its silent end (libopenmpt renders a tenth of a
// second past the song's).
Level Measure(std::vector<int16_t> pcm, unsigned channels) {
  while (!pcm.empty() && pcm.back() == 0) pcm.pop_back();
  pcm.resize(pcm.size() / channels * channels);
  Level l;
  double sum = 0, side[2] = {0, 0};
  for (size_t i = 0; i < pcm.size(); i++) {
    const double w = pcm[i];
    sum += w * w;
    side[i % channels] += w * w;
    if (pcm[i] >= 32767 || pcm[i] <= -32768) l.clipped++;
  }
  l.words = pcm.size();
  l.rms = pcm.empty() || sum == 0 ? -INFINITY : 10 * std::log10(sum / double(pcm.size()) / (32768.0 * 32768.0));
  const size_t frames = pcm.size() / channels;
  l.seconds = double(frames) / kRate;
  if (channels == 2 && side[1] > 0) l.balance = 10 * std::log10(side[0] / side[1]);
  if (channels == 2 && side[0] > 0 && side[1] > 0) {
    double both = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) both += double(pcm[i]) * pcm[i + 1];
    l.correlation = both / std::sqrt(side[0] * side[1]);
  }
  // A click: one frame to the next jumping by more than kClickStep, once
  // per 10 ms at most, on the render brought to -16 dBFS so that a louder
  // mix does not count more (measure with linear interpolation: nearest
  // jumps by itself on high notes).
  const double step = kClickStep * std::pow(10.0, (l.rms + 16) / 20);
  size_t clicks = 0;
  for (unsigned c = 0; c < channels; c++) {
    size_t quietUntil = 0;
    for (size_t f = 2; f < frames; f++) {
      const int d = pcm[f * channels + c] - pcm[(f - 1) * channels + c];
      if (f >= quietUntil && std::abs(d) > step) {
        clicks++;
        quietUntil = f + kRate / 100;
      }
    }
  }
  l.clicksPerSecond = l.seconds > 0 ? double(clicks) / channels / l.seconds : 0;
  l.ok = true;
  return l;
}

Level Ours(const std::vector<uint8_t> &bytes, const std::string &name, const Render &r) {
  const qav_option options[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER},
                                {QAV_SETTING_CHANNELS, int(r.Channels())},
                                {QAV_SETTING_INTERPOLATION, r.linear ? QAV_INTERPOLATION_LINEAR : QAV_INTERPOLATION_NEAREST}};
  int error = 0;
  qav_module *m = qav_module_create(bytes.data(), bytes.size(), name.c_str(), options, 3, nullptr, nullptr, &error);
  if (!m) return {};
  std::vector<int16_t> pcm, buffer(8192);
  for (size_t n; pcm.size() < kMaxFrames * r.Channels() && (n = qav_module_read(m, buffer.data(), buffer.size() / r.Channels())) > 0;)
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + long(n * r.Channels()));
  qav_module_destroy(m);
  return Measure(pcm, r.Channels());
}

Level Peer(const std::vector<uint8_t> &bytes, const Render &r, bool ramping) {
  openmpt_module *mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (!mod) return {};
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, r.linear ? 2 : 1);
  if (!ramping) openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  std::vector<int16_t> pcm, buffer(8192);
  for (size_t n; pcm.size() < kMaxFrames * r.Channels();) {
    n = r.stereo ? openmpt_module_read_interleaved_stereo(mod, int32_t(kRate), buffer.size() / 2, buffer.data())
                 : openmpt_module_read_mono(mod, int32_t(kRate), buffer.size(), buffer.data());
    if (n == 0) break;
    pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + long(n * r.Channels()));
  }
  openmpt_module_destroy(mod);
  return Measure(pcm, r.Channels());
}

std::vector<uint8_t> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Line(const std::string &name, const std::vector<uint8_t> &bytes, const Render &r = Render{}) {
  const Level a = Ours(bytes, name, r), b = Peer(bytes, r, true), c = Peer(bytes, r, false);
  if (!a.ok || !b.ok) {
    std::printf("%-36s %s\n", name.c_str(), !a.ok ? "not played by the tracker rules" : "libopenmpt cannot load it");
    return;
  }
  std::printf("%-36s %8.3f %8.3f %+7.3f  %8.2f %8.2f  %8.4f %8.4f  %+6.2f %+6.2f  %6.2f %6.2f %6.2f  %5.2f %5.2f\n",
              name.c_str(), a.rms,
              b.rms, a.rms - b.rms, a.seconds, b.seconds, 100.0 * double(a.clipped) / double(std::max<size_t>(a.words, 1)),
              100.0 * double(b.clipped) / double(std::max<size_t>(b.words, 1)), a.balance, b.balance,
              a.clicksPerSecond, b.clicksPerSecond, c.clicksPerSecond, a.correlation, b.correlation);
}

void Header() {
  std::printf("%-36s %8s %8s %7s  %8s %8s  %8s %8s  %6s %6s  %6s %6s %6s  %5s %5s\n", "song", "ours dB", "mpt dB",
              "diff", "ours s", "mpt s", "clip% us", "clip% mpt", "bal us", "bal mpt", "clk/s", "mpt", "mpt-nr", "corr",
              "mpt");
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
  int first = 1;
  if (argc >= 3 && std::string(argv[1]) == "--raw") {
    const unsigned channels = unsigned(std::atoi(argv[2]));
    std::printf("%-36s %8s %8s %6s %6s\n", "file", "dB", "clip%", "bal", "clk/s");
    for (int i = 3; i < argc; i++) {
      const std::vector<uint8_t> raw = ReadAll(argv[i]);
      std::vector<int16_t> pcm(raw.size() / 2);
      for (size_t k = 0; k < pcm.size(); k++) pcm[k] = int16_t(raw[2 * k] | raw[2 * k + 1] << 8);
      const Level l = Measure(pcm, channels == 2 ? 2 : 1);
      std::string name = argv[i];
      std::printf("%-36s %8.3f %8.4f %+6.2f %6.2f\n", name.substr(name.find_last_of('/') + 1).c_str(), l.rms,
                  100.0 * double(l.clipped) / double(std::max<size_t>(l.words, 1)), l.balance, l.clicksPerSecond);
    }
    return 0;
  }
  Render r;
  for (; first < argc && argv[first][0] == '-'; first++) {
    const std::string option = argv[first];
    if (option == "--stereo") r.stereo = true;
    else if (option == "--linear") r.linear = true;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--stereo] [--linear] FILE... | --raw CHANNELS FILE... | --probe\n", argv[0]);
    return 2;
  }
  Header();
  for (int i = first; i < argc; i++) {
    std::string name = argv[i];
    Line(name.substr(name.find_last_of('/') + 1), ReadAll(argv[i]), r);
  }
  return 0;
}
