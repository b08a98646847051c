#include "engine/Song.h"
#include "loaders/Loaders.h"

void LoaderXM::Decode(ByteReader &, _QAVTransfer *) {}
