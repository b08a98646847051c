// Tracker rules run on a module built in code, tick by tick, with what each
// tick left: the position, its length and the voices.
#pragma once

#include <memory>
#include <vector>

#include "engine/Console.h"
#include "loaders/ByteReader.h"
#include "loaders/Loaders.h"
#include "loaders/SourceSong.h"
#include "playback/Rules.h"
#include "tracker/TrackerRules.h"

namespace qavtest {

struct TrackerTick {
  TickPosition at;
  uint32_t frames = 0;
  std::vector<VoiceReport> voices;
  int16_t firstWord = 0;  // the tick's first output word (when mixed)
};

inline SourceSong SourceOf(const std::vector<uint8_t> &bytes) {
  ByteReader reader(bytes);
  SourceSong song;
  ReadModSource(reader, song);
  return song;
}

inline std::unique_ptr<Rules> TrackerRulesFor(const std::vector<uint8_t> &bytes) {
  Console quiet;
  quiet.SendTo(nullptr, nullptr);
  return MakeTrackerRules(SourceOf(bytes), quiet);
}

// Up to `limit` ticks from the song's start, mixed when `mix`.
inline std::vector<TrackerTick> RunTracker(Rules &rules, size_t limit, bool mix = false,
                                           StreamSettings stream = StreamSettings{}) {
  rules.Start(stream, LiveSettings{});
  std::vector<TrackerTick> ticks;
  for (uint32_t n; ticks.size() < limit && (n = rules.Step(mix)) != 0;) {
    TrackerTick t;
    t.at = rules.Position();
    t.frames = n;
    for (int c = 0; c < rules.Channels(); c++) t.voices.push_back(rules.Voice(c));
    if (mix) t.firstWord = rules.TickFrames()[0];
    ticks.push_back(t);
  }
  return ticks;
}

inline std::vector<TrackerTick> RunTracker(const std::vector<uint8_t> &bytes, size_t limit, bool mix = false) {
  std::unique_ptr<Rules> rules = TrackerRulesFor(bytes);
  return rules ? RunTracker(*rules, limit, mix) : std::vector<TrackerTick>{};
}

// The words of the next `ticks` ticks, mixed, one after another
// (`channels` words a frame).
inline std::vector<int16_t> MixedWords(Rules &rules, int ticks, unsigned channels = 1) {
  std::vector<int16_t> words;
  for (int t = 0; t < ticks; t++) {
    const uint32_t n = rules.Step(true);
    words.insert(words.end(), rules.TickFrames(), rules.TickFrames() + size_t(n) * channels);
  }
  return words;
}

}  // namespace qavtest
