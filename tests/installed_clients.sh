#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds real clients against
# that copy alone: the C example through pkg-config, a C++ program through
# find_package(qav CONFIG), the C example again from a C-only CMake project
# with the static library, the C example as a program built against 1.0.0
# would be, and (with "sdl") the SDL2 example, run with SDL's disk driver.
# Each must give the bytes the installed program writes, and so must the C
# example in the README. QAV_VERSION is the project's version, which the
# installed files must carry.
#
#   QAV_VERSION=X.Y.Z installed_clients.sh BUILD_DIR SOURCE_DIR MODULE library|sdl [CFLAGS...]
set -euo pipefail
# Under pipefail a `grep -q` that stops reading early can fail the pipeline
# (the writer dies of SIGPIPE): the pipelines below read to the end with
# `grep -c` instead.
build="$1" src="$2" module="$3" mode="$4"
version="${QAV_VERSION:?QAV_VERSION must name the version of the project}"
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
  lib="$prefix/lib/libqav.so"
  for f in bin/redevurur include/qav/qav.h include/qav/qav.hpp lib/libqav.a lib/libqav.so lib/libqav.so.1 \
           "lib/libqav.so.$version" lib/pkgconfig/qav.pc lib/cmake/qav/qavConfig.cmake \
           lib/cmake/qav/qavConfigVersion.cmake; do
    [ -e "$prefix/$f" ] || fail "the install lacks $f"
  done
  [ "$(pkg-config --modversion qav)" = "$version" ] || fail "qav.pc says version $(pkg-config --modversion qav), not $version"
  objdump -p "$lib" | grep -c 'SONAME *libqav\.so\.1$' >/dev/null || fail "libqav.so has no soname libqav.so.1"

  "$src/tests/library_symbols.sh" "$lib" "$src/api/exports.map" "$prefix/include/qav/qav.h"

  cc -std=c99 -Wall -Wextra -Werror "${extra_flags[@]}" -o "$work/pcm_client" "$src/examples/pcm_client.c" \
    $(pkg-config --cflags --libs qav)
  ldd "$work/pcm_client" | grep -c "$prefix/lib/libqav.so.1" >/dev/null || fail "pcm_client does not run with the installed libqav.so"
  "$work/pcm_client" "$work/SONG.MOD" "$work/client.raw"
  cmp "$work/client.raw" "$work/QAVOUT.RAW" || fail "pcm_client's PCM differs from the program's"
  # It uses 1.0's calls only, so it asks for nothing newer.
  newer="$(readelf --dyn-syms --wide "$work/pcm_client" | awk '$7 == "UND" {print $8}' | grep '^qav_' |
    grep -v '@QAV_1\.0$' || true)"
  [ -z "$newer" ] || fail "pcm_client asks for more than QAV_1.0: $newer"

  # A client of 1.0.0, whose library had no versions: its references carry
  # none. Linked against a stand-in with 1.0.0's soname and the names it
  # calls, it gets exactly those; run, it must find every call in the
  # versioned library.
  mkdir "$work/unversioned"
  cc -std=c99 -c -I"$prefix/include" -o "$work/unversioned/client.o" "$src/examples/pcm_client.c"
  nm --undefined-only "$work/unversioned/client.o" | awk '$2 ~ /^qav_/ {print "void " $2 "(void) {}"}' \
    >"$work/unversioned/stand_in.c"
  cc -shared -fPIC -Wl,-soname,libqav.so.1 -o "$work/unversioned/libqav.so" "$work/unversioned/stand_in.c"
  cc -std=c99 -Wall -Wextra -Werror "${extra_flags[@]}" -I"$prefix/include" -o "$work/old_client" \
    "$src/examples/pcm_client.c" -L"$work/unversioned" -lqav
  readelf --dyn-syms --wide "$work/old_client" | awk '$7 == "UND" {print $8}' | grep -c '^qav_module_read$' >/dev/null ||
    fail "the stand-in client's references carry versions"
  "$work/old_client" "$work/SONG.MOD" "$work/old_client.raw" || fail "a client of 1.0.0 does not run with libqav.so $version"
  cmp "$work/old_client.raw" "$work/QAVOUT.RAW" || fail "a client of 1.0.0 gets other PCM than the program"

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

  cmake -S "$src/tests/c_static_consumer" -B "$work/c_static" -DCMAKE_PREFIX_PATH="$prefix" \
    -DQAV_EXPECTED_VERSION="$version" -DQAV_CLIENT_SOURCE="$src/examples/pcm_client.c" \
    "-DCMAKE_C_FLAGS=${extra_flags[*]}" >/dev/null
  cmake --build "$work/c_static" >/dev/null || fail "a C-only project does not link qav::qav_static"
  ! ldd "$work/c_static/pcm_client_static" | grep -c libqav >/dev/null || fail "the C-only project's client uses libqav.so"
  "$work/c_static/pcm_client_static" "$work/SONG.MOD" "$work/c_static.raw"
  cmp "$work/c_static.raw" "$work/QAVOUT.RAW" || fail "the statically linked C client's PCM differs from the program's"
  echo "pcm_client (built against $version and as a client of 1.0.0), the README's example, the CMake consumer" \
    "and the C-only static client match the program ($(stat -c %s "$work/QAVOUT.RAW") bytes)"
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
