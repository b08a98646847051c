// Player lifecycle and the choice of loader by file extension.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/QAV.h"

_QAVPattern MakeEmptyPattern(unsigned numChannels, uint16_t numRows) {
  _QAVPattern pattern;
  pattern.tracks.resize(numChannels);
  for (_QAVTrack &track : pattern.tracks) {
    track.numRows = numRows;
    track.notes.assign(numRows, _QAVNote{});
  }
  return pattern;
}

bool ModulePlayer::Init(uint32_t rate, uint8_t sampleBits, uint8_t channelCount) {
  transfer.song = &song;
  transfer.samples.clear();
  transfer.patterns.clear();
  mixRate = rate;
  bits = sampleBits;
  outChannels = channelCount;
  // The statistics hold seconds in 16 bits. Settings whose points are
  // narrower than a byte still write one byte per point.
  uint64_t perSecond = BytesPerSecond() ? BytesPerSecond() : mixRate;
  renderLimitBytes = uint64_t(65535) * perSecond;
  return true;
}

// Matched case-sensitively against the last three characters of the path,
// in this order.
std::vector<ModulePlayer::Format> ModulePlayer::Formats() {
  return {{"669", &loader669}, {".XM", &loaderXM},  {"PLM", &loaderPLM},
          {"MOD", &loaderMOD}, {"MTM", &loaderMTM}, {"S3M", &loaderS3M}};
}

std::string ModulePlayer::AcceptedExtensions() {
  std::string list;
  for (const Format &format : Formats()) {
    if (!list.empty()) list += ", ";
    list += format.suffix;
  }
  return list;
}

bool ModulePlayer::Load(const char *path) {
  console.Print("Parsing original data and converting to QAV...\n");
  loadOutcome = LoadOutcome::kUnknownExtension;
  loadedPath = path;
  size_t length = std::strlen(path);
  if (length < 3) return true;
  const char *last3 = path + length - 3;
  for (const Format &format : Formats()) {
    if (std::memcmp(last3, format.suffix, 3) != 0) continue;
    if (!format.loader->Load(path, &transfer)) {
      loadOutcome = LoadOutcome::kUnreadable;
      return false;
    }
    // The XM reader describes a file but converts nothing.
    loadOutcome = format.loader == &loaderXM ? LoadOutcome::kDescribed : LoadOutcome::kConverted;
  }
  return true;
}

// Says why there is nothing to render, if so.
bool ModulePlayer::ExplainNothingToRender() {
  std::fflush(stdout);
  if (loadOutcome == LoadOutcome::kUnknownExtension) {
    std::fprintf(stderr,
                 "Nothing rendered: '%s' does not end in a supported extension "
                 "(%s; matched in upper case)\n",
                 loadedPath.c_str(), AcceptedExtensions().c_str());
    return true;
  }
  if (loadOutcome == LoadOutcome::kDescribed) {
    std::fprintf(stderr,
                 "Nothing rendered: '%s' is an XM file, which is described but not played\n",
                 loadedPath.c_str());
    return true;
  }
  if (loadOutcome != LoadOutcome::kConverted) {
    std::fprintf(stderr, "Nothing rendered: no song was loaded from '%s'\n", loadedPath.c_str());
    return true;
  }
  if ((2u * song.initialTempo) / 5 == 0) {
    std::fprintf(stderr, "Nothing rendered: the initial tempo of '%s' is %u, below 3\n",
                 loadedPath.c_str(), unsigned(song.initialTempo));
    return true;
  }
  return false;
}

void ModulePlayer::ResizeTickBuffers() {
  uint32_t n = SamplesPerTick();
  mixBuffer.assign(n, 0);
  outBuffer.assign(size_t(n) * OutputChannels(), 0);
  ResizeQualityBuffers(n);
}

void ModulePlayer::PlayerInit() {
  breakPending = 0;
  songEnd = 0;
  writeFailed = false;
  renderedBytes = 0;
  renderStopped = false;
  tick = 0;
  order = 0;
  row = 0;
  // A speed of 0 would never end a row.
  speed = song.initialSpeed ? song.initialSpeed : 6;
  tickRate = (2u * song.initialTempo) / 5;
  ResizeTickBuffers();
  channels.assign(song.numChannels, ChannelState{});
  for (size_t c = 0; c < channels.size(); c++) channels[c].pan = ChannelPanOf(song.channelPan, unsigned(c));
  outFile = std::fopen(outputPath, "wb");
}

void ModulePlayer::SendConsoleTo(Console::Sink sink, void *user) {
  console.SendTo(sink, user);
  for (LoaderBase *loader : std::initializer_list<LoaderBase *>{&loader669, &loaderPLM, &loaderXM, &loaderMOD,
                                                                &loaderMTM, &loaderS3M})
    loader->console.SendTo(sink, user);
}

bool ModulePlayer::DeInit() {
  transfer.samples.clear();
  transfer.patterns.clear();
  return true;
}
