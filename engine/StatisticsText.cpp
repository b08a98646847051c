/*
 * Builds a render's closing messages as strings, printing nothing and sharing no state between
 * calls.
 */
#include "engine/StatisticsText.h"

#include <cstdio>

std::string StatisticsText(float elapsed, uint16_t seconds) {
  char text[256];
  // Usage is processor time over music time: 3 seconds spent on 120 seconds of music gives 2.50%.
  std::snprintf(text, sizeof text,
                "That took %f seconds\n"
                "Generated %i seconds of music\n"
                "Estimated CPU usage %.2f%%\n",
                double(elapsed), int(seconds), double(elapsed) / double(seconds) * 100);
  return text;
}

std::string FarewellText(uint32_t mixRate, uint8_t bits, unsigned channels) {
  char text[256];
  std::snprintf(text, sizeof text,
                "Now load the 'QAVOUT.RAW' file in the directory of your module into an audio\n"
                "editor with the settings of %iHz, %i bits, %s, signed audio.\n",
                int(mixRate), int(bits), channels == 2 ? "stereo" : "mono");
  return text;
}

std::string RenderStoppedText(const std::string &modulePath, const std::string &output) {
  // Joined as strings, since a long path could overflow a fixed buffer's limit and be cut; 65535
  // is the largest uint16_t, the type StatisticsText takes.
  return "Render stopped: '" + modulePath +
         "' plays longer than 65535 seconds, the most the statistics can count; " + output +
         " keeps the music up to there\n";
}
