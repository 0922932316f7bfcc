#!/usr/bin/env bash
# Sets up, builds everything (benchmarks too) and runs the whole test suite
# headless.  Then, unless VL_SANITIZER_PASS=0, the lower layers' tests and the
# application's start run once more under AddressSanitizer/UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=ON "$@"
build_dir=${VL_BUILD_DIR:-build}
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"

if [[ "${VL_SANITIZER_PASS:-1}" != 0 ]]; then
  asan_dir=${VL_ASAN_BUILD_DIR:-build-asan}
  asan_targets=(vellumar test_platform test_foundation test_model)
  cmake -S . -B "$asan_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVL_SANITIZE=ON -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=OFF
  cmake --build "$asan_dir" --parallel "$(nproc)" --target "${asan_targets[@]}"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --test-dir "$asan_dir" --output-on-failure --parallel "$(nproc)" \
    -R '^(vellumar_starts|test_platform|test_foundation|test_model)$'
fi
