// A file without a signature is read as a 15-sample module, the layout
// that has none; so is any file at all. The tracker rules take it as one
// only when its 600-byte header could be one, by the tests both peers that
// read such files apply (libxmp's st_test, libopenmpt's M15 header check),
// each at the looser of their two limits, so that no file either peer
// plays is refused.
#pragma once

#include <cstdint>
#include <string>

constexpr uint64_t kFifteenSampleHeaderBytes = 600;

// Why `header` (the file's first 600 bytes, of a file of `fileBytes`) is
// no 15-sample module's, as a clause that follows the file's name; empty
// when it may be one.
std::string WhyNoFifteenSampleHeader(const uint8_t *header, uint64_t fileBytes);
