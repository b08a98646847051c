/* A player's pattern view, VU meter and subsong menu from the calls alone:
 * the subsongs, then for each row the song reaches the cells in the
 * tracker's notation and a meter per channel.
 *
 *   pattern_view SONG.XM [ROWS]   (the first ROWS rows played, default 16)
 */
#include <stdio.h>
#include <stdlib.h>

#include <qav/qav.h>

int main(int argc, char **argv) {
  const qav_option tracker[] = {{QAV_SETTING_PLAYBACK, QAV_PLAYBACK_TRACKER}};
  int16_t pcm[1 << 16];
  char cell[32];
  int error, rows = argc > 2 ? atoi(argv[2]) : 16, shown = 0, last = -1;
  qav_module *m = argc > 1 ? qav_module_create_from_file_with_options(argv[1], QAV_DETECT_ANY, tracker, 1, NULL,
                                                                      NULL, &error, NULL, 0)
                           : NULL;
  if (!m) return fprintf(stderr, "usage: pattern_view MODULE [ROWS] (a module the tracker rules play)\n"), 1;
  for (int s = 0; s < qav_module_subsongs(m); s++) {
    qav_module_select_subsong(m, s);
    printf("subsong %d: %.1f s from order %d\n", s + 1, qav_module_duration_seconds(m), qav_module_current_order(m));
  }
  qav_module_select_subsong(m, 0);
  qav_module_channel_vu(m, 0); /* the meters run from here on */
  while (shown < rows && qav_module_read_tick(m, pcm, sizeof pcm / sizeof pcm[0]) > 0) {
    qav_position at;
    qav_module_position(m, &at);
    if (at.tick != 0 || at.row == last) continue; /* one line per row, at its first tick */
    last = at.row;
    printf("%02X |", at.row);
    for (int c = 0; c < qav_module_channels(m) && c < 8; c++) {
      const float vu = qav_module_channel_vu(m, c); /* 0..1 of full scale */
      qav_module_format_cell(m, at.pattern, at.row, c, cell, sizeof cell);
      printf(" %s %c", cell, " .:|#"[vu <= 0 ? 0 : vu < 0.02f ? 1 : vu < 0.06f ? 2 : vu < 0.15f ? 3 : 4]);
    }
    printf("\n");
    shown++;
  }
  qav_module_destroy(m);
  return 0;
}
