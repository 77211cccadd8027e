#!/usr/bin/env bash
# Checks that every C, C++ and CUDA source of the tree is formatted as .clang-format says; lists the files
# that are not and exits 1. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="--dry-run"
[ "${1:-}" = "--fix" ] && mode="-i"
mapfile -t files < <(git ls-files '*.h' '*.c' '*.cpp' '*.cu')
if [ "$mode" = "-i" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
# Many files a call and a call per core: a process a file took most of the check's time.
report=$(printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" clang-format --dry-run 2>&1) || {
  printf '%s\n' "$report"
  exit 1
}
mapfile -t unformatted < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' <<<"$report" |
  sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'Not formatted (scripts/check-format.sh --fix formats them):\n'
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
