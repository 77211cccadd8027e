#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in, renders the sample night-street scene through it with the
# default settings and writes the result and a before/after picture. Output folder: $1, default demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-demo}")"
./scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --parallel "$(nproc)" --target vantelor_halation_plugin vantelor_kernels ofxrender vantelor_demo_scene
mkdir -p "$out"
build/dev/resources/vantelor_demo_scene "$out/night_street.exr"
build/dev/ofxhost/ofxrender build/dev/VantelorHalationCuda_x86_64_v7.ofx.bundle "$out/night_street.exr" "$out/night_street_halation.exr"
build/dev/resources/vantelor_demo_scene --compare "$out/night_street.exr" "$out/night_street_halation.exr" "$out/before_after.png"
echo "scene:        $out/night_street.exr"
echo "result:       $out/night_street_halation.exr"
echo "before/after: $out/before_after.png"
