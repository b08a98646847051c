// The program's one player and the routines that show a developer what a
// loader produced. The routines act on MPlay unless given another player;
// main does not call them.
#pragma once

#include "engine/QAV.h"

extern ModulePlayer MPlay;

// Song name and counts.
void Display_Info(const ModulePlayer &player = MPlay);
// One line per sample, then the prompt a menu would show.
void Display_Samples(const ModulePlayer &player = MPlay);
// Writes sample i's data to SAMPLE<i>.RAW in the current directory.
void Save_Samples(const ModulePlayer &player = MPlay);
