#!/usr/bin/env bash
# The WebAssembly build's tests: builds web/dist/ (web/build.sh), then runs
# node's test runner on web/test/: the API on modules built in code, the
# corpus against the native library (BUILD_DIR/tests/qav_native_render, a
# native build with the tests; default build/), and the player page in
# headless Chromium. Without node the whole step is skipped; without
# Chromium, the browser test says why it skips.
#
#   web/test.sh [BUILD_DIR]
set -euo pipefail
web="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$web")"
native="${1:-$root/build}/tests/qav_native_render"

if ! command -v node >/dev/null; then
  echo "web tests skipped: node is not installed (Debian: apt-get install nodejs)"
  exit 0
fi
major="$(node -p 'process.versions.node.split(".")[0]')"
if [ "$major" -lt 18 ]; then
  echo "web tests skipped: node $(node --version) is older than 18"
  exit 0
fi
# Emscripten: build.sh installs it where it can (as root, with apt-get).
if ! command -v emcc >/dev/null && { [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; }; then
  echo "web tests skipped: emscripten is not installed (Debian: apt-get install emscripten)"
  exit 0
fi
# Chromium for the page's test, where this may install it.
if ! command -v chromium >/dev/null && [ -z "${QAV_CHROMIUM:-}" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >/dev/null 2>&1; } ||
    echo "note: could not install chromium; the browser test will be skipped" >&2
fi

"$web/build.sh"
QAV_NATIVE_RENDER="$native" node --test --test-reporter=spec "$web"/test/*.test.mjs
