#!/usr/bin/env bash
# Installs the Debian 12 packages Vellumar needs to build, test and run, when
# any of them is missing.  Needs root (or sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev qt6-speech-dev qt6-declarative-dev
  libgl-dev libxml2-dev libssl-dev libminizip-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libzip-dev
  zip unzip xvfb xauth fontconfig
  fonts-dejavu-core fonts-liberation2 fonts-croscore fonts-crosextra-carlito fonts-crosextra-caladea
  fonts-urw-base35
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
