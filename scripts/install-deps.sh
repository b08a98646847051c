#!/usr/bin/env bash
# Installs the optional Debian packages the build can use when they are
# missing: libsndfile (WAV, FLAC, Ogg and MP3 output), SDL2 (playback and
# the game-style example), pkg-config (finding both, and the installed
# library's test) and pytest with numpy (the Python binding's tests). Only root can install; anyone else, or a machine
# without a reachable package archive, builds without what is missing, and
# the build says what is left out.
set -uo pipefail
packages=(pkg-config libsndfile1-dev libsdl2-dev python3-pytest python3-numpy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "note: ${missing[*]} not installed (installing needs root and apt-get); building without them" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1; then
  apt-get update -qq >/dev/null 2>&1
  apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
    echo "note: could not install ${missing[*]}; building without them" >&2
fi
exit 0
