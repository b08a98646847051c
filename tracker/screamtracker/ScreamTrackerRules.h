// The Scream Tracker 3.21 family of the tracker rules: S3Ms played as the
// tracker's replayer plays them (tracker/screamtracker/ScreamTrackerReplayer.h), their
// voices rendered by the tracker voice mixer.
//
// The tracker played some things differently on its two sound cards; these
// rules take, for each, what most players do:
// - Tick length: the Sound Blaster's timer, rate x 2.5 / tempo frames with
//   the fraction carried from tick to tick (libxmp and libopenmpt use the
//   same ideal length), except in a file the tracker provably saved with
//   its Gravis driver (SavedWithTheGravisDriver): there the PC's timer
//   chip at floor(2 x tempo / 5) Hz, as st3play times that card.
// - T below 0x20 does nothing, as on the Sound Blaster and in both peers
//   (the Gravis floors it at 19 Hz); T20 is 32, as both peers have it
//   (the Sound Blaster ignores it too).
// - An instrument without a note changes the volume at once and the sample
//   at the next note (Gravis, and always in libxmp), except in a file the
//   tracker provably saved with its Sound Blaster driver loaded
//   (SavedWithTheSoundBlasterDriver): there the new sample's data, end and
//   loop play on at once from where the voice stands, as st3play and
//   libopenmpt both play such a file. A tone portamento's instrument swaps
//   the same way.
// - An offset past a loop's end lands in the loop in every file (Gravis,
//   as both peers play it whatever the driver); the Sound Blaster stays
//   silent.
// - Stereo places left channels at 3 and right ones at 12 of 0..15 unless
//   the file stores a pan (Gravis; the Sound Blaster is hard left/right),
//   each side at the square root of its share, as the Gravis' logarithmic
//   volume pans (st3play, gus_gf1.c); a file saved with the Sound Blaster
//   driver keeps the linear law.
// - The header's master volume sets the song's level as the Sound Blaster
//   played it and both peers do, except in a file the tracker saved with
//   its Gravis driver, whose level is fixed (st3play and libopenmpt; libxmp
//   makes no difference).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/Console.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/screamtracker/ScreamTrackerReplayer.h"
#include "tracker/FamilyRules.h"
#include "tracker/mixer/Voice.h"

class ScreamTrackerRules : public FamilyRules<st321::State> {
 public:
  // Takes the song; `console` is where the order lines go.
  ScreamTrackerRules(SourceSong &&song, const Console &console);

  void Start(const StreamSettings &stream, const LiveSettings &live) override;
  void StartNextPass() override;
  uint32_t Step(bool mix) override;
  TickPosition Position() const override;
  int Channels() const override { return int(song_.fileChannels.size()); }
  VoiceReport Voice(int channel) const override;
  std::string Name() const override { return "tracker (Scream Tracker 3.21)"; }

 protected:
  bool StartsAnyOrder() const override { return true; }
  // A song channel plays on the hardware channel its setting names.
  int VoiceOf(int channel) const override {
    if (channel < 0 || size_t(channel) >= song_.fileChannels.size()) return -1;
    return song_.hardwareOf[song_.fileChannels[size_t(channel)]];
  }

 private:
  st321::PreparedSong song_;
  std::shared_ptr<SampleBank> bank_;
};
