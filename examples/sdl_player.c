/* Plays a module through SDL2's audio callback, as a game would: the audio
 * thread pulls PCM from the module whenever the device needs more, and the
 * main thread only waits for the song to end.
 *
 *   sdl_player SONG.MOD
 */
#include <stdio.h>
#include <string.h>

#include <SDL.h>
#include <qav/qav.h>

struct song {
  qav_module *module;
  SDL_atomic_t ended;
};

/* Runs on SDL's audio thread, the only thread that reads the module while
 * the device plays. */
static void SDLCALL fill_audio(void *user, Uint8 *stream, int bytes) {
  struct song *song = user;
  size_t frames = (size_t)bytes / sizeof(int16_t);
  size_t got = qav_module_read(song->module, (int16_t *)stream, frames);
  if (got < frames) {
    memset(stream + got * sizeof(int16_t), 0, (frames - got) * sizeof(int16_t)); /* silence after the end */
    SDL_AtomicSet(&song->ended, 1);
  }
}

int main(int argc, char **argv) {
  struct song song;
  SDL_AudioSpec want, have;
  SDL_AudioDeviceID device;
  int error;

  if (argc != 2) {
    fprintf(stderr, "usage: sdl_player MODULE\n");
    return 2;
  }
  song.module = qav_module_create_from_file(argv[1], 0, NULL, NULL, &error, NULL, 0);
  if (!song.module) {
    fprintf(stderr, "sdl_player: '%s': %s\n", argv[1], qav_error_string(error));
    return 1;
  }
  SDL_AtomicSet(&song.ended, 0);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    fprintf(stderr, "sdl_player: %s\n", SDL_GetError());
    qav_module_destroy(song.module);
    return 1;
  }
  SDL_zero(want);
  want.freq = 44100;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = fill_audio;
  want.userdata = &song;
  device = SDL_OpenAudioDevice(NULL, 0, &want, &have, 0); /* exactly the format asked for */
  if (device == 0) {
    fprintf(stderr, "sdl_player: %s\n", SDL_GetError());
    SDL_Quit();
    qav_module_destroy(song.module);
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  while (!SDL_AtomicGet(&song.ended)) SDL_Delay(10);
  SDL_CloseAudioDevice(device); /* stops the callback before the module goes */
  SDL_Quit();
  qav_module_destroy(song.module);
  return 0;
}
