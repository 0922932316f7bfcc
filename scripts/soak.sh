#!/usr/bin/env bash
# The long soak: builds vl_soak in the release build (./build, or $VL_BUILD_DIR)
# and runs it on a map of 2,000 topics for 500,000 steps with a random seed.
# Extra arguments go to vl_soak and win (--seed N, --steps N, --window, ...).
# A failing round is left in ./soak-failures for `vl_soak --replay`.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VL_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${VL_BUILD_TYPE:-RelWithDebInfo} -DVL_BUILD_TESTS=ON > /dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target vl_soak
exec "$build_dir/bin/vl_soak" --topics 2000 --steps 500000 --seed "$RANDOM" --failures soak-failures "$@"
