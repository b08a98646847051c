// Which tracker saved a file, read from its header or its signature: one
// reader a format, for the format table's origin column.
#pragma once

#include <cstddef>

#include "loaders/Formats.h"

FileOrigin ModOrigin(ByteReader &file, size_t samples);
FileOrigin S3MOrigin(ByteReader &file, size_t samples);
FileOrigin Origin669(ByteReader &file, size_t samples);
FileOrigin MTMOrigin(ByteReader &file, size_t samples);
FileOrigin PLMOrigin(ByteReader &file, size_t samples);
FileOrigin XMOrigin(ByteReader &file, size_t samples);
FileOrigin ITOrigin(ByteReader &file, size_t samples);
