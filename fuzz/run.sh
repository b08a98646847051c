#!/usr/bin/env bash
# Builds the fuzz targets, writes their seed corpus and runs every target for
# SECONDS (default 60), as many at once as there are cores (QAV_FUZZ_JOBS
# overrides). Exits non-zero when any target reports a crash, a sanitizer
# error, a leak, a timeout or running out of memory.
#
#   fuzz/run.sh [SECONDS] [FORMAT...]     e.g. fuzz/run.sh 30 MOD S3M
#
# Work files go to build-fuzz/run/: the corpus each target grew, its log,
# and any input that failed (FORMAT-crash-..., FORMAT-leak-..., ...).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/fuzz/jobs.sh"
seconds="${1:-60}"
shift || true
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(MOD S3M 669 MTM PLM XM FAR LIQ API TRACKER IT)
jobs="${QAV_FUZZ_JOBS:-$(nproc)}"
build="$root/build-fuzz"
work="$build/run"
corpus_dir="$root/../shared/corpus"

command -v clang++ >/dev/null || { echo "fuzz/run.sh: clang++ is needed" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQAV_TESTS=OFF -DQAV_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets >/dev/null

rm -rf "$work/seeds" "$work"/*.log "$work"/*.status
mkdir -p "$work/seeds"
"$build/fuzz/fuzz_seeds" "$work/seeds"
for format in "${formats[@]}"; do
  mkdir -p "$work/seeds/$format" "$work/corpus/$format"
  # The interface target starts from every format's seeds and real files.
  pick="$format"
  if [ "$format" = API ]; then
    for seeded in MOD S3M 669 MTM PLM XM IT; do
      for seed in "$work/seeds/$seeded"/seed-*; do cp "$seed" "$work/seeds/API/$seeded-${seed##*/}"; done
    done
    pick='MOD|S3M|669|MTM|XM'
  fi
  # The tracker rules read an input as an S3M (bit 3 of its first byte), an
  # XM, an MTM, a 669 or a PLM by its identifying bytes, and as a MOD
  # otherwise: they start from those formats' seeds.
  if [ "$format" = TRACKER ]; then
    for seeded in MOD S3M 669 MTM XM PLM IT; do
      for seed in "$work/seeds/$seeded"/seed-*; do cp "$seed" "$work/seeds/TRACKER/$seeded-${seed##*/}"; done
    done
    pick='MOD|S3M|669|MTM|XM|PLM|IT'
  fi
  # The real files whose content is this format join the seeds for this run.
  if [ -f "$corpus_dir/index.tsv" ]; then
    awk -F'\t' -v f="^($pick)\$" 'NR > 1 && $2 ~ f { print $1 }' "$corpus_dir/index.tsv" |
      while IFS= read -r name; do cp "$corpus_dir/$name" "$work/seeds/$format/corpus-$name"; done
  fi
done

# Every input is written to a temporary file: keep those in memory if we can.
scratch="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm

run_target() {
  local format="$1" status=0
  TMPDIR="$scratch" "$build/fuzz/fuzz_$format" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=131072 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$work/$format-" \
    "$work/corpus/$format" "$work/seeds/$format" >"$work/$format.log" 2>&1 || status=$?
  # A sanitizer report counts even where the exit status would not show it.
  if grep -qE '^==[0-9]+==ERROR|^SUMMARY: |ERROR: libFuzzer' "$work/$format.log"; then
    [ "$status" -ne 0 ] || status=1
  fi
  echo "$status" >"$work/$format.status"
}

run_at_most "$jobs" run_target "${formats[@]}"

failed=0
for format in "${formats[@]}"; do
  status="$(cat "$work/$format.status" 2>/dev/null || echo missing)"
  stats="$(grep -E '^#[0-9]+.*(DONE|cov:)' "$work/$format.log" | tail -1 || true)"
  if [ "$status" = 0 ]; then
    echo "fuzz $format: ok   $stats"
  else
    echo "fuzz $format: FAILED (status $status), log $work/$format.log"
    tail -40 "$work/$format.log"
    failed=1
  fi
done
exit "$failed"
