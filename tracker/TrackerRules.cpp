#include "tracker/TrackerRules.h"

#include "tracker/FastTracker.h"
#include "tracker/ProTracker.h"

std::unique_ptr<Rules> MakeTrackerRules(SourceSong &&song, const Console &console) {
  if (song.format == SourceFormat::kXM && song.xm) return std::make_unique<FastTrackerRules>(std::move(song), console);
  if (song.format != SourceFormat::kMOD || song.channels == 0) return nullptr;
  return std::make_unique<ProTrackerRules>(std::move(song), console);
}
