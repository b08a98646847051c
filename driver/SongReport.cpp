// Console views and a raw dump of the loaded song. They only read it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/Driver.h"

namespace {

// The song the transfer record points at or, before Init has pointed it at
// one, the player's own song, still empty.
const _QAVSong &LoadedSong(const ModulePlayer &player) {
  return player.transfer.song ? *player.transfer.song : player.song;
}

// The samples the song counts, as far as the sample array holds them.
size_t ListedSamples(const ModulePlayer &player) {
  const size_t counted = LoadedSong(player).numSamples;
  const size_t held = player.transfer.samples.size();
  return counted < held ? counted : held;
}

void ReportFileError(const char *what, const char *name) {
  const int error = errno;
  std::fflush(stdout);
  std::fprintf(stderr, "Error: cannot %s '%s': %s\n", what, name, std::strerror(error));
}

// Writes the sample's points as held, one signed byte each.
void SaveSample(const _QAVSample &sample, const char *name) {
  FILE *out = std::fopen(name, "wb");
  if (!out) {
    ReportFileError("create", name);
    return;
  }
  const size_t bytes = sample.length < sample.data.size() ? sample.length : sample.data.size();
  const bool written = bytes == 0 || std::fwrite(sample.data.data(), 1, bytes, out) == bytes;
  if (!written) ReportFileError("write", name);
  if (std::fclose(out) != 0 && written) ReportFileError("write", name);
}

}  // namespace

void Display_Info(const ModulePlayer &player) {
  const _QAVSong &song = LoadedSong(player);
  std::printf("Displaying converted data...\n");
  std::printf("Song name: '%s'\n", song.name.c_str());
  std::printf("Number of samples: %i\n", int(song.numSamples));
  std::printf("Number of channels: %i\n", int(song.numChannels));
  std::printf("%i patterns, %i are unique\n", int(song.numOrders), int(song.numPatterns));
}

void Display_Samples(const ModulePlayer &player) {
  for (size_t i = 0; i < ListedSamples(player); i++) {
    const _QAVSample &sample = player.transfer.samples[i];
    std::printf("Sample name: '%s'  ", sample.name.c_str());
    std::printf("Length: %i\n", int(sample.length));
  }
  std::printf("[S]ave samples, any other key to continue\n");
}

void Save_Samples(const ModulePlayer &player) {
  std::printf("Saving samples... %i\n", int(LoadedSong(player).numSamples));
  for (size_t i = 0; i < ListedSamples(player); i++) {
    char name[32];
    std::snprintf(name, sizeof name, "SAMPLE%i.RAW", int(i));
    std::printf("Saving sample '%s'\n", name);
    SaveSample(player.transfer.samples[i], name);
  }
}
