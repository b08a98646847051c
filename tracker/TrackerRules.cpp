#include "tracker/TrackerRules.h"

#include "tracker/ProTracker.h"
#include "tracker/ScreamTracker.h"

std::unique_ptr<Rules> MakeTrackerRules(SourceSong &&song, const Console &console) {
  if (song.format == SourceFormat::kS3M) return std::make_unique<ScreamTrackerRules>(std::move(song), console);
  if (song.format != SourceFormat::kMOD || song.channels == 0) return nullptr;
  return std::make_unique<ProTrackerRules>(std::move(song), console);
}
