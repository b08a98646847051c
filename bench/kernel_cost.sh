#!/bin/sh
# Instructions per voice-frame of each tracker mixing kernel, by callgrind:
# kernel_cost at two lengths, the difference over the frames between them
# and the eight voices.   bench/kernel_cost.sh [BUILD_DIR]
build="${1:-build}"
bin="$build/bench/kernel_cost"
short=88200
long=264600
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin" "$@" 2>&1 | sed -n 's/.*refs: *//p' | tr -d ,
}
printf '| kernel | mono | stereo |\n|---|---|---|\n'
for bits in 8 16; do
  for kind in nearest linear cubic sinc; do
    line="| $kind $bits-bit |"
    for channels in 1 2; do
      a=$(count $kind $channels $bits $short)
      b=$(count $kind $channels $bits $long)
      if [ -z "$a" ] || [ -z "$b" ]; then line="$line n/a |"; continue; fi
      line="$line $(echo "scale=2; ($b - $a) / (($long - $short) * 8)" | bc) |"
    done
    echo "$line"
  done
done
