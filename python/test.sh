#!/usr/bin/env bash
# The Python binding's tests against a build tree's library and program:
#   python/test.sh [BUILD_DIR]   (default: build/ beside this folder)
# Skipped, saying why, where no python3 with pytest is found (Debian:
# python3-pytest; python3-numpy too, for the numpy arrays).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
python=""
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import pytest' 2>/dev/null; then
    python="$candidate"
    break
  fi
done
if [ -z "$python" ]; then
  echo "python binding: skipped, no python3 with pytest (Debian: python3-pytest)"
  exit 0
fi
QAV_BUILD_DIR="$build" QAV_LIBRARY="$build/libqav.so.1" QAV_PROGRAM="$build/redevurur" \
  "$python" -m pytest -q -p no:cacheprovider "$root/python/tests"
