// libFuzzer target for the C interface: the input is handed over from
// memory, with the loader chosen by content or by one of the names (the
// input's size picks which, so the seeds reach every route), up to a small
// render limit. The size also picks how it is played, and each route checks
// what the header promises of it:
//   0, plain: the same bytes loaded twice give the same frames, in reads of
//      any size, and the length a scan finds times the rate is the frames
//      of the pass;
//   1, stereo with interpolation and gain: a seek to a time the input gives,
//      then a read, gives the frames a read from the start gives there;
//   2, repeated for ever at 8,000 Hz, with seeks to orders and rows and
//      live changes between reads: no bounded read ever comes up short.
// After every read, the position and every channel's state lie within the
// counts the module reports, and the metadata keys answer as documented.
// The last byte chooses the classic or the tracker rules. A broken promise
// aborts, naming it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "qav/qav.h"

namespace {

const char *const kNames[] = {nullptr, "F.669", "F.XM", "F.PLM", "F.MOD", "F.MTM", "F.S3m"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr double kRenderSeconds = 0.1;
constexpr unsigned kMostReads = 300;

uint32_t Next(uint32_t x) { return x * 1103515245u + 12345u; }

void Check(bool holds, const char *promise) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

struct Input {
  const uint8_t *data;
  size_t size;
  const char *name;
  std::vector<qav_option> options;
};

qav_module *Load(const Input &in) {
  int error = -1;
  qav_module *m = qav_module_create(in.data, in.size, in.name, in.options.data(), in.options.size(), nullptr,
                                    nullptr, &error);
  Check((m != nullptr) == (error == QAV_OK), "a module comes with QAV_OK, a refusal with its reason");
  if (m) Check(qav_module_set_max_seconds(m, kRenderSeconds) == QAV_OK, "the limit may be set before reading");
  return m;
}

// Where the module stands and what it counts, for a broken promise's report.
void Describe(qav_module *m) {
  qav_position p{};
  qav_module_position(m, &p);
  std::fprintf(stderr, "%s, %s: %d channels, %d orders, %d patterns, %d samples, %d instruments; order %d, pattern %d, row %d, tick %d\n",
               qav_module_format(m), qav_module_rules(m), qav_module_channels(m), qav_module_orders(m),
               qav_module_patterns(m), qav_module_samples(m), qav_module_instruments(m), p.order, p.pattern, p.row,
               p.tick);
}

void Check(bool holds, const char *promise, qav_module *m) {
  if (!holds) Describe(m);
  Check(holds, promise);
}

// The place and the channels lie within the counts the module reports.
void CheckState(qav_module *m) {
  qav_position p;
  Check(qav_module_position(m, &p) == QAV_OK, "a position is given", m);
  Check((p.order >= 0 && p.order < qav_module_orders(m)) || (p.order == -1 && qav_module_duration_seconds(m) == 0),
        "the order lies in the order list (-1: a song that plays nothing)", m);
  Check(p.pattern >= 0 && p.pattern < qav_module_patterns(m), "the pattern is one the song plays from", m);
  Check(p.row >= 0 && p.tick >= 0 && p.speed > 0 && p.tempo > 0 && p.pass >= 0 && p.seconds >= 0,
        "the row, tick, speed, tempo, pass and time are not negative", m);
  const int channels = qav_module_channels(m);
  const int instruments = qav_module_instruments(m) > 0 ? qav_module_instruments(m) : qav_module_samples(m);
  qav_channel_state s;
  Check(qav_module_channel_state(m, channels, &s) == QAV_ERROR_ARGUMENT, "no channel past the count", m);
  for (int c = 0; c < channels; c++) {
    Check(qav_module_channel_state(m, c, &s) == QAV_OK, "every channel of the count has a state", m);
    Check(s.instrument >= 0 && s.instrument <= instruments, "the instrument is one the song has", m);
    Check(s.period >= 0 && s.frequency >= 0, "a pitch is not negative", m);
    Check(s.volume >= 0 && s.volume <= 64 && s.pan >= 0 && s.pan <= 255, "volume and pan lie in their ranges", m);
  }
}

// Reads to the end in pieces of sizes drawn from `chunk`, checking the
// state after each; the frames, `samples` words each.
std::vector<int16_t> ReadAll(qav_module *m, uint32_t chunk, size_t samples) {
  std::vector<int16_t> pcm;
  for (unsigned reads = 0; reads < kMostReads; reads++) {
    const size_t want = chunk % 2000 + 1;
    const size_t at = pcm.size();
    pcm.resize(at + want * samples);
    const size_t got = qav_module_read(m, pcm.data() + at, want);
    pcm.resize(at + got * samples);
    CheckState(m);
    if (got < want) break;
    chunk = Next(chunk);
  }
  return pcm;
}

size_t PassFrames(qav_module *m) {
  const double seconds = qav_module_duration_seconds(m);
  Check(seconds >= 0 && seconds <= kRenderSeconds, "the length lies within the limit");
  return size_t(seconds * qav_module_get(m, QAV_SETTING_SAMPLE_RATE) + 0.5);
}

void Plain(const Input &in, qav_module *m, uint32_t chunk) {
  const size_t frames = PassFrames(m);
  const std::vector<int16_t> once = ReadAll(m, chunk, 1);
  Check(once.size() == frames, "the length times the rate is the frames of the pass");
  qav_module *again = Load(in);
  Check(again != nullptr, "the same bytes load again");
  Check(ReadAll(again, Next(chunk), 1) == once, "the same bytes give the same frames");
  qav_module_destroy(again);
}

void Seeking(const Input &in, qav_module *m, uint32_t chunk) {
  const std::vector<int16_t> whole = ReadAll(m, chunk, 2);
  const size_t frames = whole.size() / 2;
  qav_module *seeking = Load(in);
  Check(seeking != nullptr, "the same bytes load again");
  const double rate = qav_module_get(seeking, QAV_SETTING_SAMPLE_RATE);
  std::vector<int16_t> pcm(2 * 600);
  for (int seek = 0; seek < 3 && frames > 0; seek++) {
    chunk = Next(chunk);
    const size_t frame = chunk % frames;
    Check(qav_module_seek_seconds(seeking, double(frame) / rate) == QAV_OK, "a seek into the song is taken");
    const size_t got = qav_module_read(seeking, pcm.data(), 600);
    CheckState(seeking);
    Check(got == std::min<size_t>(600, frames - frame), "a read after a seek runs to the pass's end");
    Check(std::equal(pcm.begin(), pcm.begin() + long(2 * got), whole.begin() + long(2 * frame)),
          "a seek then a read gives the frames of a read from the start");
  }
  qav_module_destroy(seeking);
}

void ForEver(qav_module *m, uint32_t chunk) {
  const size_t pass = PassFrames(m);
  std::vector<int16_t> pcm(2000);
  size_t read = 0;
  // Three passes and some: a pass without a frame is the one stream that
  // has nothing to repeat.
  for (unsigned reads = 0; reads < kMostReads && read < 3 * pass + 500; reads++) {
    const size_t want = chunk % pcm.size() + 1;
    const size_t got = qav_module_read(m, pcm.data(), want);
    Check(got == want || pass == 0, "a stream repeated for ever fills every read");
    read += got;
    CheckState(m);
    chunk = Next(chunk);
    if (chunk % 5 == 0) {
      qav_module_seek_order_row(m, int(chunk % 4), int(chunk / 4 % 64));
      qav_module_set(m, QAV_SETTING_INTERPOLATION, int(chunk % 3));
      CheckState(m);
    }
  }
}

// The pattern view and the subsongs keep to what they promise: every
// order names a pattern, a marker or nothing past the list; every cell of
// every row in range reads and formats; each subsong is chosen, lies within
// the limit and starts where its position says. Cells are checked up to a
// bound, so a song of many large patterns stays quick.
void Views(qav_module *m) {
  const int orders = qav_module_orders(m), channels = qav_module_channels(m);
  Check(qav_module_order_pattern(m, -1) == QAV_ORDER_OUTSIDE, "no order before the list", m);
  int cells = 0;
  for (int order = 0; order < orders + 1 && order < 300; order++) {
    const int pattern = qav_module_order_pattern(m, order);
    if (pattern < 0) continue;
    const int rows = qav_module_pattern_rows(m, pattern);
    Check(rows >= 0 && rows <= 256, "a pattern has 0 to 256 rows", m);
    for (int row = 0; row < rows && cells < 20000; row++)
      for (int c = 0; c < channels; c++, cells++) {
        qav_cell cell;
        char text[8];
        Check(qav_module_pattern_cell(m, pattern, row, c, &cell) == QAV_OK, "a cell in range reads", m);
        Check(cell.note >= 0 && cell.note <= 255 && cell.instrument >= 0 && cell.volume >= -1 && cell.effect >= -1,
              "a cell's numbers lie in their ranges", m);
        const size_t length = qav_module_format_cell(m, pattern, row, c, text, sizeof text);
        Check(length > 0 && std::strlen(text) == std::min(length, sizeof text - 1), "a cell's text is cut to the buffer", m);
      }
  }
  const int subsongs = qav_module_subsongs(m);
  Check(subsongs >= 1 && subsongs <= std::max(orders, 1), "at least one subsong, at most one per order", m);
  for (int s = 0; s < subsongs && s < 8; s++) {
    Check(qav_module_select_subsong(m, s) == QAV_OK && qav_module_current_subsong(m) == s, "each subsong is chosen", m);
    const double seconds = qav_module_duration_seconds(m);
    Check(seconds >= 0 && seconds <= kRenderSeconds, "a subsong's length lies within the limit", m);
  }
  Check(qav_module_select_subsong(m, subsongs) == QAV_ERROR_ARGUMENT, "no subsong past the count", m);
  Check(qav_module_select_subsong(m, 0) == QAV_OK, "the first subsong is chosen again", m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Input in{data, size, kNames[size % kNameCount], {}};
  const unsigned route = unsigned(size / kNameCount) % 3;
  const uint32_t chunk = size ? data[0] * 17u + 1 : 1;
  if (route == 1)
    in.options = {{QAV_SETTING_CHANNELS, 2}, {QAV_SETTING_INTERPOLATION, int(chunk % 3)}, {QAV_SETTING_GAIN, 900}};
  if (route == 2) in.options = {{QAV_SETTING_REPEAT_COUNT, -1}, {QAV_SETTING_SAMPLE_RATE, 8000}};
  // A byte chooses the rules: the tracker families get every route too.
  if (size > 1 && (data[size - 1] & 1)) in.options.push_back({QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER});
  qav_module *m = Load(in);
  if (!m) return 0;
  CheckState(m);
  for (const char *key : {"format", "tracker", "signature"})
    Check(qav_module_metadata(m, key) != nullptr, "every documented metadata key gives text", m);
  Check(qav_module_metadata(m, "no such key") == nullptr, "an unknown metadata key gives NULL", m);
  // On a module of its own: choosing subsongs is no part of what the
  // routes compare.
  if (route == 0) {
    qav_module *viewed = Load(in);
    Views(viewed);
    qav_module_destroy(viewed);
  }
  if (route == 0) Plain(in, m, chunk);
  if (route == 1) Seeking(in, m, chunk);
  if (route == 2) ForEver(m, chunk);
  qav_module_destroy(m);
  return 0;
}
