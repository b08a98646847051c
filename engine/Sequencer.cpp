// The sequencer: walks the order list and plays each row of each pattern.
#include <cstdio>
#include <algorithm>

#include "engine/QAV.h"

namespace {
const _QAVNote kEmptyCell{};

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

void ModulePlayer::StartRow(const _QAVPattern &pattern) {
  rowStartOrder = order;
  rowStartRow = row;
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
}

// The order loop, the row loop and the tick loop of a whole-song render,
// unrolled so that each call stops after one tick. `step_` says which loop
// the song is in; every test is made at the same point, in the same order,
// as the nested loops make it, so the order lines and the ticks come out as
// they would from one pass.
bool ModulePlayer::RenderTick() {
  for (;;) {
    switch (step_) {
      case Step::kOrder:  // the top of an order
        if (order >= song.numOrders || !Rendering()) {
          step_ = Step::kEnded;
          break;
        }
        console.Print("Processing order [%i/%i]\n", int(order), int(song.numOrders));
        if (song.orders[order] == kOrderEnd) {
          step_ = Step::kEnded;
          break;
        }
        pattern_ = PatternAt(transfer, song.orders[order]);
        if (!pattern_) {  // names no stored pattern: nothing plays for it
          order++;
          break;
        }
        row = 0;
        step_ = Step::kRow;
        break;
      case Step::kRow:  // the top of a row
        if (!Rendering()) {
          order++;
          step_ = Step::kOrder;
          break;
        }
        StartRow(*pattern_);
        step_ = Step::kTick;
        break;
      case Step::kTick: {
        const unsigned numChannels = unsigned(channels.size());
        lastTickBytes = 0;  // a tick that mixes nothing leaves nothing
        if (tick != 0)
          for (channel = 0; channel < numChannels; channel++) TickEffect();
        NextTickLength();
        if (!RoomForTick()) {
          tick = 0;
          step_ = Step::kNextRow;
          break;
        }
        MixChannels();
        if (++tick >= speed) {
          tick = 0;
          step_ = Step::kNextRow;
        }
        return true;
      }
      case Step::kNextRow:  // the end of a row: where the song goes on
        if (songEnd) {  // the order loop then runs past the end
          order++;
          step_ = Step::kOrder;
          break;
        }
        if (breakPending)
          breakPending = 0;
        else
          row++;
        // A break can move onto the end marker; breaks never pass numOrders
        // without setting songEnd, so `order` stays inside the table.
        if (order >= 256 || song.orders[order] == kOrderEnd) {
          step_ = Step::kEnded;
          break;
        }
        pattern_ = PatternAt(transfer, song.orders[order]);
        if (!pattern_ || row >= pattern_->tracks[0].numRows) {
          order++;
          step_ = Step::kOrder;
          break;
        }
        step_ = Step::kRow;
        break;
      case Step::kEnded:
        return false;
    }
  }
}

uint16_t ModulePlayer::SecondsRendered() const {
  const uint32_t bytesPerSecond = BytesPerSecond();
  return bytesPerSecond ? uint16_t(renderedBytes / bytesPerSecond) : 0;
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
