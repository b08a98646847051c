/* A game's background music: one module that loops for ever, pulled a
 * video frame's worth at a time, as a game's audio callback would pull it.
 *
 *   game_loop SONG.MOD SECONDS > music.raw
 *
 * Writes SECONDS of music (signed 16-bit stereo, 44,100 Hz) to standard
 * output and says on standard error where each new pass of the song began.
 */
#include <stdio.h>
#include <stdlib.h>

#include <qav/qav.h>

int main(int argc, char **argv) {
  static unsigned char file[1 << 24];
  int16_t pcm[2 * 735]; /* 1/60 s of stereo frames */
  qav_position at;
  int error, pass = 0;
  long frame, frames;
  size_t size;
  FILE *in = argc > 2 ? fopen(argv[1], "rb") : NULL;
  if (!in) {
    fprintf(stderr, "usage: game_loop MODULE SECONDS\n");
    return 2;
  }
  size = fread(file, 1, sizeof file, in);
  fclose(in);
  const qav_option options[] = {{QAV_SETTING_CHANNELS, 2}, {QAV_SETTING_REPEAT_COUNT, -1}};
  qav_module *song = qav_module_create(file, size, argv[1], options, 2, NULL, NULL, &error);
  if (!song) {
    fprintf(stderr, "%s: %s\n", argv[1], qav_error_string(error));
    return 1;
  }
  fprintf(stderr, "one pass lasts %.3f s\n", qav_module_duration_seconds(song));
  frames = atol(argv[2]) * 44100L;
  for (frame = 0; frame < frames; frame += 735) {
    /* With the repeat count at -1 a read is always full. */
    size_t got = qav_module_read(song, pcm, 735);
    fwrite(pcm, sizeof pcm[0], 2 * got, stdout);
    qav_module_position(song, &at);
    if (at.pass != pass) {
      pass = at.pass;
      fprintf(stderr, "pass %d began by %.3f s\n", pass, (double)(frame + 735) / 44100);
    }
  }
  qav_module_destroy(song);
  return 0;
}
