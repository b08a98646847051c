#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a plain Release build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"
run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -DQAV_TESTS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}
run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release
run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_SANITIZE=ON
