// The sequencer: walks the order list, plays each row of each pattern and
// reports how long rendering took.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>

#include "engine/QAV.h"

namespace {
const _QAVNote kEmptyCell{};

int32_t ProcessorClockMs() {
  return int32_t(std::clock() / (CLOCKS_PER_SEC / 1000));
}

// The stored pattern an order entry names, or null when there is none or it
// has no rows to play.
const _QAVPattern *PatternAt(const _QAVTransfer &transfer, uint8_t entry) {
  if (entry >= transfer.patterns.size()) return nullptr;
  const _QAVPattern &pattern = transfer.patterns[entry];
  if (pattern.tracks.empty() || pattern.tracks[0].numRows == 0) return nullptr;
  return &pattern;
}
}  // namespace

size_t ModulePlayer::UsableSamples() const {
  return std::min<size_t>(song.numSamples, transfer.samples.size());
}

const _QAVSample *ModulePlayer::SampleOf(const ChannelState &ch) const {
  if (ch.sample == 0 || ch.sample > UsableSamples()) return nullptr;
  return &transfer.samples[ch.sample - 1];
}

void ModulePlayer::ProcessCell(const _QAVNote &in) {
  cell = in;
  ChannelState &ch = Current();
  ch.effect = cell.effect;
  ch.data = cell.data;

  // Sample numbers past the sample array name nothing.
  uint8_t sampleNumber = cell.sample <= UsableSamples() ? cell.sample : 0;
  bool started = false;
  if (cell.note >= 1 && cell.note <= kMaxNote) {
    uint16_t period = PeriodTable[cell.note - 1];
    if (cell.effect == kTonePorta) {
      ch.portaTarget = period;
    } else if (cell.effect == kExtended && (cell.data >> 4) == 0xD) {
      ch.delayPeriod = period;  // applied by the note delay at its tick
    } else {
      ch.noteIndex = uint16_t(cell.note - 1);
      ch.period = period;
      ch.position = 0;
      started = true;
    }
  } else if (cell.note == kNoteCut) {
    ch.sample = 0;
  }
  // Any other note value (0, 133..253, 255) carries no note.

  if (sampleNumber != 0) {
    ch.sample = sampleNumber;
    ch.volume = transfer.samples[sampleNumber - 1].volume;
  }
  if (started || sampleNumber != 0) {
    if (const _QAVSample *s = SampleOf(ch))
      ch.frequency = PeriodToFrequency(PeriodTable[ch.noteIndex], s->c4Speed);
  }
  if (cell.volume != kNoVolume) ch.volume = cell.volume;
}

void ModulePlayer::PlayRow(const _QAVPattern &pattern) {
  const unsigned numChannels = unsigned(channels.size());
  for (channel = 0; channel < numChannels; channel++) {
    const _QAVNote *note = &kEmptyCell;
    if (channel < pattern.tracks.size()) {
      const _QAVTrack &track = pattern.tracks[channel];
      if (row < track.numRows && row < track.notes.size()) note = &track.notes[row];
    }
    ProcessCell(*note);
  }
  for (channel = 0; channel < numChannels; channel++) RowEffect();

  tick = 0;
  do {
    if (tick != 0)
      for (channel = 0; channel < numChannels; channel++) TickEffect();
    if (!RoomForTick()) break;
    MixChannels();
    tick++;
  } while (tick < speed);
  tick = 0;
}

bool ModulePlayer::PlayRows(const _QAVPattern *pattern) {
  row = 0;
  while (Rendering()) {
    PlayRow(*pattern);
    if (songEnd) return true;  // the order loop then runs past the end
    if (breakPending)
      breakPending = 0;
    else
      row++;
    // A break can move onto the end marker; breaks never pass numOrders
    // without setting songEnd, so `order` stays inside the table.
    if (order >= 256 || song.orders[order] == kOrderEnd) return false;
    pattern = PatternAt(transfer, song.orders[order]);
    if (!pattern || row >= pattern->tracks[0].numRows) return true;
  }
  return true;
}

bool ModulePlayer::Play() {
  if (ExplainNothingToRender()) return false;
  PlayerInit();
  if (!outFile) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: cannot create '%s': %s\n", outputPath, std::strerror(errno));
    return false;
  }
  static char outBufferSpace[1 << 16];  // large writes, little resident memory
  std::setvbuf(outFile, outBufferSpace, _IOFBF, sizeof outBufferSpace);

  startClock = ProcessorClockMs();
  for (order = 0; order < song.numOrders && Rendering(); order++) {
    console.Print("Processing order [%i/%i]\n", int(order), int(song.numOrders));
    if (song.orders[order] == kOrderEnd) break;
    const _QAVPattern *pattern = PatternAt(transfer, song.orders[order]);
    if (!pattern) continue;  // names no stored pattern: nothing plays for it

    if (!PlayRows(pattern)) break;
  }

  if (writeFailed || std::fflush(outFile) != 0) {
    AbortOutput();
    return false;
  }
  if (renderStopped) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "Render stopped: '%s' plays longer than 65535 seconds, the most the statistics "
                 "can count; '%s' keeps the music up to there\n",
                 loadedPath.c_str(), outputPath);
  }
  PrintStatistics();
  if (std::fclose(outFile) != 0) {
    outFile = nullptr;
    AbortOutput();
    return false;
  }
  outFile = nullptr;
  return true;
}

bool ModulePlayer::RoomForTick() {
  uint64_t bytes = BytesPerTick();
  if (renderedBytes + bytes > renderLimitBytes) {
    renderStopped = true;
    return false;
  }
  renderedBytes += bytes;
  return true;
}

void ModulePlayer::AbortOutput() {
  int error = errno;
  if (outFile) std::fclose(outFile);
  outFile = nullptr;
  std::remove(outputPath);
  std::fflush(stdout);
  std::fprintf(stderr, "Error: cannot write '%s': %s\n", outputPath,
               error ? std::strerror(error) : "write failed");
}

void ModulePlayer::PrintStatistics() {
  endClock = ProcessorClockMs();
  // Whole seconds: the fraction is dropped before the conversion.
  float elapsed = float((endClock - startClock) / 1000);
  uint64_t bytes = uint64_t(std::ftell(outFile));
  uint32_t bytesPerSecond = BytesPerSecond();
  uint16_t seconds = bytesPerSecond ? uint16_t(bytes / bytesPerSecond) : 0;
  console.Print("That took %f seconds\n", double(elapsed));
  console.Print("Generated %i seconds of music\n", int(seconds));
  console.Print("Estimated CPU usage %.2f%%\n", double(elapsed) / double(seconds) * 100);
  console.Print(
      "Now load the 'QAVOUT.RAW' file in the directory of your module into an audio\n"
      "editor with the settings of %iHz, %i bits, mono, signed audio.\n",
      int(mixRate), int(bits));
}
