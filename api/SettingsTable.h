// Every setting of a module in one table: its key, its name, the values it
// takes, its default and whether it can change while the song plays. The
// library checks settings against it and the program builds its options
// from it, so the two cannot disagree.
#pragma once

#include <climits>
#include <cstddef>

#include "engine/RenderSettings.h"
#include "qav/qav.h"

struct SettingRow {
  int key;            // a QAV_SETTING_...
  const char *name;   // as messages name it
  int lowest, highest;
  int fallback;       // the default
  bool live;          // may change at any time; else only before the first read
};

inline constexpr SettingRow kSettingTable[] = {
    {QAV_SETTING_SAMPLE_RATE, "sample rate", int(kMinMixRate), int(kMaxMixRate), 44100, false},
    {QAV_SETTING_CHANNELS, "channels", 1, 2, 1, false},
    {QAV_SETTING_STEREO_SEPARATION, "stereo separation", 0, int(kMaxStereoSeparation), 100, true},
    {QAV_SETTING_INTERPOLATION, "interpolation", QAV_INTERPOLATION_NEAREST, QAV_INTERPOLATION_SINC,
     QAV_INTERPOLATION_NEAREST, true},
    {QAV_SETTING_PRECISE, "precise", 0, 1, 0, false},
    {QAV_SETTING_PLAYBACK, "playback", QAV_PLAYBACK_CLASSIC, QAV_PLAYBACK_TRACKER, QAV_PLAYBACK_CLASSIC, false},
    {QAV_SETTING_REPEAT_COUNT, "repeat count", -1, INT_MAX, 0, false},
    {QAV_SETTING_GAIN, "gain", kMinGainMillibels, kMaxGainMillibels, 0, true},
    {QAV_SETTING_TEMPO_FACTOR, "tempo factor", 250, 4000, 1000, true},
    {QAV_SETTING_PITCH_FACTOR, "pitch factor", -2400, 2400, 0, true},
};

// The settings only the tracker rules play: the classic engine has no
// means to them, so there only their defaults are taken.
inline bool TrackerRulesOnly(int key) { return key == QAV_SETTING_TEMPO_FACTOR || key == QAV_SETTING_PITCH_FACTOR; }
// A value of a setting both rules take that only the tracker rules play.
inline bool TrackerRulesOnlyValue(int key, int value) {
  return key == QAV_SETTING_INTERPOLATION && value == QAV_INTERPOLATION_SINC;
}
inline constexpr size_t kSettingCount = sizeof kSettingTable / sizeof kSettingTable[0];

// The render limit is set in seconds: by default, and at most for the
// program, the most its statistics can count.
inline constexpr double kDefaultMaxSeconds = 65535;
inline constexpr double kLargestMaxSeconds = 4e9;

// The table's row for `key`, or null for a key this version does not know.
inline const SettingRow *FindSetting(int key) {
  for (const SettingRow &row : kSettingTable)
    if (row.key == key) return &row;
  return nullptr;
}

inline size_t SettingIndex(const SettingRow &row) { return size_t(&row - kSettingTable); }

inline bool SettingAllows(const SettingRow &row, int value) { return value >= row.lowest && value <= row.highest; }
