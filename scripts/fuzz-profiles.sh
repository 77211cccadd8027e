#!/usr/bin/env bash
# Builds the profile library's fuzz targets (XMP profile files with their LUT cache, and base64) with
# the address and undefined-behaviour sanitizers and block coverage, then runs each for a bounded time.
# Usage: scripts/fuzz-profiles.sh [seconds per target, default 60] [random seed]
# A crashing input is left as build/fuzz/<target>.crash-input.
set -euo pipefail

seconds=${1:-60}
seed=${2:-$RANDOM}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTELOR_FUZZ=ON \
  -DVANTELOR_SANITIZE=address,undefined -DVANTELOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_xmp fuzz_base64 -j4

objects="$build/profiles/CMakeFiles/vantelor_profiles.dir/src"
declare -A sources=([fuzz_xmp]="lut_file.cpp clut_profile.cpp multilut_profile.cpp xmp_value.cpp base64.cpp"
                    [fuzz_base64]="base64.cpp")
status=0
for target in fuzz_xmp fuzz_base64; do
  binary="$build/tests/profiles/fuzz/$target"
  echo "== $target: ${seconds}s, seed $seed"
  find "$objects" -name '*.gcda' -delete
  # A memory-backed work folder where there is one: the XMP target writes several cache files per run.
  work=$(if [ -d /dev/shm ]; then mktemp -d -p /dev/shm; else mktemp -d; fi)
  if (cd "$work" && TMPDIR="$work" ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$root/lsan.supp" \
    "$binary" "$seconds" "$seed"); then
    :
  else
    status=1
    [ -f "$work/crash-input" ] && cp "$work/crash-input" "$build/$target.crash-input"
    echo "== $target FAILED; input kept as $build/$target.crash-input"
  fi
  rm -rf "$work"
  # Line coverage of the code under test, from this run alone.
  for source in ${sources[$target]}; do
    (cd "$objects" && gcov -n "$source.o" 2>/dev/null) | grep -A1 "^File '$root/profiles/src/$source'" | tail -1 |
      sed "s|^|   $source: |"
  done
done
exit $status
