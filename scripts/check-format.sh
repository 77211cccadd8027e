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
unformatted=()
for f in "${files[@]}"; do
  [ -n "$(clang-format --dry-run "$f" 2>&1)" ] && unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  printf 'Not formatted (scripts/check-format.sh --fix formats them):\n'
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
