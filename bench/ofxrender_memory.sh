#!/bin/sh
# Peak memory of the command-line renderer, in bytes per pixel of the frame, measured with /usr/bin/time -v:
# a 3840x2160 float EXR and an 8-bit PNG rendered through an effect bundle, written back in the same format.
# "frame" leaves out what the process holds for a 16 x 16 frame (its libraries, mostly): the part that
# grows with the frame. Then the peak of refusing two files of a few hundred bytes whose headers claim a
# frame of a gigabyte (a PNG of 16384 x 16384, an uncompressed TIFF of 268435456 x 1): it should stay at
# the 16 x 16 frame's.
#
#   bench/ofxrender_memory.sh [OFXRENDER [BUNDLE [WIDTH HEIGHT]]]
#
# Defaults: the dev build's ofxrender and halation plug-in bundle, 3840 x 2160.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
ofxrender=${1:-$root/build/dev/ofxhost/ofxrender}
bundle=${2:-$root/build/dev/VantelorHalationCuda_x86_64_v7.ofx.bundle}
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

python3 - "$work" <<'EOF'
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16384, 16384, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(200), 9)) + chunk(b"IEND", b"")
open(sys.argv[1] + "/outsized.png", "wb").write(png)
tags = [(256, 4, 268435456), (257, 4, 1), (258, 3, 8), (259, 3, 1), (262, 3, 2), (273, 4, 134), (277, 3, 3),
        (278, 4, 1), (279, 4, 96), (284, 3, 1)]
tiff = b"II*\0" + struct.pack("<IH", 8, len(tags))
tiff += b"".join(struct.pack("<HHII", tag, kind, 1, value) for tag, kind, value in tags) + bytes(4) + bytes(96)
open(sys.argv[1] + "/outsized.tif", "wb").write(tiff)
EOF
printf '\n%-14s %8s %12s\n' refused bytes "peak (MB)"
for file in outsized.png outsized.tif; do
  /usr/bin/time -v "$ofxrender" "$bundle" "$work/$file" "$work/out.png" 2>"$work/time.txt" >/dev/null || true
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  awk -v file="$file" -v bytes="$(wc -c <"$work/$file")" -v kb="$kb" 'BEGIN { printf "%-14s %8d %12.1f\n", file, bytes, kb / 1024 }'
done
