#include "tracker/protracker/ProTrackerTiming.h"


namespace pt23 {

namespace {

// A CIA reading at least this long is suspect: a tempo command meant as a
// speed stretches a song many times over.
constexpr double kLongSongSeconds = 600;
// The rate the ticks are counted at.
constexpr uint32_t kRate = 44100;
// No song is measured past this; a longer one counts as this long.
constexpr double kScanLimitSeconds = 3 * 3600;

// The tempo commands' test: some Fxx of 20..63 (a slow tempo, or a speed
// of 32 to 99 ticks), and no row that sets both a speed and a tempo,
// which only a CIA song would do.
bool SetsSlowTempos(const PreparedSong &song) {
  bool slowTempo = false;
  for (const std::vector<SourceCell> &pattern : song.patterns)
    for (size_t row = 0; row + song.channels <= pattern.size(); row += song.channels) {
      bool speed = false, tempo = false;
      for (unsigned c = 0; c < song.channels; c++) {
        const SourceCell &cell = pattern[row + c];
        if (cell.effect != 0xF) continue;
        if (cell.param < 0x20) {
          speed = true;
        } else {
          tempo = true;
          slowTempo = slowTempo || cell.param < 100;
        }
      }
      if (speed && tempo) return false;
    }
  return slowTempo;
}

}  // namespace

double SongSeconds(const PreparedSong &song, double limit) {
  State state;
  Replayer::Reset(song, state);  // no sample bank: the invert loop is left out
  double seconds = 0;
  for (bool more = true; more && seconds < limit;) {
    seconds += double(Replayer::NextTickLength(state.flow, kRate)) / 4294967296.0 / kRate;
    Replayer replayer(song, state, kRate, nullptr);
    more = replayer.Tick();
  }
  return seconds;
}

bool PlaysByVBlank(const PreparedSong &song) {
  if (!song.vblankCandidate || !SetsSlowTempos(song)) return false;
  PreparedSong reading = song;
  reading.vblank = false;
  const double cia = SongSeconds(reading, kScanLimitSeconds);
  if (cia < kLongSongSeconds) return false;
  reading.vblank = true;
  return SongSeconds(reading, cia) < cia;
}

}  // namespace pt23
