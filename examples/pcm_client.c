/* Renders a module to raw PCM the way an embedder would: the file is read
 * into memory, handed to the library and freed at once, and the audio is
 * pulled in pieces of odd sizes and written as 16-bit little-endian words.
 *
 *   pcm_client SONG.MOD OUT.RAW
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <qav/qav.h>

static unsigned char *read_file(const char *path, size_t *size) {
  FILE *f = fopen(path, "rb");
  unsigned char *data = NULL;
  long length;
  if (!f) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0 &&
      (data = malloc((size_t)length)) != NULL && fread(data, 1, (size_t)length, f) != (size_t)length) {
    free(data);
    data = NULL;
  }
  if (data) *size = (size_t)length;
  fclose(f);
  return data;
}

int main(int argc, char **argv) {
  static const size_t chunks[] = {1, 7, 441, 1000, 3675, 13};
  int16_t pcm[3675];
  unsigned char bytes[2 * 3675];
  size_t size = 0, got, i, k = 0;
  int error;
  unsigned char *data;
  qav_module *module;
  FILE *out;

  if (argc != 3) {
    fprintf(stderr, "usage: pcm_client MODULE OUT.RAW\n");
    return 2;
  }
  data = read_file(argv[1], &size);
  if (!data) {
    fprintf(stderr, "pcm_client: cannot read '%s'\n", argv[1]);
    return 1;
  }
  module = qav_module_create_from_memory(data, size, argv[1], NULL, NULL, &error);
  free(data); /* the module keeps what it needs */
  if (!module) {
    fprintf(stderr, "pcm_client: '%s': %s\n", argv[1], qav_error_string(error));
    return 1;
  }
  out = fopen(argv[2], "wb");
  if (!out) {
    qav_module_destroy(module);
    fprintf(stderr, "pcm_client: cannot create '%s'\n", argv[2]);
    return 1;
  }
  while ((got = qav_module_read(module, pcm, chunks[k++ % 6])) > 0) {
    for (i = 0; i < got; i++) { /* little-endian on every host */
      bytes[2 * i] = (unsigned char)((uint16_t)pcm[i] & 0xFF);
      bytes[2 * i + 1] = (unsigned char)((uint16_t)pcm[i] >> 8);
    }
    fwrite(bytes, 2, got, out);
  }
  qav_module_destroy(module);
  if (fclose(out) != 0) {
    fprintf(stderr, "pcm_client: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
