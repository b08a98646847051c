#include "engine/Song.h"
#include "loaders/Loaders.h"

void LoaderMTM::Decode(ByteReader &, _QAVTransfer *) {}
