#!/usr/bin/env bash
# Line coverage of the engine and loaders reached by a fuzz target's seeds
# and grown corpus: builds the targets with clang's source-based coverage in
# build-fuzz-cov/, replays every input once and prints llvm-cov's report.
#
#   fuzz/coverage.sh FORMAT CORPUS_DIR...     e.g. fuzz/coverage.sh S3M build-fuzz/run/corpus/S3M
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
format="$1"
shift
build="$root/build-fuzz-cov"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQAV_TESTS=OFF -DQAV_FUZZ=ON -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  >/dev/null
cmake --build "$build" -j "${QAV_FUZZ_JOBS:-$(nproc)}" --target "fuzz_$format" >/dev/null
profiles="$build/profiles-$format"
rm -rf "$profiles"
mkdir -p "$profiles"
LLVM_PROFILE_FILE="$profiles/%p.profraw" "$build/fuzz/fuzz_$format" -runs=0 -close_fd_mask=3 \
  -rss_limit_mb=2048 "$@" >/dev/null 2>&1
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$profiles/merged.profdata"
llvm-cov report "$build/fuzz/fuzz_$format" -instr-profile="$profiles/merged.profdata" \
  "$root/engine" "$root/loaders" "$root/tracker"
