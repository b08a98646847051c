// The tracker rules fed any bytes as a MOD, as an S3M when bit 3 of the
// first byte is set, or as an XM, an MTM, a 669, a PLM or an IT where they
// start with those formats' identifying bytes (built as fuzz_IT, every
// input is read as an IT): the stored record, the family's replayer and the
// voice mixer. The first byte also chooses the stream (mono or stereo, the
// interpolation); a few ticks are mixed, a state is saved and put back, and
// the rest only step, up to a bound.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tracker/TrackerRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const uint8_t choice = size ? data[0] : 0;
  ByteReader file(std::vector<uint8_t>(data, data + size));
  SourceSong song;
#ifdef QAV_FUZZ_IT
  const bool it = true;
#else
  const bool it = size >= 4 && std::memcmp(data, "IMPM", 4) == 0;
#endif
  if (it)
    ReadITSource(file, song);
  else if (size >= 17 && std::memcmp(data, "Extended Module: ", 17) == 0)
    ReadXMSource(file, song);
  else if (choice & 8)
    ReadS3MSource(file, song);
  else if (size >= 3 && std::memcmp(data, "MTM", 3) == 0)
    ReadMTMSource(file, song);
  else if (size >= 2 && (std::memcmp(data, "if", 2) == 0 || std::memcmp(data, "JN", 2) == 0))
    Read669Source(file, song);
  else if (size >= 4 && std::memcmp(data, "PLM\x1A", 4) == 0)
    ReadPLMSource(file, song);
  else
    ReadModSource(file, song);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  std::unique_ptr<Rules> rules = MakeTrackerRules(std::move(song), quiet);
  if (!rules) return 0;
  StreamSettings stream;
  stream.channels = choice & 1 ? 2 : 1;
  stream.rate = choice & 2 ? 8000 : 44100;
  stream.limitFrames = 44100 * 60;
  LiveSettings live;
  live.interpolation = Interpolation((choice >> 4) % 4);  // the sinc (3) too
  rules->Start(stream, live);
  std::unique_ptr<RulesState> saved;
  for (int tick = 0; tick < 3000 && rules->Step(tick < 20) != 0; tick++) {
    if (tick == 10) saved = rules->Save();
  }
  if (saved) {
    rules->Restore(*saved);
    rules->Step(true);
  }
  rules->StartNextPass();
  rules->Step(true);
  return 0;
}
