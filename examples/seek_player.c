/* What a player's seek bar needs: the song's length before it plays, a jump
 * to any point, and where the song stands after it.
 *
 *   seek_player SONG.MOD
 *
 * Prints the length, then jumps to each tenth of the song and prints the
 * order, row and time it landed on.
 */
#include <stdio.h>

#include <qav/qav.h>

int main(int argc, char **argv) {
  static unsigned char file[1 << 24];
  int16_t pcm[1024];
  qav_position at;
  int error, tenth;
  size_t size;
  FILE *in = argc > 1 ? fopen(argv[1], "rb") : NULL;
  if (!in) {
    fprintf(stderr, "usage: seek_player MODULE\n");
    return 2;
  }
  size = fread(file, 1, sizeof file, in);
  fclose(in);
  qav_module *song = qav_module_create_from_memory(file, size, argv[1], NULL, NULL, &error);
  if (!song) {
    fprintf(stderr, "%s: %s\n", argv[1], qav_error_string(error));
    return 1;
  }
  const double length = qav_module_duration_seconds(song); /* no rendering */
  printf("%s: %d:%06.3f\n", qav_module_title(song), (int)length / 60, length - 60 * ((int)length / 60));
  for (tenth = 0; tenth < 10; tenth++) {
    qav_module_seek_seconds(song, length * tenth / 10);
    qav_module_position(song, &at);
    printf("%3d%%: order %d, row %d, %.3f s\n", tenth * 10, at.order, at.row, at.seconds);
    qav_module_read(song, pcm, 1024); /* the frames a full read has here */
  }
  qav_module_destroy(song);
  return 0;
}
