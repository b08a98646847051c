# Sourced by fuzz/run.sh and fuzz/memcheck.sh: runs FUNCTION once for each
# ITEM, at most JOBS at a time, and waits for them all.
#
#   run_at_most JOBS FUNCTION ITEM...
run_at_most() {
  local jobs="$1" function="$2" running=0 item
  shift 2
  for item in "$@"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    "$function" "$item" &
    running=$((running + 1))
  done
  wait
}
