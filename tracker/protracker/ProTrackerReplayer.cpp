#include "tracker/RowCycle.h"
#include "tracker/protracker/ProTrackerReplayer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Panning.h"
#include "tracker/protracker/ProTrackerTables.h"

namespace pt23 {

namespace {

const SourceCell kEmptyCell{};

enum class Family { kProTracker, kSoundTracker, kStarTrekker, kNoiseTracker, kTracks, kOther };

Family FamilyOf(const std::string &signature) {
  if (signature.empty()) return Family::kSoundTracker;  // 15 samples
  for (const char *s : {"M.K.", "M!K!", "NSMS", "LARD", "PATT"})
    if (signature == s) return Family::kProTracker;
  if (signature == "FLT4" || signature == "FLT8") return Family::kStarTrekker;
  if (signature == "N.T." || signature == "M&K!" || signature == "FEST") return Family::kNoiseTracker;
  if (signature == std::string("MTN\0", 4) || signature == "IT10") return Family::kTracks;  // SoundTracker 2.6, Ice Tracker
  return Family::kOther;
}

// His Master's NoiseTracker stores finetunes negated, with a bit more
// precision; elsewhere the low nibble is the finetune.
uint8_t FinetuneOf(const std::string &signature, uint8_t stored) {
  if (signature == "M&K!" || signature == "FEST") return uint8_t(((-int(stored)) & 0x1F) / 2);
  return stored & 0x0F;
}

// The commands other trackers' files hold that mean something else, or
// nothing, in ProTracker: its loader rewrites them.
void ConvertCommands(Family family, std::vector<std::vector<SourceCell>> &patterns) {
  if (family == Family::kProTracker) return;
  for (std::vector<SourceCell> &pattern : patterns)
    for (SourceCell &cell : pattern) {
      if (family == Family::kNoiseTracker) {
        if (cell.effect == 0xD) cell.param = 0;
        if (cell.effect == 0xF && cell.param == 0) cell.effect = 0;
      } else if (family == Family::kStarTrekker) {
        if (cell.effect == 0xE) cell.effect = cell.param = 0;  // its E commands are macros
        if (cell.effect == 0xF && cell.param > 0x1F) cell.param = 0x1F;  // speeds only
      } else if (family == Family::kSoundTracker) {
        if (cell.effect == 0xF && cell.param == 0) cell.effect = 0;
        if (cell.effect == 0xD) cell.param = 0;  // its break knows no row: the next pattern from row 0
      } else if (family == Family::kTracks) {
        // SoundTracker 2.6 knows no 5xy to 9xx, and its E commands only
        // set the filter; F00 sets nothing.
        const bool unknown = (cell.effect >= 0x5 && cell.effect <= 0x9) || (cell.effect == 0xE && cell.param >= 0x10) ||
                             (cell.effect == 0xF && cell.param == 0);
        if (unknown) cell.effect = cell.param = 0;
      }
      // Karplus-Strong and the invert loop rewrite sample data: only
      // ProTracker's own files are trusted with them.
      const uint8_t sub = cell.param >> 4;
      if (cell.effect == 0xE && (sub == 0x8 || sub == 0xF)) cell.effect = cell.param = 0;
    }
}

// Ultimate Soundtracker knew two commands: 1xy arpeggio and 2xy a slide,
// up by y or down by x. A 15-sample file is one when both peers' tests
// hold: no finetunes, samples of at most 4999 words and loops starting
// within 9999 bytes, a tempo byte of 64 or more (120, or another when
// every named sample carries its disk name, "st-01:"), and no command but
// 1xy with a parameter above 2 and 2xy with one digit.
bool IsUltimateSoundtracker(const SourceSong &source) {
  if (source.restart < 0x40) return false;
  bool diskNames = true;
  for (const SourceSample &s : source.samples) {
    if (s.finetune != 0 || s.lengthWords > 4999 || s.repeatStartWords > 9999 || s.repeatLengthWords > 4999) return false;
    const std::string &n = s.name;
    if (!n.empty() && !(n.size() > 5 && (n.compare(0, 3, "st-") == 0 || n.compare(0, 3, "ST-") == 0) && n[5] == ':'))
      diskNames = false;
  }
  if (source.restart != 120 && !diskNames) return false;
  for (const std::vector<SourceCell> &pattern : source.patterns)
    for (const SourceCell &cell : pattern) {
      if (cell.effect == 0 && cell.param == 0) continue;
      const bool arpeggio = cell.effect == 0x1 && cell.param > 2;
      const bool slide = cell.effect == 0x2 && ((cell.param & 0x0F) == 0 || (cell.param & 0xF0) == 0);
      if (!arpeggio && !slide) return false;
    }
  return true;
}

void ConvertUltimateCommands(std::vector<std::vector<SourceCell>> &patterns) {
  for (std::vector<SourceCell> &pattern : patterns)
    for (SourceCell &cell : pattern) {
      if (cell.effect == 0x1) {
        cell.effect = 0x0;
      } else if (cell.effect == 0x2 && (cell.param & 0x0F) != 0) {
        cell.effect = 0x1;
        cell.param &= 0x0F;
      } else if (cell.effect == 0x2) {
        cell.param >>= 4;
      }
    }
}

// A Soundtracker file's restart byte is its tempo: a CIA period of
// (240 - byte) x 122; 120 (or 0) is the usual 125 BPM. Bytes that make more
// than 255 BPM are kept as they are (ProTracker's tempo call would refuse
// them and keep whatever ran before; libopenmpt plays them).
unsigned SoundTrackerTimer(uint8_t restart) {
  if (restart == 0 || restart == 120) return 0;
  return (240u - std::min<unsigned>(restart, 220)) * 122u;
}

// The BPM the timer stands for, to the nearest.
int SoundTrackerBpm(uint8_t restart) {
  const unsigned period = SoundTrackerTimer(restart);
  return period == 0 ? 125 : int(double(kCiaClock) / period * 2.5 + 0.5);
}

}  // namespace

const SourceCell &PreparedSong::CellAt(int pattern, int row, unsigned channel) const {
  if (pattern < 0 || size_t(pattern) >= patterns.size() || row < 0 || row >= kRows || channel >= channels)
    return kEmptyCell;
  return patterns[size_t(pattern)][size_t(row) * channels + channel];
}

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  PreparedSong song;
  const Family family = FamilyOf(source.signature);
  const bool ultimate = family == Family::kSoundTracker && IsUltimateSoundtracker(source);
  song.channels = std::max(1u, source.channels);
  int length = source.songLength;
  if (family == Family::kProTracker && length == 129) length = 127;
  song.songLength = std::min(std::max(length, 1), kMaxOrders);
  song.initialBpm = family == Family::kSoundTracker ? SoundTrackerBpm(source.restart) : 125;
  song.initialTimer = family == Family::kSoundTracker ? int(SoundTrackerTimer(source.restart)) : 0;
  song.vblankCandidate = source.signature == "M.K." && source.channels == 4;
  song.swingSpeeds = family == Family::kTracks;
  song.orders = source.orders;
  song.orders.resize(kMaxOrders, 0);

  song.samples.assign(31, PreparedSample{});
  bank.data.assign(31, {});
  for (size_t i = 0; i < source.samples.size() && i < 31; i++) {
    const SourceSample &in = source.samples[i];
    uint32_t length = uint32_t(in.lengthWords) * 2;
    uint32_t loopStart = uint32_t(in.repeatStartWords) * 2;
    uint32_t loopLength = std::max<uint32_t>(uint32_t(in.repeatLengthWords) * 2, 2);
    uint32_t dataStart = 0;
    if (family == Family::kSoundTracker) {
      loopStart /= 2;  // stored in bytes
      if (loopStart > 0 && loopLength < length) {  // only the loop is kept
        length -= loopStart;
        dataStart = loopStart;
        loopStart = 0;
      }
      if (loopStart + loopLength > 2 && length > loopStart + loopLength) length = loopStart + loopLength;
    } else if (loopLength > 2 && loopStart + loopLength > length && loopStart / 2 + loopLength <= length) {
      loopStart /= 2;  // a start stored in bytes by an old converter
    }

    // The voices read only the bytes the file holds: a block that reaches
    // past them is cut there (a damaged file's loop plays shorter).
    std::vector<int8_t> &data = bank.data[i];
    if (dataStart < in.data.size())
      data.assign(in.data.begin() + dataStart, in.data.begin() + dataStart + std::min<size_t>(length, in.data.size() - dataStart));
    // A sample without a loop ends on its first word, over and over: the
    // tracker silences it.
    if (data.size() >= 2 && loopStart + loopLength <= 2) data[0] = data[1] = 0;

    PreparedSample &out = song.samples[i];
    out.lengthWords = uint16_t(std::min<uint32_t>(length / 2, 0xFFFF));
    const bool tuned = family != Family::kSoundTracker && family != Family::kTracks;
    out.finetune = tuned ? FinetuneOf(source.signature, in.finetune) : 0;
    out.volume = std::min<uint8_t>(in.volume, 64);
    out.repeatWords = uint16_t(loopStart / 2);
    out.replenWords = uint16_t(std::min<uint32_t>(loopLength / 2, 0xFFFF));
  }
  source.samples.clear();

  song.patterns = std::move(source.patterns);
  for (std::vector<SourceCell> &pattern : song.patterns) pattern.resize(size_t(kRows) * song.channels);
  ConvertCommands(family, song.patterns);
  if (ultimate) ConvertUltimateCommands(song.patterns);
  return song;
}

void Replayer::Reset(const PreparedSong &song, State &state) {
  state.flow = Flow{};
  Flow &f = state.flow;
  f.pattern = song.orders[0];
  f.bpm = song.initialBpm;
  f.ciaTimer = song.initialTimer;
  f.tick = f.speed - 1;  // the first tick reads row 0
  f.playPattern = f.pattern;
  state.channels.assign(song.channels, Channel{});
  state.voices.assign(song.channels, MixVoice{});
  for (unsigned c = 0; c < song.channels; c++) state.voices[c].pan = AmigaPan(c);
  state.tickCounter = 0;
  state.pass.frames = 0;
  state.pass.ended = state.pass.limitReached = false;
}

int64_t Replayer::TickLength(int bpm, uint32_t rate) {
  // CIA ticks of 709379 / (floor(1773447 / BPM) + 1) Hz.
  return TimerTickLength(kCiaBpmDivisor / uint32_t(bpm) + 1, rate);
}

int64_t Replayer::TimerTickLength(uint32_t timer, uint32_t rate) {
  // 32.32 frames rounded to the nearest.
  const uint64_t n = uint64_t(rate) * timer;
  const uint64_t whole = n / kCiaClock, rest = n % kCiaClock;
  return int64_t((whole << 32) + ((rest << 32) + kCiaClock / 2) / kCiaClock);
}

int64_t Replayer::NextTickLength(const Flow &f, uint32_t rate) {
  const bool pending = f.pendingBpm >= 32 && f.pendingBpm <= 255;
  if (!pending && f.ciaTimer != 0) return TimerTickLength(uint32_t(f.ciaTimer), rate);
  return TickLength(pending ? f.pendingBpm : f.bpm, rate);
}

bool Replayer::Tick() {
  Flow &f = s_.flow;
  if (f.pendingBpm != -1) {  // the CIA takes a new timer value one tick late
    if (f.pendingBpm >= 32 && f.pendingBpm <= 255) {
      f.bpm = f.pendingBpm;
      f.ciaTimer = 0;
    }
    f.pendingBpm = -1;
  }
  const unsigned n = song_.channels;
  if (++f.tick >= f.speed) {
    f.tick = 0;
    if (f.patternDelayLeft == 0) {
      if (f.order >= 0 && f.order < kMaxOrders && f.row >= 0 && f.row < kRows) f.visited.set(size_t(f.order * kRows + f.row));
      f.playOrder = f.order;
      f.playPattern = f.pattern;
      f.playRow = f.row;
      f.playTick = 0;
      if (f.swingNext != 0) {  // SoundTracker 2.6: the two speeds take turns, a row each
        f.speed = f.swingNext;
        std::swap(f.swingNext, f.swingOther);
      }
      if (++f.rowStates[RowState()] >= 3) f.cycling = true;
      if (f.orderStarted) {
        if (console_) console_->Print("Processing order [%i/%i]\n", f.order, song_.songLength);
        f.orderStarted = false;
      }
      for (unsigned c = 0; c < n; c++) {
        PlayVoice(int(c));
        Channel &ch = s_.channels[c];
        SetPaulaVolume(int(c), ch.volume);
        SetPaulaData(int(c), ch.loopSample, ch.loopStart);
        SetPaulaLength(int(c), ch.replen);
      }
    } else {
      for (unsigned c = 0; c < n; c++) CheckEffects(int(c));
      f.playTick++;
    }
    f.row++;
    if (f.patternDelay > 0) {
      f.patternDelayLeft = f.patternDelay;
      f.patternDelay = 0;
    }
    if (f.patternDelayLeft > 0 && --f.patternDelayLeft > 0) f.row--;  // the row again
    if (f.breakFlag) {
      f.row = f.breakRow;
      f.breakRow = 0;
      f.breakFlag = false;
    }
    if (f.row >= kRows || f.positionJump) NextPosition();
  } else {
    for (unsigned c = 0; c < n; c++) CheckEffects(int(c));
    f.playTick++;
    if (f.positionJump) NextPosition();
  }
  if (f.stopped || f.cycling) return false;
  return EndCheck();
}

uint64_t Replayer::RowState() const { return RowLoopState(s_.flow.order, s_.flow.row, s_.channels); }

void Replayer::NextPosition() {
  Flow &f = s_.flow;
  f.row = f.breakRow;
  f.breakRow = 0;
  f.positionJump = false;
  f.order = (f.order + 1) & 0x7F;
  if (f.order >= song_.songLength) {
    f.order = 0;
    f.wrapped = true;
  }
  f.pattern = song_.orders[size_t(f.order)];
  f.orderStarted = true;
}

// On the row's last tick: does the next row repeat the song?
bool Replayer::EndCheck() const {
  const Flow &f = s_.flow;
  if (f.patternDelayLeft != 0 || f.tick != f.speed - 1) return true;
  if (f.wrapped) return false;
  const bool inTable = f.order >= 0 && f.order < kMaxOrders && f.row >= 0 && f.row < kRows;
  return !(inTable && f.visited.test(size_t(f.order * kRows + f.row)));
}

void Replayer::PlayVoice(int c) {
  Channel &ch = s_.channels[size_t(c)];
  if (ch.note == 0 && ch.cmd == 0) SetPaulaPeriod(c, ch.period);

  const SourceCell &cell = song_.CellAt(s_.flow.pattern, s_.flow.row, unsigned(c));
  ch.note = cell.period;
  ch.cmd = uint16_t(cell.effect << 8 | cell.param);

  if (cell.sample >= 1 && cell.sample <= 31) {
    const int index = cell.sample - 1;
    const PreparedSample &smp = song_.samples[size_t(index)];
    ch.sample = index;
    ch.start = 0;
    ch.finetune = smp.finetune;
    ch.volume = smp.volume;
    ch.length = smp.lengthWords;
    ch.replen = smp.replenWords;
    ch.loopSample = index;
    ch.loopStart = ch.waveStart = 0;
    if (smp.repeatWords > 0) {  // the sample is cut at its loop's end
      ch.loopStart = ch.waveStart = uint32_t(smp.repeatWords) * 2;
      ch.length = uint16_t(smp.repeatWords + ch.replen);
    }
    if (ch.length == 0) ch.loopSample = -1;  // nothing to play
  }

  if ((ch.note & 0xFFF) == 0) {
    CheckMoreEffects(c);
    return;
  }
  const int cmd = (ch.cmd >> 8) & 0xF;
  if ((ch.cmd & 0xFF0) == 0xE50) {  // the note in this finetune
    ch.finetune = ch.cmd & 0xF;
    SetPeriod(c);
  } else if (cmd == 3 || cmd == 5) {
    SetTonePorta(ch);
    CheckMoreEffects(c);
  } else if (cmd == 9) {  // the offset counts before and after the trigger
    CheckMoreEffects(c);
    SetPeriod(c);
  } else {
    SetPeriod(c);
  }
}

void Replayer::SetPeriod(int c) {
  Channel &ch = s_.channels[size_t(c)];
  // The first finetune-0 period at or below the stored one names the note.
  const int note = ch.note & 0xFFF;
  int i = 0;
  while (i < kNotes && note < PeriodAt(0, i)) i++;
  ch.period = int16_t(PeriodAt(ch.finetune, i));

  if ((ch.cmd & 0xFF0) != 0xED0) {
    if (!(ch.waveControl & 0x04)) ch.vibratoPos = 0;
    if (!(ch.waveControl & 0x40)) ch.tremoloPos = 0;
    SetPaulaLength(c, ch.length);
    SetPaulaData(c, ch.sample, ch.start);
    if (ch.sample < 0) {
      ch.loopSample = -1;
      SetPaulaLength(c, 1);
      ch.replen = 1;
    }
    SetPaulaPeriod(c, ch.period);
    StartDma(c);
  }
  CheckMoreEffects(c);
}

void Replayer::SetTonePorta(Channel &ch) {
  const int note = ch.note & 0xFFF;
  int i = 0;
  while (note < PeriodAt(ch.finetune, i)) {  // each table ends in 0
    if (++i >= kRowStride) {
      i = 35;
      break;
    }
  }
  if ((ch.finetune & 8) && i > 0) i--;  // negative finetunes aim a semitone lower
  ch.wantedPeriod = PeriodAt(ch.finetune, i);
  ch.tonePortDown = 0;
  if (ch.period == ch.wantedPeriod)
    ch.wantedPeriod = 0;
  else if (ch.period > ch.wantedPeriod)
    ch.tonePortDown = 1;
}

// ---- Paula ----

void Replayer::SetPaulaPeriod(int c, int period) {
  Channel &ch = s_.channels[size_t(c)];
  ch.outPeriod = period & 0xFFFF;
  int real = ch.outPeriod;
  if (real == 0)
    real = 65536;  // the counter wraps: the slowest rate
  else if (real < kMinPeriod)
    real = kMinPeriod;
  s_.voices[size_t(c)].step = StepForPeriod(kPaulaClock, uint32_t(real), rate_);
}

void Replayer::SetPaulaVolume(int c, int volume) {
  const int v = std::min(volume & 127, 64);
  s_.channels[size_t(c)].outVolume = v;
  s_.voices[size_t(c)].volume = v;
}

void Replayer::SetPaulaData(int c, int sample, uint32_t start) {
  MixVoice &v = s_.voices[size_t(c)];
  v.next.sample = sample;
  v.next.start = start;
}

void Replayer::SetPaulaLength(int c, uint16_t words) {
  MixVoice &v = s_.voices[size_t(c)];
  v.next.length = uint32_t(words) * 2;
  // A voice whose sample ran out keeps reading the tracker's silent word;
  // a new block of sound latched meanwhile is where it goes on.
  if (s_.channels[size_t(c)].dma && !v.on && v.next.sample >= 0 && v.next.length > 2) v.Trigger(v.next, v.next);
}

void Replayer::StartDma(int c) {
  MixVoice &v = s_.voices[size_t(c)];
  v.Trigger(v.next, v.next);
  if (v.current.sample < 0) v.on = false;
  s_.channels[size_t(c)].dma = true;
}

void Replayer::Retrigger(int c) {
  Channel &ch = s_.channels[size_t(c)];
  SetPaulaData(c, ch.sample, ch.start);
  SetPaulaLength(c, ch.length);
  SetPaulaPeriod(c, ch.period);
  StartDma(c);
  SetPaulaData(c, ch.loopSample, ch.loopStart);
  SetPaulaLength(c, ch.replen);
}

}  // namespace pt23
