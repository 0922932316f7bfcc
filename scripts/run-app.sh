#!/usr/bin/env bash
# Sets up, builds and starts Vellumar (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
VL_BUILD_TESTS=OFF bash scripts/build.sh -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF
build_dir=${VL_BUILD_DIR:-build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a "$build_dir/bin/vellumar" "$@"
fi
exec "$build_dir/bin/vellumar" "$@"
