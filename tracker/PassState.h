// What a pass of a tracker family has counted so far: the frames it made and
// whether it has ended, and why. Every family's state carries one; the rules
// they share (FamilyRules.h) read and reset it, so it is one member.
#pragma once

#include <cstdint>

struct PassState {
  uint64_t frames = 0;        // frames this pass has made
  bool ended = false;         // no tick follows in this pass
  bool limitReached = false;  // the render limit, not the song, ended it
};
