// The SDL2 functions playback calls, found at run time.
#pragma once

#include <SDL.h>

#include "driver/SharedLibrary.h"

// A name added here gains a pointer member and becomes required: FindAll's && chain stops at the
// first symbol not found, leaving it and the later pointers null.
#define QAV_SDL_FUNCTIONS(X)                                                                                 \
  X(SDL_SetHint) X(SDL_Init) X(SDL_Quit) X(SDL_GetError) X(SDL_GetVersion) X(SDL_OpenAudioDevice)             \
  X(SDL_PauseAudioDevice) X(SDL_LockAudioDevice) X(SDL_UnlockAudioDevice) X(SDL_CloseAudioDevice)

struct SdlLibrary {
  SharedLibrary library{"libSDL2-2.0.so.0", "libsdl2-2.0-0"};
  QAV_SDL_FUNCTIONS(QAV_LIBRARY_MEMBER)

  bool FindAll() { return true QAV_SDL_FUNCTIONS(QAV_LIBRARY_FIND); }
};
