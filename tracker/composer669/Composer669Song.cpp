#include "tracker/composer669/Composer669Song.h"

#include <algorithm>

namespace c669 {

PreparedSong PrepareSong(SourceSong &source, SampleBank &bank) {
  PreparedSong song;
  Source669 &in = source.c669;
  // The tempo and break lists hold 128 patterns; a count past them is damage.
  const size_t patterns = std::min<size_t>(in.patterns.size(), kOrders);
  song.orders = source.orders;
  song.orders.resize(kOrders, 0xFF);
  // The song runs to the first order that names no stored pattern (the
  // 0xFF end marker, or a damaged entry).
  while (size_t(song.songLength) < kOrders && song.orders[size_t(song.songLength)] < patterns) song.songLength++;
  song.restart = in.loopOrder < song.songLength ? in.loopOrder : 0;
  song.unis = in.marker == "JN";
  song.tempo.assign(in.tempo.begin(), in.tempo.end());
  song.breaks.assign(in.breaks.begin(), in.breaks.end());
  song.patterns = std::move(in.patterns);
  for (auto &pattern : song.patterns) pattern.resize(size_t(kRows) * kChannels, {kEmptyNote, 0x00, kNoCommand});

  bank.data.clear();
  for (Source669Sample &s : in.samples) {
    PreparedSample p;
    p.length = uint32_t(s.data.size());
    // A loop ending past the sample and starting at 0 is how the files say
    // "no loop" (0xFFFFF is the usual value); one starting later runs to the
    // sample's end.
    uint32_t end = s.loopEnd;
    if (end > s.length && s.loopStart == 0) end = 0;
    end = std::min({end, s.length, p.length});
    if (end > s.loopStart) {
      p.loopStart = s.loopStart;
      p.loopEnd = end;
    }
    song.samples.push_back(p);
    bank.data.push_back(std::move(s.data));
  }
  in.samples.clear();
  return song;
}

}  // namespace c669
