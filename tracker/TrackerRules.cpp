#include "tracker/TrackerRules.h"

#include "tracker/DisorderTracker.h"
#include "tracker/ProTracker.h"

std::unique_ptr<Rules> MakeTrackerRules(SourceSong &&song, const Console &console) {
  // ---- PLM
  if (song.format == SourceFormat::kPLM) return std::make_unique<DisorderTrackerRules>(std::move(song), console);
  // ---- end PLM
  if (song.format != SourceFormat::kMOD || song.channels == 0) return nullptr;
  return std::make_unique<ProTrackerRules>(std::move(song), console);
}
