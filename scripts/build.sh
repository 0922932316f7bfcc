#!/usr/bin/env bash
# Configures and builds into ./build (or $VL_BUILD_DIR) as $VL_BUILD_TYPE
# (RelWithDebInfo unless set).  Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${VL_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build_dir" --parallel "$(nproc)"
