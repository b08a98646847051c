#!/usr/bin/env bash
# Builds the library for WebAssembly with Debian's emscripten into web/dist/:
# qav.wasm and qav.js (an ES module: emscripten's loader with the API of
# web/src/api.js after it). Only the library and its binding are compiled.
#
#   web/build.sh            # wasm SIMD on (every current browser and node have it)
#   web/build.sh --no-simd  # for engines without wasm SIMD
#
# Installs emscripten with apt-get when it is missing and this runs as root.
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$web")"
simd=1
for arg in "$@"; do
  case "$arg" in
    --no-simd) simd=0 ;;
    -h|--help) sed -n '2,9p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "web/build.sh: unknown argument '$arg'" >&2; exit 2 ;;
  esac
done

if ! command -v emcc >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "web/build.sh: installing Debian's emscripten" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq emscripten >/dev/null 2>&1 ||
      { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq emscripten >/dev/null 2>&1; } || true
  fi
  command -v emcc >/dev/null ||
    { echo "web/build.sh: emscripten is not installed (Debian: apt-get install emscripten)" >&2; exit 1; }
fi
# The optimising link runs emscripten's JavaScript tools under node, which
# find Debian's acorn only here.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

# The SSE2 paths of the mixers become wasm SIMD through emscripten's SSE2
# header: the same integer arithmetic, so the same bytes, and faster than
# the scalar loops. Wasm exceptions let an allocation that fails come back
# as QAV_ERROR_MEMORY, as it does natively, instead of aborting the instance.
flags="-fwasm-exceptions"
[ "$simd" = 1 ] && flags="$flags -msimd128 -msse2"
build="$root/build-wasm"
[ "$simd" = 1 ] || build="$root/build-wasm-nosimd"
jobs="${QAV_WEB_JOBS:-$(nproc)}"

emcmake cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQAV_TESTS=OFF -DQAV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fwasm-exceptions" >/dev/null
cmake --build "$build" --target qav_web -j "$jobs"

dist="$web/dist"
mkdir -p "$dist"
# The loader ends by exporting its factory as the module's default; the API
# takes its place as what the module exports.
sed '/^export default createQavRuntime;$/d' "$build/web/qav.mjs" > "$dist/qav.js.tmp"
cat "$web/src/api.js" >> "$dist/qav.js.tmp"
cp "$build/web/qav.wasm" "$dist/qav.wasm.tmp"
mv "$dist/qav.js.tmp" "$dist/qav.js"
mv "$dist/qav.wasm.tmp" "$dist/qav.wasm"
echo "web/build.sh: $(stat -c %s "$dist/qav.wasm") bytes of wasm ($(gzip -9c "$dist/qav.wasm" | wc -c) gzipped)," \
  "$(stat -c %s "$dist/qav.js") of JavaScript in $dist"
