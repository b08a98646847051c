// Player lifecycle and the choice of loader by file extension (the format
// table's suffixes, matched as they are written).
#include <string>

#include "engine/ProgramStdio.h"
#include "engine/QAV.h"
#include "loaders/Formats.h"

_QAVPattern MakeEmptyPattern(unsigned numChannels, uint16_t numRows) {
  _QAVPattern pattern;
  pattern.tracks.resize(numChannels);
  for (_QAVTrack &track : pattern.tracks) {
    track.numRows = numRows;
    track.notes.assign(numRows, _QAVNote{});
  }
  return pattern;
}

// Must run before Decode, which hands `transfer`, and with it the pointer to this player's own
// song, to the loader.
bool ModulePlayer::Init(uint32_t rate, uint8_t sampleBits, uint8_t channelCount) {
  transfer.song = &song;
  transfer.samples.clear();
  transfer.patterns.clear();
  SetOutput(rate, sampleBits, channelCount);
  return true;
}

// At 44,100 Hz, 16 bits and one channel the limit is 65535 * 88200 = 5,780,187,000 bytes, hence
// the 64-bit product.
void ModulePlayer::SetOutput(uint32_t rate, uint8_t sampleBits, uint8_t channelCount) {
  mixRate = rate;
  bits = sampleBits;
  outChannels = channelCount;
  // The statistics hold seconds in 16 bits.
  renderLimitBytes = uint64_t(65535) * BytesPerLimitSecond();
}

std::string ModulePlayer::AcceptedExtensions() { return ClassicSuffixList(", "); }

LoaderBase *ModulePlayer::LoaderFor(const char *name) {
  // Matched case-sensitively against the last three characters of the path.
  const FormatRow *format = FormatOfSuffix(name);
  return format && format->classicLoader ? &format->classicLoader(loaders) : nullptr;
}

void ModulePlayer::Decode(LoaderBase &loader, ByteReader &file) {
  loader.Decode(file, &transfer);
  NoteLoaded(loader);
}

void ModulePlayer::NoteLoaded(const LoaderBase &loader) {
  // The XM reader describes a file but converts nothing.
  loadOutcome = &loader == &loaders.loaderXM ? LoadOutcome::kDescribed : LoadOutcome::kConverted;
}

std::string ModulePlayer::WhyNothingToRender() {
  if (loadOutcome == LoadOutcome::kUnknownExtension) {
    return "'" + loadedPath + "' does not end in a supported extension (" + AcceptedExtensions() +
           "; matched in upper case)";
  }
  if (loadOutcome == LoadOutcome::kDescribed)
    return "'" + loadedPath + "' is an XM file, which is described but not played";
  if (loadOutcome != LoadOutcome::kConverted) return "no song was loaded from '" + loadedPath + "'";
  // The same formula gives PlayerInit its tickRate: tempo 2 yields 4 / 5 = 0, a tick without
  // frames, while 3 yields 1.
  if ((2u * song.initialTempo) / 5 == 0)
    return "the initial tempo of '" + loadedPath + "' is " + std::to_string(song.initialTempo) + ", below 3";
  return std::string();
}

namespace {
// The rate at which a tick is a whole number of frames by definition.
constexpr uint32_t kReferenceRate = 44100;
}  // namespace

// Needs tickRate, mixRate and the channel settings in place. The spare frame leaves room for the
// carry of NextTickLength, which changes tickFrames without resizing anything.
void ModulePlayer::ResizeTickBuffers() {
  tickFrames = tickRate ? mixRate / tickRate : 0;
  // A carried tick can be one frame longer than that at other rates.
  const uint32_t n = tickFrames + (mixRate != kReferenceRate && tickFrames != 0 ? 1 : 0);
  mixBuffer.assign(n, 0);
  outBuffer.assign(size_t(n) * OutputChannels(), 0);
  ResizeQualityBuffers(n);
}

// At 48,000 Hz and tickRate 48, a tick is 918 reference frames: 918 * 48000 / 44100 gives 999
// frames and carries 8100. After five such ticks the carry is 40500, so the sixth gets 1000 frames
// and leaves 4500. At 44,100 Hz the remainder stays 0.
void ModulePlayer::NextTickLength() {
  if (tickRate == 0) return;
  const uint64_t scaled = uint64_t(kReferenceRate / tickRate) * mixRate + tickCarry;
  tickFrames = uint32_t(scaled / kReferenceRate);
  tickCarry = uint32_t(scaled % kReferenceRate);
}

// Rewinds playback but keeps the loaded song and the output settings, so it can be called again to
// start over.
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
  // Comes before ResizeTickBuffers, which divides by it.
  tickRate = (2u * song.initialTempo) / 5;
  ResizeTickBuffers();
  tickCarry = 0;
  // Fresh states have sample 0, so each channel is silent until a cell names a sample; pans are
  // then filled in from the song.
  channels.assign(song.numChannels, ChannelState{});
  for (size_t c = 0; c < channels.size(); c++) channels[c].pan = ChannelPanOf(song.channelPan, unsigned(c));
  step_ = Step::kOrder;
  pattern_ = nullptr;
  lastTickData = nullptr;
  lastTickBytes = 0;
  const ProgramStdio *stdio = ProgramStdioIfLinked();
  // A failed open is not reported here: outFile is just null, which Play turns into an error and
  // WriteTick takes as nothing to write.
  outFile = outputPath && stdio ? stdio->create(outputPath) : nullptr;
}

void ModulePlayer::SendConsoleTo(Console::Sink sink, void *user) {
  console.SendTo(sink, user);
  for (const FormatRow &format : Formats())
    if (format.classicLoader) format.classicLoader(loaders).console.SendTo(sink, user);
}

// Empties only the transfer lists; the song, the channel states and the output file are left as
// they are.
bool ModulePlayer::DeInit() {
  transfer.samples.clear();
  transfer.patterns.clear();
  return true;
}
