// --info: what each module is, printed without rendering it.
#pragma once

#include <string>
#include <vector>

#include "driver/RenderSetup.h"
#include "qav/qav.hpp"

// The block --info prints for a loaded module: format and tracker, title,
// channels, orders, the samples with their names as stored, the rules and
// the duration of one pass under them.
std::string InfoText(const std::string &path, qav::Module &song);

// The short block the listener's console prints before each song: file,
// format, tracker, title, channels and `duration` (one pass, as
// song.Duration() gives it), as --info's lines say them.
std::string SongBlock(const std::string &path, const qav::Module &song, double duration);

// Prints the block of each module on standard output, a blank line between
// them; a module that cannot be loaded is reported on standard error as the
// other runs report it. True when every one could be described.
bool DescribeAll(const std::vector<std::string> &paths, bool detect, const RenderSetup &setup);
