// How the command line asks each module to be loaded and rendered: the
// rules, the listening settings, the repeats, where to start and the render
// limit. The defaults are the library's own, the program's plain render.
#pragma once

#include <vector>

#include "qav/qav.hpp"

struct RenderSetup {
  bool tracker = false;         // QAV_PLAYBACK_TRACKER (the default with options), given at the load
  int rate = 0;                 // --rate; 0: 44,100 Hz
  int stereoSeparation = -1;    // --stereo[=PERCENT]; -1: mono
  bool separationGiven = false;  // =PERCENT given; else the rules' own
  int interpolation = QAV_INTERPOLATION_NEAREST;  // --interpolation
  bool precise = false;         // --precise
  int gainMillibels = 0;        // --gain, in 1/100 dB
  bool hasRepeat = false;       // --repeat was given
  int repeat = 0;               // --repeat: passes after the first, -1 for ever
  double startSeconds = -1;     // --start; -1: from the beginning
  int startOrder = -1;          // --start-order; -1: none
  int startRow = 0;
  int subsong = -1;             // --subsong N, from 0 here (N - 1); -1: the first
  bool allSubsongs = false;     // --subsong all: -o DIR/ writes each to its own file
  double maxSeconds = 0;        // --max-seconds; 0: the library's limit
};

// The settings the library takes only at the load. The rules are always
// named: the command line chose them, by default or with --classic.
inline std::vector<qav_option> LoadOptions(const RenderSetup &setup) {
  return {{QAV_SETTING_PLAYBACK, setup.tracker ? QAV_PLAYBACK_TRACKER : QAV_PLAYBACK_CLASSIC}};
}

// The library applies a render limit to each pass; with repeats the limit
// is the whole output's, so the render loop applies it instead.
inline bool LimitsWholeOutput(const RenderSetup &setup) { return setup.hasRepeat && setup.maxSeconds > 0; }

// Gives a freshly loaded module the settings; the option reader has
// checked every value, so the library takes them all.
inline void ApplySetup(qav::Module &song, const RenderSetup &setup) {
  if (setup.rate > 0) song.Set(QAV_SETTING_SAMPLE_RATE, setup.rate);
  if (setup.stereoSeparation >= 0) {
    song.Set(QAV_SETTING_CHANNELS, 2);
    if (setup.separationGiven) song.Set(QAV_SETTING_STEREO_SEPARATION, setup.stereoSeparation);
  }
  song.Set(QAV_SETTING_INTERPOLATION, setup.interpolation);
  song.Set(QAV_SETTING_PRECISE, setup.precise ? 1 : 0);
  if (setup.gainMillibels != 0) song.Set(QAV_SETTING_GAIN, setup.gainMillibels);
  if (setup.hasRepeat) song.Set(QAV_SETTING_REPEAT_COUNT, setup.repeat);
  if (setup.maxSeconds > 0 && !LimitsWholeOutput(setup)) song.SetMaxSeconds(setup.maxSeconds);
}
