#!/usr/bin/env bash
# Replays the fuzz targets' inputs under valgrind's memcheck, which sees
# what the sanitizer builds cannot: a decision, an address or an output
# made from memory that was never written. The inputs are the seeds (the
# example songs the test suite builds), the real files of ../shared/corpus
# when it is there, and up to QAV_MEMCHECK_GROWN (default 150) of the inputs
# each target's corpus grew in the last fuzz/run.sh. Exits non-zero on any
# memcheck error, naming the target and keeping its log.
#
#   fuzz/memcheck.sh [TARGET...]     default: API TRACKER XM
#
# It builds into build-memcheck/ (the targets as plain replay programs, no
# instrumentation) and works in build-memcheck/run/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/fuzz/jobs.sh"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(API TRACKER XM)
jobs="${QAV_MEMCHECK_JOBS:-$(nproc)}"
grown="${QAV_MEMCHECK_GROWN:-150}"
build="$root/build-memcheck"
work="$build/run"
corpus_dir="$root/../shared/corpus"
fuzz_corpus="$root/build-fuzz/run/corpus"

if ! command -v valgrind >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq valgrind >/dev/null 2>&1 ||
    { apt-get update -qq >/dev/null 2>&1 && apt-get install -y -qq valgrind >/dev/null 2>&1; } || true
fi
command -v valgrind >/dev/null || { echo "fuzz/memcheck.sh: valgrind is needed (Debian package valgrind)" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_REPLAY=ON -DQAV_TESTS=OFF \
  -DQAV_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets >/dev/null

rm -rf "$work"
mkdir -p "$work/seeds"
"$build/fuzz/fuzz_seeds" "$work/seeds"
for target in "${targets[@]}"; do
  inputs="$work/inputs/$target"
  mkdir -p "$inputs"
  # As fuzz/run.sh seeds them: the interface and the tracker rules take
  # every format's songs, a loader its own.
  case "$target" in
    API | TRACKER) formats=(MOD S3M 669 MTM PLM XM) ;;
    *) formats=("$target") ;;
  esac
  for format in "${formats[@]}"; do
    for seed in "$work/seeds/$format"/seed-*; do [ -e "$seed" ] && cp "$seed" "$inputs/$format-${seed##*/}"; done
  done
  if [ -f "$corpus_dir/index.tsv" ]; then
    pick="$target"
    [ "$target" = API ] || [ "$target" = TRACKER ] && pick='MOD|S3M|669|MTM|XM|PLM'
    awk -F'\t' -v f="^($pick)\$" 'NR > 1 && $2 ~ f { print $1 }' "$corpus_dir/index.tsv" |
      while IFS= read -r name; do cp "$corpus_dir/$name" "$inputs/corpus-$name"; done
  fi
  if [ -d "$fuzz_corpus/$target" ]; then
    find "$fuzz_corpus/$target" -type f | sort | sed -n "1,${grown}p" |
      while IFS= read -r input; do cp "$input" "$inputs/grown-${input##*/}"; done
  fi
done

scratch="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm

run_target() {
  local target="$1" status=0
  # memcheck's reports and the replay's "input: NAME" lines go to one log,
  # so that each report follows the input that caused it.
  TMPDIR="$scratch" valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes --leak-check=full \
    --errors-for-leak-kinds=definite --log-fd=2 \
    "$build/fuzz/fuzz_$target" "$work/inputs/$target" >/dev/null 2>"$work/$target.log" || status=$?
  echo "$status" >"$work/$target.status"
}

start=$SECONDS
run_at_most "$jobs" run_target "${targets[@]}"

failed=0
for target in "${targets[@]}"; do
  status="$(cat "$work/$target.status" 2>/dev/null || echo missing)"
  summary="$(grep -E 'ERROR SUMMARY' "$work/$target.log" | tail -1 | sed 's/^==[0-9]*== //')"
  if [ "$status" = 0 ]; then
    echo "memcheck $target: ok   $(grep -E 'inputs replayed' "$work/$target.log") - $summary"
  else
    echo "memcheck $target: FAILED (status $status), log $work/$target.log"
    # The first report, after the input it came with.
    awk '/^input: / { last = $0 }
         /uninitialised|Invalid|definitely lost/ && !shown { print last; shown = 1; left = 24 }
         left > 0 { print; left-- }' "$work/$target.log"
    failed=1
  fi
done
echo "memcheck: $((SECONDS - start)) s"
exit "$failed"
