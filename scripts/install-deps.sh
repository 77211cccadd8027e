#!/usr/bin/env bash
# Installs every OS package the project needs. Idempotent and quiet when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache lld pkg-config clang-format
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libpng-dev libtiff-dev zlib1g-dev libopenimageio-dev
  libexiv2-dev nlohmann-json3-dev libcereal-dev libarmadillo-dev
  libsqlite3-dev libsqlitecpp-dev libtbb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  time python3  # the fuzz and memory-measuring scripts
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
