#!/usr/bin/env bash
# Builds the renderer (Release, in build/) and runs it with the arguments
# given: a module alone is rendered to QAVOUT.RAW in the current directory;
# without an argument, the bundled demo song.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DQAV_TESTS=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)" >/dev/null
# Every argument goes to the program as given (options too); none: the demo.
[ "$#" -gt 0 ] || set -- "$root/build/DEMO.MOD"
exec "$root/build/redevurur" "$@"
