// libFuzzer target for the C interface: the input is handed over from
// memory, with the loader chosen by content or by one of the names (the
// input's size picks which, so the seeds reach every route), and read in
// pieces of varying size up to a small render limit. The size also picks
// how it is played: plainly; in stereo with interpolation and gain, with
// its length scanned and seeks at times the input gives; or repeated, with
// seeks to orders and rows and live changes between reads. The last byte
// chooses the classic or the tracker rules.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qav/qav.h"

namespace {

const char *const kNames[] = {nullptr, "F.669", "F.XM", "F.PLM", "F.MOD", "F.MTM", "F.S3m"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr double kRenderSeconds = 0.1;

uint32_t Next(uint32_t x) { return x * 1103515245u + 12345u; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *name = kNames[size % kNameCount];
  const unsigned route = unsigned(size / kNameCount) % 3;
  uint32_t chunk = size ? data[0] * 17u + 1 : 1;
  std::vector<qav_option> options;
  if (route == 1)
    options = {{QAV_SETTING_CHANNELS, 2}, {QAV_SETTING_INTERPOLATION, int(chunk % 3)}, {QAV_SETTING_GAIN, 900}};
  if (route == 2) options = {{QAV_SETTING_REPEAT_COUNT, 2}, {QAV_SETTING_SAMPLE_RATE, 8000}};
  // A byte chooses the rules: the tracker families get every route too.
  if (size > 1 && (data[size - 1] & 1)) options.push_back({QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER});
  int error = -1;
  qav_module *module =
      qav_module_create(data, size, name, options.data(), options.size(), nullptr, nullptr, &error);
  if (!module) return 0;
  qav_module_set_max_seconds(module, kRenderSeconds);
  const double seconds = route == 0 ? 0 : qav_module_duration_seconds(module);
  std::vector<int16_t> pcm(10000);
  unsigned reads = 0;
  while (qav_module_read(module, pcm.data(), chunk % (pcm.size() / 2) + 1) > 0 && reads++ < 300) {
    chunk = Next(chunk);
    if (route == 1 && chunk % 7 == 0) qav_module_seek_seconds(module, seconds * double(chunk % 1000) / 900);
    if (route == 2 && chunk % 5 == 0) {
      qav_module_seek_order_row(module, int(chunk % 4), int(chunk / 4 % 64));
      qav_module_set(module, QAV_SETTING_INTERPOLATION, int(chunk % 3));
      qav_position where;
      qav_module_position(module, &where);
      qav_channel_state state;
      qav_module_channel_state(module, int(chunk % 8), &state);
    }
  }
  qav_module_destroy(module);
  return 0;
}
