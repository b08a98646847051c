#include "loaders/Loaders.h"

bool LoaderLIQ::Load(const char *) { return true; }
void LoaderLIQ::Describe(ByteReader &) {}
