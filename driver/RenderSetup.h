// How the command line asks each module to be rendered: the listening
// settings and the render limit. The defaults are the library's own, the
// program's plain render.
#pragma once

#include "qav/qav.hpp"

struct RenderSetup {
  int rate = 0;                 // --rate; 0: 44,100 Hz
  int stereoSeparation = -1;    // --stereo[=PERCENT]; -1: mono
  int interpolation = QAV_INTERPOLATION_NEAREST;  // --interpolation
  bool precise = false;         // --precise
  double maxSeconds = 0;        // --max-seconds; 0: the library's limit
};

// Gives a freshly loaded module the settings; the option reader has
// checked every value, so the library takes them all.
inline void ApplySetup(qav::Module &song, const RenderSetup &setup) {
  if (setup.rate > 0) song.Set(QAV_SETTING_SAMPLE_RATE, setup.rate);
  if (setup.stereoSeparation >= 0) {
    song.Set(QAV_SETTING_CHANNELS, 2);
    song.Set(QAV_SETTING_STEREO_SEPARATION, setup.stereoSeparation);
  }
  song.Set(QAV_SETTING_INTERPOLATION, setup.interpolation);
  song.Set(QAV_SETTING_PRECISE, setup.precise ? 1 : 0);
  if (setup.maxSeconds > 0) song.SetMaxSeconds(setup.maxSeconds);
}
