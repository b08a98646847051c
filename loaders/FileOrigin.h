// Which tracker saved a file, read from its header or its signature: one
// reader a format, for the format table's origin column.
#pragma once

#include <cstddef>

#include "loaders/Formats.h"

// A MOD's signature is the four bytes at offset 1080 where they are text
// and the module was read with 31 samples or they name a tracker; of a
// 31-sample file with no text there, the mark SoundTracker 2.6 or Ice
// Tracker leaves at 1464 ("MTN", "IT10"); else empty (the bytes of a
// 15-sample module there are pattern data). Its tracker follows from that
// signature and the sample count.
FileOrigin ModOrigin(ByteReader &file, size_t samples);
FileOrigin S3MOrigin(ByteReader &file, size_t samples);
FileOrigin Origin669(ByteReader &file, size_t samples);
FileOrigin MTMOrigin(ByteReader &file, size_t samples);
FileOrigin PLMOrigin(ByteReader &file, size_t samples);
FileOrigin XMOrigin(ByteReader &file, size_t samples);
FileOrigin ITOrigin(ByteReader &file, size_t samples);
