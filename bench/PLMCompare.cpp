// PLMs under the DisorderTracker 2 rules beside libopenmpt, the one peer
// that reads them: per song, the duration (the frames of every tick at
// 44,100 Hz) beside openmpt_module_get_duration_seconds and beside the
// length the peer renders (less its tail), and the rows in
// the order each plays them, as (block of 64 rows, row), up to the first
// place they part. The songs are the tests' fixtures
// (tests/builders/PLMTrackerSongs.h and the example song), then any files
// named. Run by hand:
//
//   build/bench/plm_compare [--dump] [FILE.PLM ...]   # --dump: each row's first frame, both sides
//
// Then, for the effect songs of the same header, the pitch (a square's
// zero crossings) and the level of each tick of the effect's row, both
// sides rendered in mono with nearest interpolation.
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tests/builders/ExampleSongs.h"
#include "tests/builders/PLMTrackerSongs.h"
#include "tracker/disordertracker/DisorderTrackerRules.h"
#include "tracker/TrackerRules.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr size_t kMaxTicks = 2000000;
// What the peer renders past a song's end, on every song here (0.1 s).
constexpr double kPeerTail = 0.1;

using Row = std::pair<int, int>;  // block, row

struct Timeline {
  double seconds = 0;
  std::vector<Row> rows;
  std::vector<uint64_t> starts;  // the frame each row starts at
  double rendered = 0;           // the peer's: the seconds it renders, less its tail
};

Timeline Ours(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong source;
  ReadPLMSource(reader, source);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  std::unique_ptr<Rules> rules = MakeTrackerRules(std::move(source), quiet);
  auto &dt = dynamic_cast<DisorderTrackerRules &>(*rules);
  StreamSettings stream;
  stream.rate = kRate;
  rules->Start(stream, LiveSettings{});
  Timeline t;
  uint64_t frames = 0;
  for (size_t n = 0; n < kMaxTicks; n++) {
    const uint32_t f = rules->StepTimeOnly();
    if (f == 0) break;
    if (rules->Position().tick == 0) {
      t.rows.emplace_back(dt.GridRow() / 64, dt.GridRow() % 64);
      t.starts.push_back(frames);
    }
    frames += f;
  }
  t.seconds = double(frames) / kRate;
  return t;
}

openmpt_module *PeerModule(const std::vector<uint8_t> &bytes) {
  return openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
}

Timeline Theirs(const std::vector<uint8_t> &bytes) {
  Timeline t;
  openmpt_module *m = PeerModule(bytes);
  if (!m) {
    t.seconds = t.rendered = -1;
    return t;
  }
  t.seconds = openmpt_module_get_duration_seconds(m);
  std::vector<int16_t> block(4096);
  size_t frames = 0;
  for (size_t n; (n = openmpt_module_read_mono(m, kRate, block.size(), block.data())) > 0;) frames += n;
  openmpt_module_destroy(m);
  t.rendered = double(frames) / kRate - kPeerTail;

  // The rows, frame by frame, up to the render's end less its tail (past
  // it the peer reports where it goes on).
  m = PeerModule(bytes);
  const size_t played = size_t(std::lround(t.rendered * kRate));
  Row last{-1, -1};
  int16_t frame[1];
  for (size_t n = 0; n < played && openmpt_module_read_mono(m, kRate, 1, frame) == 1; n++) {
    const Row now{openmpt_module_get_current_order(m), openmpt_module_get_current_row(m)};
    if (now != last) {
      t.rows.push_back(now);
      t.starts.push_back(n);
    }
    last = now;
  }
  openmpt_module_destroy(m);
  return t;
}

// Sign changes of the words, going on from `sign`: a square's pitch.
int Crossings(const int16_t *words, size_t count, int &sign) {
  int crossings = 0;
  for (size_t i = 0; i < count; i++) {
    const int s = words[i] > 0 ? 1 : words[i] < 0 ? -1 : 0;
    if (s && sign && s != sign) crossings++;
    if (s) sign = s;
  }
  return crossings;
}

// The largest word of a tick's last third: its level, past the peer's
// volume ramp.
int Peak(const int16_t *words, size_t count) {
  int peak = 0;
  for (size_t i = count - count / 3; i < count; i++) peak = std::max(peak, std::abs(int(words[i])));
  return peak;
}

struct TickMeasure {
  std::vector<int> crossings, levels;  // per tick; levels in 64ths of row 0's last tick (volume 32 there)
};

// The first 12 ticks (two rows at speed 6) of an effect song, mono, nearest.
void MeasureEffects(const std::vector<uint8_t> &bytes, TickMeasure &ours, TickMeasure &theirs) {
  ByteReader reader(bytes);
  SourceSong source;
  ReadPLMSource(reader, source);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  std::unique_ptr<Rules> rules = MakeTrackerRules(std::move(source), quiet);
  StreamSettings stream;
  stream.rate = kRate;
  rules->Start(stream, LiveSettings{});
  openmpt_module *m = PeerModule(bytes);
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  std::vector<int16_t> block;
  int ourSign = 0, theirSign = 0;
  std::vector<int> ourPeaks, theirPeaks;
  for (int t = 0; t < 12; t++) {
    const uint32_t frames = rules->Step(true);
    ours.crossings.push_back(Crossings(rules->TickFrames(), frames, ourSign));
    ourPeaks.push_back(Peak(rules->TickFrames(), frames));
    block.assign(frames, 0);  // the peer's ticks are as long to a frame or so
    openmpt_module_read_mono(m, kRate, frames, block.data());
    theirs.crossings.push_back(Crossings(block.data(), frames, theirSign));
    theirPeaks.push_back(Peak(block.data(), frames));
  }
  openmpt_module_destroy(m);
  for (size_t t = 0; t < 12; t++) {
    ours.levels.push_back(ourPeaks[5] ? int(std::lround(32.0 * ourPeaks[t] / ourPeaks[5])) : 0);
    theirs.levels.push_back(theirPeaks[5] ? int(std::lround(32.0 * theirPeaks[t] / theirPeaks[5])) : 0);
  }
}

std::string Ticks(const std::vector<int> &values) {
  std::string text;
  for (size_t t = 6; t < values.size(); t++) text += (t > 6 ? " " : "") + std::to_string(values[t]);
  return text;
}

// Where the two lie at most `slack` apart on every tick.
bool Near(const std::vector<int> &a, const std::vector<int> &b, int slack) {
  for (size_t t = 0; t < a.size(); t++)
    if (std::abs(a[t] - b[t]) > slack) return false;
  return true;
}

std::vector<uint8_t> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> songs = plmsongs::TimelineSongs();
  songs.emplace_back("example", examplesongs::PLMSong());
  for (auto &edge : plmsongs::EdgeSongs()) songs.push_back(std::move(edge));
  const bool dump = argc > 1 && std::string(argv[1]) == "--dump";
  for (int i = dump ? 2 : 1; i < argc; i++) songs.emplace_back(argv[i], ReadAll(argv[i]));
  int sameLength = 0, sameRows = 0, sameRender = 0;
  std::printf("%-28s %9s %9s %8s %9s %8s  %s\n", "song", "ours s", "duration", "ms", "render", "ms", "rows");
  for (const auto &song : songs) {
    const Timeline ours = Ours(song.second), theirs = Theirs(song.second);
    // A tick at the song's final tempo, for the difference in ticks.
    const double ms = (ours.seconds - theirs.seconds) * 1000;
    const double renderMs = (ours.seconds - theirs.rendered) * 1000;
    size_t k = 0;
    while (k < ours.rows.size() && k < theirs.rows.size() && ours.rows[k] == theirs.rows[k]) k++;
    const bool rowsSame = k == ours.rows.size() && k == theirs.rows.size();
    // The peer truncates each tick to whole frames: by the end of its
    // duration it may have gone on into the song's start again.
    const bool rowsSameThenWrap = k == ours.rows.size() && k + 1 == theirs.rows.size() && theirs.rows[k] == Row{0, 0};
    // Where both have the row: how far apart its first frames lie (the
    // peer truncates each tick to whole frames, these rules carry the
    // fraction).
    long long apart = 0;
    for (size_t r = 0; r < k; r++)
      apart = std::max(apart, std::llabs((long long)ours.starts[r] - (long long)theirs.starts[r]));
    const std::string within = ", starts within " + std::to_string(apart) + " frames";
    std::string rows = rowsSame ? "same (" + std::to_string(k) + " rows)" + within
                       : rowsSameThenWrap ? "same (" + std::to_string(k) + " rows)" + within + ", then the peer's (0,0)"
                                          : "part at row start " + std::to_string(k);
    if (!rowsSame && !rowsSameThenWrap) {
      auto at = [&](const std::vector<Row> &r) {
        return k < r.size() ? "(" + std::to_string(r[k].first) + "," + std::to_string(r[k].second) + ")" : "end";
      };
      rows += ": ours " + at(ours.rows) + ", openmpt " + at(theirs.rows);
    }
    std::printf("%-28s %9.4f %9.4f %+8.1f %9.4f %+8.1f  %s\n", song.first.c_str(), ours.seconds, theirs.seconds, ms,
                theirs.rendered, renderMs, rows.c_str());
    if (dump)
      for (size_t r = 0; r < ours.starts.size() && r < theirs.starts.size(); r++)
        std::printf("  row start %zu: ours frame %llu, openmpt frame %llu\n", r, (unsigned long long)ours.starts[r],
                    (unsigned long long)theirs.starts[r]);
    sameLength += std::fabs(ms) < 25;
    sameRows += rowsSame || rowsSameThenWrap;
    sameRender += std::fabs(renderMs) < 25;
  }
  std::printf("within 25 ms of the peer's duration: %d of %zu, of its render: %d of %zu; rows the same: %d of %zu\n",
              sameLength, songs.size(), sameRender, songs.size(), sameRows, songs.size());

  // The effects, tick by tick over row 1, by the pitch (zero crossings of
  // the square in each tick) and the level (in 64ths of volume 32's).
  std::printf("\n%-22s %-26s %-26s %-18s %-18s\n", "effect (row 1)", "crossings ours", "crossings openmpt",
              "level ours", "level openmpt");
  int samePitch = 0, sameLevel = 0;
  const auto effects = plmsongs::EffectSongs();
  for (const auto &song : effects) {
    TickMeasure ours, theirs;
    MeasureEffects(song.second, ours, theirs);
    // A silent tick has no pitch (the peer's volume ramp leaves a trace of
    // the voice in the tick a cut or a slide to 0 falls in).
    TickMeasure heard = ours, heardThere = theirs;
    for (size_t t = 0; t < heard.crossings.size(); t++)
      if (ours.levels[t] == 0 || theirs.levels[t] == 0) heard.crossings[t] = heardThere.crossings[t] = 0;
    const bool pitch = Near(heard.crossings, heardThere.crossings, 1), level = Near(ours.levels, theirs.levels, 1);
    samePitch += pitch;
    sameLevel += level;
    std::printf("%-22s %-26s %-26s %-18s %-18s%s%s\n", song.first.c_str(), Ticks(ours.crossings).c_str(),
                Ticks(theirs.crossings).c_str(), Ticks(ours.levels).c_str(), Ticks(theirs.levels).c_str(),
                pitch ? "" : "  pitch parts", level ? "" : "  level parts");
  }
  std::printf("pitch within a crossing a sounding tick: %d of %zu; level within a 64th: %d of %zu\n", samePitch,
              effects.size(),
              sameLevel, effects.size());
  return 0;
}
