#include "engine/Song.h"
#include "loaders/Loaders.h"

void LoaderFAR::Decode(ByteReader &, _QAVTransfer *) {}
