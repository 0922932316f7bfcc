#!/usr/bin/env bash
# Sets up, builds everything (benchmarks too) and runs the whole test suite
# headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=ON "$@"
build_dir=${VL_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"
