// The tracker rules: each format played as its tracker plays it, one family
// of rules per tracker, from the song as its file stores it.
#pragma once

#include <memory>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"

// The rules for `song`, or null when no family plays its format yet (MODs
// of any channel count, S3Ms, 669s and MTMs so far). `console` is where the order lines go
// (a copy is kept: redirect it before).
std::unique_ptr<Rules> MakeTrackerRules(SourceSong &&song, const Console &console);
