#!/usr/bin/env bash
# Installs the Debian 12 packages Vellumar needs to build, test and run, when
# any of them is missing.  Needs root (or sudo).  Stops with the names of the
# packages it could not install, before any build starts.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev clang-format-14
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-speech-dev qt6-speech-speechd-plugin qt6-declarative-dev
  libgl-dev libxml2-dev libssl-dev libminizip-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libzip-dev libhunspell-dev hunspell-en-us
  qt6-image-formats-plugins libgif-dev libpoppler-qt6-dev
  zip unzip xvfb xauth fontconfig
  fonts-dejavu-core fonts-liberation2 fonts-croscore fonts-crosextra-carlito fonts-crosextra-caladea
  fonts-urw-base35
)
# Wanted but not needed: the build links with mold when it is there, else lld
# or the default linker.
optional=(mold)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing_of() { local p; for p in "$@"; do installed "$p" || echo "$p"; done; }

mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    SUDO=sudo
  elif [ ${#missing[@]} -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]}" >&2
    echo "setup: install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  else
    exit 0
  fi
fi

apt_install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "$@"
}

echo "Installing: ${missing[*]} ${missing_optional[*]}"
$SUDO apt-get update -q || echo "setup: apt-get update failed; trying the package lists at hand" >&2
if [ ${#missing[@]} -ne 0 ] && ! apt_install "${missing[@]}"; then
  # One unavailable package fails the whole transaction: name the ones at fault.
  mapfile -t still < <(missing_of "${missing[@]}")
  unavailable=()
  for p in "${still[@]}"; do
    apt-cache show "$p" >/dev/null 2>&1 || unavailable+=("$p")
  done
  [ ${#unavailable[@]} -ne 0 ] && echo "setup: not available from the apt sources: ${unavailable[*]}" >&2
  echo "setup: could not install: ${still[*]}" >&2
  exit 1
fi
mapfile -t still < <(missing_of "${missing[@]}")
if [ ${#still[@]} -ne 0 ]; then
  echo "setup: could not install: ${still[*]}" >&2
  exit 1
fi
for p in "${missing_optional[@]}"; do
  apt_install "$p" >/dev/null 2>&1 || echo "setup: optional package $p not installed; building without it" >&2
done
