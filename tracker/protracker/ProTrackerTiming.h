// Whether a ProTracker module was written for VBlank timing, where every
// Fxx sets the ticks per row, rather than the CIA timing ProTracker 2.3
// plays by, where Fxx from 20 sets the tempo. Both files look the same;
// the peers agree on a test that reads the song's length both ways.
#pragma once

#include "tracker/protracker/ProTrackerReplayer.h"

namespace pt23 {

// How long the song plays from its start, in seconds, under the timing
// `song.vblank` names; counting stops at `limit`.
double SongSeconds(const PreparedSong &song, double limit);

// True when `song` (a 4-channel M.K. module) plays by VBlank: it sets
// tempos below 100 but never a speed and a tempo on one row, lasts 10
// minutes or more by the CIA, and ends sooner when each Fxx is a speed.
bool PlaysByVBlank(const PreparedSong &song);

}  // namespace pt23
