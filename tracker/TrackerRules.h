// The tracker rules' one door: each format played as its tracker plays it,
// one family of rules per tracker (a folder each under tracker/), from the
// song as its file stores it. Nothing outside tracker/ needs more than this.
#pragma once

#include <memory>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"

// The rules for `song`, or null when no family plays its format (the
// families play MODs of any channel count, S3Ms, XMs, MTMs, 669s and PLMs).
// `console` is where the order lines go (a copy is kept: redirect it
// before).
std::unique_ptr<Rules> MakeTrackerRules(SourceSong &&song, const Console &console);
