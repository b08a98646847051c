#include "tracker/impulsetracker/ImpulseTrackerSong.h"

#include <algorithm>

#include "tracker/FamilyRules.h"

namespace it214 {
namespace {

// Adds one entry to the bank: its high bytes, and the points at full width
// for 16-bit data.
int AddEntry(SampleBank &bank, const std::vector<int16_t> &points, bool wide) {
  std::vector<int8_t> high(points.size());
  for (size_t i = 0; i < points.size(); i++) high[i] = int8_t(points[i] >> 8);
  bank.data.push_back(std::move(high));
  bank.wide.push_back(wide ? points : std::vector<int16_t>());
  return int(bank.data.size() - 1);
}

// A loop the data can play: its end within the data and after its begin.
PlayedLoop CheckedLoop(bool on, bool pingPong, uint32_t begin, uint32_t end, uint32_t length) {
  PlayedLoop loop;
  end = std::min(end, length);
  if (!on || begin >= end) return loop;
  loop.mode = pingPong ? LoopMode::kPingPong : LoopMode::kForward;
  loop.begin = begin;
  loop.end = end;
  return loop;
}

// The bank entry a loop plays from: the stored points for a forward loop;
// for a ping-pong one the points up to its end and the loop backwards.
void LayOut(PlayedLoop &loop, const std::vector<int16_t> &points, int plain, bool wide, SampleBank &bank) {
  if (loop.mode != LoopMode::kPingPong) {
    loop.bank = plain;
    return;
  }
  std::vector<int16_t> laid(points.begin(), points.begin() + long(loop.end));
  for (uint32_t i = loop.end; i-- > loop.begin;) laid.push_back(points[i]);
  loop.bank = AddEntry(bank, laid, wide);
}

}  // namespace

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  PreparedSong p;
  p.song = source.it;
  const it::Song &s = *p.song;
  p.instrumentMode = s.Has(it::kInstruments);
  p.linearSlides = s.Has(it::kLinearSlides);
  p.oldEffects = s.Has(it::kOldEffects);
  p.compatibleGxx = s.Has(it::kCompatibleGxx);
  p.stereo = s.Has(it::kStereo);
  for (uint8_t order : s.orders)
    if (order < it::kMaxPatterns) p.playable = true;
  // libopenmpt plays an IT at its mixing volume as it plays an S3M at its
  // master volume.
  p.levelMillibels = PreampMillibels(s.mixVolume);
  bank.data.clear();
  bank.wide.clear();
  for (const it::Sample &stored : s.samples) {
    PreparedSample ps;
    ps.length = uint32_t(stored.data.size());
    ps.present = ps.length > 0;
    if (ps.present) {
      const bool wide = stored.flags & it::kSample16Bit;
      ps.bank = AddEntry(bank, stored.data, wide);
      ps.loop = CheckedLoop(stored.flags & it::kSampleLoop, stored.flags & it::kSamplePingPong, stored.loopBegin,
                            stored.loopEnd, ps.length);
      ps.sustain = CheckedLoop(stored.flags & it::kSampleSustain, stored.flags & it::kSampleSustainPingPong,
                               stored.sustainBegin, stored.sustainEnd, ps.length);
      LayOut(ps.loop, stored.data, ps.bank, wide, bank);
      LayOut(ps.sustain, stored.data, ps.bank, wide, bank);
    }
    p.samples.push_back(ps);
  }
  return p;
}

}  // namespace it214
