/* The native side of the web tests: renders a module from memory, as the
 * wasm build does, with settings given as NUMBER=VALUE (qav_setting
 * numbers), and writes the raw PCM to standard output. On failure: the
 * library's detail on standard error and exit status 1.
 *
 *   qav_native_render FILE NAME [SETTING=VALUE ...]
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <qav/qav.h>

int main(int argc, char **argv) {
  enum { kMaxSettings = 16, kFrames = 4096 };
  qav_option options[kMaxSettings];
  size_t count = 0, size = 0, got;
  unsigned char *data = NULL;
  char detail[512];
  int error, i;
  int16_t pcm[kFrames * 2];
  FILE *in;
  qav_module *m;
  if (argc < 3 || argc - 3 > kMaxSettings) {
    fprintf(stderr, "usage: %s FILE NAME [SETTING=VALUE ...]\n", argv[0]);
    return 2;
  }
  for (i = 3; i < argc; i++, count++) {
    if (sscanf(argv[i], "%d=%d", &options[count].setting, &options[count].value) != 2) {
      fprintf(stderr, "%s: not SETTING=VALUE: %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  in = fopen(argv[1], "rb");
  if (!in) {
    perror(argv[1]);
    return 1;
  }
  for (;;) {
    unsigned char *grown = realloc(data, size + 65536);
    if (!grown) return 1;
    data = grown;
    got = fread(data + size, 1, 65536, in);
    size += got;
    if (got < 65536) break;
  }
  fclose(in);
  m = qav_module_create_detailed(data, size, argv[2], options, count, NULL, NULL, &error, detail, sizeof detail);
  free(data);
  if (!m) {
    fprintf(stderr, "%s (error %d)\n", detail, error);
    return 1;
  }
  while ((got = qav_module_read(m, pcm, kFrames)) > 0)
    fwrite(pcm, sizeof pcm[0] * (size_t)qav_module_get(m, QAV_SETTING_CHANNELS), got, stdout);
  qav_module_destroy(m);
  return fflush(stdout) == 0 ? 0 : 1;
}
