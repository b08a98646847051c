// PLMs under the DisorderTracker 2 rules beside libopenmpt, the one peer
// that reads them: per song, the duration (the frames of every tick at
// 44,100 Hz) beside openmpt_module_get_duration_seconds, and the rows in
// the order each plays them, as (block of 64 rows, row), up to the first
// place they part. The songs are the tests' fixtures
// (tests/builders/PLMTrackerSongs.h and the example song), then any files
// named. Run by hand:
//
//   build/bench/plm_compare [--dump] [FILE.PLM ...]   # --dump: each row's first frame, both sides
#include <libopenmpt/libopenmpt.h>

#include <cmath>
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
#include "tracker/DisorderTracker.h"
#include "tracker/TrackerRules.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr size_t kMaxTicks = 2000000;

using Row = std::pair<int, int>;  // block, row

struct Timeline {
  double seconds = 0;
  std::vector<Row> rows;
  std::vector<uint64_t> starts;  // the frame each row starts at
  double rendered = 0;           // the peer's: the seconds it renders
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

Timeline Theirs(const std::vector<uint8_t> &bytes) {
  Timeline t;
  openmpt_module *m = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
  if (!m) {
    t.seconds = -1;
    return t;
  }
  t.seconds = openmpt_module_get_duration_seconds(m);
  Row last{-1, -1};
  int16_t frame[1];
  // Rows only up to the duration: past it the peer reports where it goes
  // on, while it renders a tail (4410 frames on every song here).
  const size_t duration = size_t(std::lround(t.seconds * kRate));
  for (size_t n = 0;; n++) {
    if (openmpt_module_read_mono(m, kRate, 1, frame) == 0) {
      t.rendered = double(n) / kRate;
      break;
    }
    if (n >= duration) continue;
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

std::vector<uint8_t> ReadAll(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> songs = plmsongs::TimelineSongs();
  songs.emplace_back("example", examplesongs::PLMSong());
  const bool dump = argc > 1 && std::string(argv[1]) == "--dump";
  for (int i = dump ? 2 : 1; i < argc; i++) songs.emplace_back(argv[i], ReadAll(argv[i]));
  int sameLength = 0, sameRows = 0;
  std::printf("%-22s %10s %10s %7s %10s  %s\n", "song", "ours s", "openmpt s", "ms", "rendered", "rows");
  for (const auto &song : songs) {
    const Timeline ours = Ours(song.second), theirs = Theirs(song.second);
    // A tick at the song's final tempo, for the difference in ticks.
    const double ms = (ours.seconds - theirs.seconds) * 1000;
    size_t k = 0;
    while (k < ours.rows.size() && k < theirs.rows.size() && ours.rows[k] == theirs.rows[k]) k++;
    const bool rowsSame = k == ours.rows.size() && k == theirs.rows.size();
    std::string rows = rowsSame ? "same (" + std::to_string(k) + " rows)" : "part at row start " + std::to_string(k);
    if (!rowsSame) {
      auto at = [&](const std::vector<Row> &r) {
        return k < r.size() ? "(" + std::to_string(r[k].first) + "," + std::to_string(r[k].second) + ")" : "end";
      };
      rows += ": ours " + at(ours.rows) + ", openmpt " + at(theirs.rows);
    }
    std::printf("%-22s %10.4f %10.4f %+7.1f %10.4f  %s\n", song.first.c_str(), ours.seconds, theirs.seconds, ms,
                theirs.rendered, rows.c_str());
    if (dump)
      for (size_t r = 0; r < ours.starts.size() && r < theirs.starts.size(); r++)
        std::printf("  row start %zu: ours frame %llu, openmpt frame %llu\n", r, (unsigned long long)ours.starts[r],
                    (unsigned long long)theirs.starts[r]);
    sameLength += std::fabs(ms) < 25;
    sameRows += rowsSame;
  }
  std::printf("durations within 25 ms: %d of %zu; row orders the same: %d of %zu\n", sameLength, songs.size(),
              sameRows, songs.size());
  return 0;
}
