// Tracker rules' voices beside libxmp's, tick by tick, for 669 and MTM
// files: each sounding channel's frequency (within 0.6%) and volume (within
// one step; a 669's libxmp volumes, 0..60, scaled to 0..64 first). Prints
// the departures, at most LIMIT of them, and their count. Run by hand:
//
//   build/bench/tracker_voice_compare FILE [LIMIT]
//
// Ticks are matched by their index, so a file whose timeline departs from
// libxmp's (tracker_compare says where) departs here too from that tick on.
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "tracker/TrackerRules.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [LIMIT]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  const int limit = argc > 2 ? std::atoi(argv[2]) : 20;
  const bool mtm = bytes.size() >= 3 && std::memcmp(bytes.data(), "MTM", 3) == 0;

  ByteReader reader(bytes);
  SourceSong source;
  if (mtm)
    ReadMTMSource(reader, source);
  else
    Read669Source(reader, source);
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  std::unique_ptr<Rules> rules = MakeTrackerRules(std::move(source), quiet);
  xmp_context ctx = xmp_create_context();
  if (!rules || xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
    std::fprintf(stderr, "%s: not playable by both\n", argv[1]);
    return 1;
  }
  rules->Start(StreamSettings{}, LiveSettings{});
  xmp_start_player(ctx, 44100, XMP_FORMAT_MONO);
  struct xmp_frame_info fi;
  int departures = 0;
  for (int tick = 0; rules->Step(false) != 0 && xmp_play_frame(ctx) == 0; tick++) {
    xmp_get_frame_info(ctx, &fi);
    if (fi.loop_count > 0) break;
    for (int c = 0; c < rules->Channels() && c < fi.virt_channels; c++) {
      const struct xmp_channel_info &x = fi.channel_info[c];
      const VoiceReport v = rules->Voice(c);
      if (!v.active || x.period == 0 || x.volume == 0) continue;
      // libxmp's periods are Amiga units x 4096, C-2 (428) at 8363 Hz.
      const double theirHz = 8363.0 * 428 * 4096 / x.period;
      const int theirVolume = mtm ? x.volume : (x.volume * 64 + 30) / 60;
      if (std::fabs(v.frequency - theirHz) <= theirHz * 0.006 && std::abs(v.volume - theirVolume) <= 1) continue;
      if (departures++ < limit)
        std::printf("tick %6d  order %3d row %2d tick %2d  channel %2d: ours %8.1f Hz vol %2d, libxmp %8.1f Hz vol %2d\n",
                    tick, fi.pos, fi.row, fi.frame, c, v.frequency, v.volume, theirHz, theirVolume);
    }
  }
  std::printf("%s: %d departures\n", argv[1], departures);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return 0;
}
