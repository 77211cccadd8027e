#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in and renders the sample night-street scene through it with the
# default settings, twice: as an editor exports it for a display (a 16-bit PNG, white at 1, what most hosts
# send) and as the scene-linear float frame (lights far above 1). Writes each result and a before/after
# picture of each. Output folder: $1, default demo/. JOBS limits the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
out="$(realpath -m "${1:-demo}")"
./scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --parallel "$jobs" --target vantelor_halation_plugin vantelor_kernels ofxrender vantelor_demo_scene
mkdir -p "$out"
scene=build/dev/resources/vantelor_demo_scene
render="build/dev/ofxhost/ofxrender build/dev/VantelorHalationCuda_x86_64_v7.ofx.bundle"
"$scene" "$out/night_street.exr"
"$scene" --export "$out/night_street.exr" "$out/night_street.png"
$render "$out/night_street.png" "$out/night_street_halation.png"
$render "$out/night_street.exr" "$out/night_street_halation.exr"
"$scene" --compare "$out/night_street.png" "$out/night_street_halation.png" "$out/before_after.png"
"$scene" --compare "$out/night_street.exr" "$out/night_street_halation.exr" "$out/before_after_scene.png"
echo "display frame:        $out/night_street.png (16-bit) -> $out/night_street_halation.png"
echo "before/after:         $out/before_after.png"
echo "scene-linear frame:   $out/night_street.exr (float) -> $out/night_street_halation.exr"
echo "before/after (scene): $out/before_after_scene.png"
