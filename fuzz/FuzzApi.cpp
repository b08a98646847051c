// libFuzzer target for the C interface: the input is handed over from
// memory, with the loader chosen by content or by one of the names (the
// input's size picks which, so the seeds reach every route), and read in
// pieces of varying size up to a small render limit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "qav/qav.h"

namespace {

const char *const kNames[] = {nullptr, "F.669", "F.XM", "F.PLM", "F.MOD", "F.MTM", "F.S3M"};
constexpr double kRenderSeconds = 0.1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *name = kNames[size % (sizeof kNames / sizeof kNames[0])];
  int error = -1;
  qav_module *module = qav_module_create_from_memory(data, size, name, nullptr, nullptr, &error);
  if (!module) return 0;
  qav_module_set_max_seconds(module, kRenderSeconds);
  std::vector<int16_t> pcm(5000);
  uint32_t chunk = size ? data[0] * 17u + 1 : 1;
  while (qav_module_read(module, pcm.data(), chunk % pcm.size() + 1) > 0) chunk = chunk * 1103515245u + 12345u;
  qav_module_destroy(module);
  return 0;
}
