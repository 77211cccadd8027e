#!/usr/bin/env bash
# Installs the dependencies, builds with the given preset (default: dev) and runs every test. JOBS limits the
# build's and the tests' parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
preset="${1:-dev}"
./scripts/install-deps.sh
# Only presets that build the tests have a test preset (release builds none); say so before building.
if ! ctest --list-presets 2>/dev/null | grep -qx "  \"$preset\""; then
  echo "test.sh: \"$preset\" builds no tests; test presets:$(ctest --list-presets | sed -n 's/^  "\(.*\)"$/ \1/p' | tr -d '\n')" >&2
  exit 2
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --parallel "$jobs"
ctest --preset "$preset" --parallel "$jobs"
