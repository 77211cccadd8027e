#!/bin/sh
# Peak memory of the command-line renderer, in bytes per pixel of the frame, measured with /usr/bin/time -v:
# a 3840x2160 float EXR and an 8-bit PNG rendered through an effect bundle, written back in the same format.
# "frame" leaves out what the process holds for a 16 x 16 frame (its libraries, mostly): the part that
# grows with the frame.
#
#   bench/ofxrender_memory.sh [OFXRENDER [BUNDLE [WIDTH HEIGHT]]]
#
# Defaults: the dev build's ofxrender and test gain bundle, 3840 x 2160.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
ofxrender=${1:-$root/build/dev/ofxhost/ofxrender}
bundle=${2:-$root/build/dev/tests/TestGain.ofx.bundle}
width=${3:-3840}
height=${4:-2160}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++17 -O2 -I/usr/include/opencv4 "$root/bench/ofxrender_memory_image.cpp" -o "$work/make_image" \
  -lopencv_core -lopencv_imgcodecs
export OPENCV_IO_ENABLE_OPENEXR=1
pixels=$((width * height))
peak_kb() {  # KIND WIDTH HEIGHT
  "$work/make_image" "$2" "$3" "$work/in.$1"
  /usr/bin/time -v "$ofxrender" "$bundle" "$work/in.$1" "$work/out.$1" 2>"$work/time.txt" >/dev/null
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt"
}
printf '%-12s %12s %14s %20s\n' input "peak (MB)" "bytes/pixel" "frame bytes/pixel"
for kind in exr png; do
  kb=$(peak_kb "$kind" "$width" "$height")
  small_kb=$(peak_kb "$kind" 16 16)
  awk -v kind="$kind" -v kb="$kb" -v small="$small_kb" -v px="$pixels" \
    'BEGIN { printf "%-12s %12.1f %14.1f %20.1f\n", kind, kb / 1024, kb * 1024 / px, (kb - small) * 1024 / px }'
done
