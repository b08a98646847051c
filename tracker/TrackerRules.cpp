/*
 * Picks the rules for a song by testing its format case by case; the first match moves the song
 * into the new object and returns, so each later test still sees it whole.
 */
#include "tracker/TrackerRules.h"

#include "tracker/composer669/Composer669Rules.h"
#include "tracker/disordertracker/DisorderTrackerRules.h"
#include "tracker/fasttracker/FastTrackerModSong.h"
#include "tracker/fasttracker/FastTrackerRules.h"
#include "tracker/impulsetracker/ImpulseTrackerRules.h"
#include "tracker/multitracker/MultiTrackerRules.h"
#include "tracker/protracker/ProTrackerRules.h"
#include "tracker/screamtracker/ScreamTrackerRules.h"

std::unique_ptr<Rules> MakeTrackerRules(SourceSong &&song, const Console &console) {
  if (song.format == SourceFormat::k669) return std::make_unique<Composer669Rules>(std::move(song), console);
  // With zero channels the caller gets null and `song` stays unmoved, as for a MOD below.
  if (song.format == SourceFormat::kMTM)
    return song.channels == 0 ? nullptr : std::make_unique<MultiTrackerRules>(std::move(song), console);
  if (song.format == SourceFormat::kS3M) return std::make_unique<ScreamTrackerRules>(std::move(song), console);
  // An XM whose `xm` is unset falls through to the kMOD test and ends as null; an IT without `it`
  // does too.
  if (song.format == SourceFormat::kXM && song.xm) return std::make_unique<FastTrackerRules>(std::move(song), console);
  if (song.format == SourceFormat::kIT && song.it) return std::make_unique<ImpulseTrackerRules>(std::move(song), console);
  if (song.format == SourceFormat::kPLM) return std::make_unique<DisorderTrackerRules>(std::move(song), console);
  if (song.format != SourceFormat::kMOD || song.channels == 0) return nullptr;
  // Only MODs with channels get here, and this must be asked before either move empties the song.
  if (PlaysAsFastTrackerMod(song)) return std::make_unique<FastTrackerRules>(std::move(song), console);
  return std::make_unique<ProTrackerRules>(std::move(song), console);
}
