#!/usr/bin/env bash
# Fuzzes the tool-catalogue reader under the address and undefined-behaviour sanitizers for a bounded
# time (default 600 seconds), seeded with the bundle's catalogues.
#   [JOBS=n] scripts/fuzz-catalogue.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
cmake --preset asan >/dev/null
cmake --build --preset asan --target ofx_catalogue_fuzz -j "${JOBS:-4}" >/dev/null
seeds=(ofx/profiles/halation/*.json tests/ofx/fuzz_seeds/*.json)
ASAN_OPTIONS=detect_leaks=1:handle_sigill=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build/asan/tests/ofx/ofx_catalogue_fuzz "$seconds" "${seeds[@]}"
