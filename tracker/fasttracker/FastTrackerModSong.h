// MODs of more than four channels under the tracker rules: the multichannel
// trackers that wrote them (FastTracker, TakeTracker, Octalyser, Digital
// Tracker, Mod's Grave, ...) played them the way FastTracker 2 plays an XM,
// and FastTracker 2 loads such a MOD into its own song and plays it with its
// XM replayer. So do these rules: the MOD is turned into the XM song
// FastTracker 2's MOD loader makes of it, and the FastTracker 2 family
// plays that.
#pragma once

#include <memory>

#include "loaders/SourceSong.h"
#include "loaders/XMSource.h"

// True when the FastTracker 2 family plays `song` (a MOD as stored): any
// MOD of more than four channels, whatever its signature, except
// StarTrekker's FLT8, which stays with the ProTracker family's StarTrekker
// rules. Four channels and fewer stay with ProTracker.
bool PlaysAsFastTrackerMod(const SourceSong &song);

// The song FastTracker 2 makes of a MOD when it loads one: Amiga periods
// matched to notes, the samples turned into one-sample instruments, the
// few commands its loader rewrites rewritten, and the channels' fixed
// Amiga pans (xm::Song::channelPans).
std::shared_ptr<const xm::Song> FastTrackerSongOfMod(const SourceSong &mod);
