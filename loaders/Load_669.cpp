#include "engine/Song.h"
#include "loaders/Loaders.h"

void Loader669::Decode(ByteReader &, _QAVTransfer *) {}
