#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds real clients against
# that copy alone: the C example through pkg-config, a C++ program through
# find_package(qav CONFIG), and (with "sdl") the SDL2 example, run with
# SDL's disk driver. Each must give the bytes the installed program writes,
# and so must the C example in the README.
#
#   installed_clients.sh BUILD_DIR SOURCE_DIR MODULE library|sdl [CFLAGS...]
set -euo pipefail
build="$1" src="$2" module="$3" mode="$4"
shift 4
extra_flags=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
fail() { echo "FAIL: $*" >&2; exit 1; }

if ! command -v pkg-config >/dev/null || ! command -v cc >/dev/null; then
  echo "pkg-config or cc is not installed (Debian: pkg-config, gcc): the installed clients are not built"
  exit 77
fi
if [ "$mode" = sdl ] && ! pkg-config --exists sdl2 2>/dev/null; then
  echo "SDL2 is not installed (Debian: libsdl2-dev): the SDL2 example is not tested"
  exit 77
fi
cmake --install "$build" --prefix "$prefix" >/dev/null
cp "$module" "$work/SONG.MOD"
(cd "$work" && "$prefix/bin/redevurur" SONG.MOD >/dev/null) || fail "the installed program did not render"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" LD_LIBRARY_PATH="$prefix/lib"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"  # SDL's own allocations

if [ "$mode" = library ]; then
  for f in bin/redevurur include/qav/qav.h include/qav/qav.hpp lib/libqav.a lib/libqav.so lib/libqav.so.1 \
           lib/pkgconfig/qav.pc lib/cmake/qav/qavConfig.cmake lib/cmake/qav/qavConfigVersion.cmake; do
    [ -e "$prefix/$f" ] || fail "the install lacks $f"
  done
  objdump -p "$prefix/lib/libqav.so" | grep -q 'SONAME *libqav\.so\.1$' || fail "libqav.so has no soname libqav.so.1"
  others="$(nm -D --defined-only "$prefix/lib/libqav.so" | awk '{print $3}' | grep -v '^qav_' || true)"
  [ -z "$others" ] || fail "libqav.so exports more than the C interface: $others"

  cc -std=c99 -Wall -Wextra -Werror "${extra_flags[@]}" -o "$work/pcm_client" "$src/examples/pcm_client.c" \
    $(pkg-config --cflags --libs qav)
  ldd "$work/pcm_client" | grep -q "$prefix/lib/libqav.so.1" || fail "pcm_client does not run with the installed libqav.so"
  "$work/pcm_client" "$work/SONG.MOD" "$work/client.raw"
  cmp "$work/client.raw" "$work/QAVOUT.RAW" || fail "pcm_client's PCM differs from the program's"

  # The README's example, compiled as it stands.
  awk '/^\/\* play.c/,/^}$/' "$src/README.md" >"$work/play.c"
  cc -std=c99 -Wall -Wextra -Werror "${extra_flags[@]}" -o "$work/play" "$work/play.c" $(pkg-config --cflags --libs qav)
  "$work/play" "$work/SONG.MOD" >"$work/play.raw"
  cmp "$work/play.raw" "$work/QAVOUT.RAW" || fail "the README's example gives other PCM than the program"

  cmake -S "$src/tests/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
    "-DCMAKE_CXX_FLAGS=${extra_flags[*]}" >/dev/null
  cmake --build "$work/consumer" >/dev/null
  "$work/consumer/consumer" "$work/SONG.MOD" "$work/consumer.raw"
  cmp "$work/consumer.raw" "$work/QAVOUT.RAW" || fail "the CMake consumer's PCM differs from the program's"
  echo "pcm_client, the README's example and the CMake consumer match the program ($(stat -c %s "$work/QAVOUT.RAW") bytes)"
else
  cc -std=c99 -Wall -Wextra "${extra_flags[@]}" -o "$work/sdl_player" "$src/examples/sdl_player.c" \
    $(pkg-config --cflags --libs qav sdl2)
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk.raw" SDL_DISKAUDIODELAY=0 \
    timeout 300 "$work/sdl_player" "$work/SONG.MOD" 2>/dev/null || fail "sdl_player failed"
  size="$(stat -c %s "$work/QAVOUT.RAW")"
  # SDL's device thread writes silence of its own, whole buffers of 1,024
  # frames, until the device is unpaused; the callback's audio follows.
  start=""
  for ((skip = 0; skip <= 16 * 2048; skip += 2048)); do
    [ -z "$(head -c "$skip" "$work/disk.raw" | tr -d '\0')" ] || break
    if cmp -s -i "$skip:0" -n "$size" "$work/disk.raw" "$work/QAVOUT.RAW"; then start="$skip"; break; fi
  done
  [ -n "$start" ] || fail "the callback's audio differs from the program's"
  [ "$(stat -c %s "$work/disk.raw")" -ge "$((start + size))" ] || fail "the callback stopped early"
  [ -z "$(tail -c +"$((start + size + 1))" "$work/disk.raw" | tr -d '\0')" ] ||
    fail "the callback's audio after the song is not silence"
  echo "sdl_player's callback audio matches the program ($size bytes after $start bytes of the device's own silence, then silence)"
fi
