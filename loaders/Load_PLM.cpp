#include "engine/Song.h"
#include "loaders/Loaders.h"

void LoaderPLM::Decode(ByteReader &, _QAVTransfer *) {}
