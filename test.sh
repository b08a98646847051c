#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a plain Release build (with,
# beside it, the Python binding's and the WebAssembly build's tests), then an
# AddressSanitizer + UndefinedBehaviorSanitizer build; then the threaded
# tests a third time, under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"
# run_suite DIR CTEST_FILTER CMAKE_ARGS...: an empty filter runs every test.
run_suite() {
  local dir="$1" filter="$2"; shift 2
  cmake -S "$root" -B "$dir" -DQAV_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" ${filter:+-R "$filter"})
}
run_suite "$root/build" "" -DCMAKE_BUILD_TYPE=Release
# The Python binding, against the plain build's library and program.
"$root/python/test.sh" "$root/build"
# The WebAssembly build, checked against the plain build's library.
"$root/web/test.sh" "$root/build"
run_suite "$root/build-asan" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_SANITIZE=ON
# The tests that run modules in threads at once, under ThreadSanitizer.
TSAN_OPTIONS="halt_on_error=1" run_suite "$root/build-tsan" "Independence|Thread|Parallel|Jobs" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_TSAN=ON -DQAV_BENCH=OFF
