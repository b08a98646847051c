// The lines that close a render in the plain mode: what it cost, how much
// music it made, and how to open the raw file it wrote. The driver prints
// the first part after every file output, the farewell only after
// QAVOUT.RAW.
#pragma once

#include <cstdint>
#include <string>

// "That took ...", "Generated ... seconds of music" and "Estimated CPU
// usage ...", for `seconds` of music rendered in `elapsed` whole seconds of
// processor time.
std::string StatisticsText(float elapsed, uint16_t seconds);

// The two lines telling how to open QAVOUT.RAW in an audio editor, with the
// settings it was written with (`channels` 1 says "mono", 2 "stereo").
std::string FarewellText(uint32_t mixRate, uint8_t bits, unsigned channels);

// The warning that the render limit cut a song: `output` names where the
// music went, as it is to be read ("'QAVOUT.RAW'", "standard output").
std::string RenderStoppedText(const std::string &modulePath, const std::string &output);
