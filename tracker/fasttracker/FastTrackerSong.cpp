#include "tracker/fasttracker/FastTrackerSong.h"

#include <algorithm>

#include "tracker/fasttracker/FastTrackerModSong.h"

namespace ft2 {

namespace {

// A forward loop must be longer than the voice's "no loop" size (two points).
constexpr uint32_t kShortestLoop = 3;

// Lays out one sample's points in the bank (see SampleLayout).
SampleLayout LayOut(const xm::Sample &s, SampleBank &bank) {
  SampleLayout l;
  const uint32_t length = std::min<uint32_t>(s.length, uint32_t(s.data.size()));
  if (length == 0) return l;
  l.bank = int(bank.data.size());
  std::vector<int16_t> points(s.data.begin(), s.data.begin() + length);
  if (s.loop == xm::Loop::kNone) {
    l.playEnd = length;
  } else {
    const uint32_t start = s.loopStart, end = s.loopStart + s.loopLength;
    std::vector<int16_t> loop(points.begin() + start, points.begin() + end);
    if (s.loop == xm::Loop::kPingPong) loop.insert(loop.end(), loop.rbegin(), loop.rend());
    std::vector<int16_t> once = loop;
    while (loop.size() < kShortestLoop) loop.insert(loop.end(), once.begin(), once.end());
    l.loopStart = start;
    l.loopLength = uint32_t(loop.size());
    // The first pass runs from the start through one whole turn of the loop;
    // the voice then goes on in that turn again.
    points.resize(start);
    points.insert(points.end(), loop.begin(), loop.end());
    l.playEnd = uint32_t(points.size());
  }
  // The bank keeps each point's high byte beside it: the blocks are bounded
  // by those.
  std::vector<int8_t> high(points.size());
  for (size_t i = 0; i < points.size(); i++) high[i] = int8_t(points[i] >> 8);
  bank.wide.resize(bank.data.size());
  bank.data.push_back(std::move(high));
  bank.wide.push_back(std::move(points));
  return l;
}

}  // namespace

const xm::Instrument *PreparedSong::Instrument(int n) const {
  if (n < 1 || size_t(n) > song->instruments.size()) return nullptr;
  const xm::Instrument &ins = song->instruments[size_t(n) - 1];
  return ins.samples.empty() ? nullptr : &ins;
}

const xm::Sample *PreparedSong::Sample(int instrument, int sample) const {
  const xm::Instrument *ins = Instrument(instrument);
  if (!ins || sample < 0 || size_t(sample) >= ins->samples.size()) return nullptr;
  return &ins->samples[size_t(sample)];
}

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  if (!source.xm && source.format == SourceFormat::kMOD) source.xm = FastTrackerSongOfMod(source);
  PreparedSong p;
  p.song = source.xm ? source.xm : std::make_shared<const xm::Song>();
  p.layouts.resize(p.song->instruments.size() + 1);
  for (size_t i = 0; i < p.song->instruments.size(); i++)
    for (const xm::Sample &s : p.song->instruments[i].samples) p.layouts[i + 1].push_back(LayOut(s, bank));
  return p;
}


}  // namespace ft2
