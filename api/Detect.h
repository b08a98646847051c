// Recognises a module format from the bytes at the start of a file.
#pragma once

#include <cstddef>
#include <cstdint>

// How many leading bytes DetectFormat looks at, at most.
constexpr size_t kDetectBytes = 1084;

// The format name of an IT file, which no classic loader reads: the
// tracker rules read it themselves.
constexpr const char *kITFormat = "IT";

// The name suffix that selects the loader for this content ("MOD", "S3M",
// "MTM", "PLM", "669", ".XM" or kITFormat), or null when no signature matches.
const char *DetectFormat(const uint8_t *data, size_t size);
