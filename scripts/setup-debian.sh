#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  libsdl2-dev libgl-dev libimgui-dev libtoml11-dev libfmt-dev zlib1g-dev libstb-dev
  liblzma-dev libflac-dev libzstd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  genisoimage mame-tools xvfb xauth libgl1-mesa-dri libegl1 mesa-utils zenity xdelta3
  python3 unzip
  fonts-lato fonts-noto-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
