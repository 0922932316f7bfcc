#!/usr/bin/env bash
# Sets up, builds the optimised application in ./build (or $VL_BUILD_DIR) and
# starts it (under Xvfb when there is no display).  Tests and benchmarks are
# not built here; the test command has its own build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DVL_BUILD_TESTS=OFF -DVL_BUILD_BENCH=OFF
build_dir=${VL_BUILD_DIR:-build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  exec xvfb-run -a "$build_dir/bin/vellumar" "$@"
fi
exec "$build_dir/bin/vellumar" "$@"
