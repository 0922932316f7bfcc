#!/usr/bin/env bash
# Sets up, checks that the sources are formatted, builds the test build (./build-tests, or $VL_TEST_BUILD_DIR) and runs
# every test once, headless, under AddressSanitizer (leak checks on) and
# UndefinedBehaviorSanitizer.  Then the
# layout tests once more under ThreadSanitizer, in ./build-tsan (or
# $VL_TSAN_BUILD_DIR), where only the layout library and its tests are
# instrumented and nothing else is built.  Extra arguments go to CMake's
# configure step of the main test build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The sources stay formatted as .clang-format says (--fix formats them).
bash scripts/check-format.sh
# The test builds compile with clang: unoptimised and sanitized, it compiles our
# sources about twice as fast as GCC.  The application's own build keeps the
# system's default compiler.
compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
build_dir=${VL_TEST_BUILD_DIR:-build-tests}
VL_BUILD_DIR=$build_dir VL_BUILD_TYPE=Check bash scripts/build.sh \
  "${compilers[@]}" -DVL_SANITIZE=ON -DVL_WERROR=ON -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=OFF "$@"
export QT_QPA_PLATFORM=offscreen
# AddressSanitizer's reports (leaks among them) go to files of their own and
# are shown from their first line at the end, so that a long log does not
# cut away where the memory was taken.
sanitizer_reports=$(mktemp -d)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:log_path=$sanitizer_reports/asan
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if ! ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)"; then
  for report in "$sanitizer_reports"/asan.*; do
    [ -e "$report" ] || continue
    echo "---- sanitizer report $(basename "$report") ($(grep -m1 -o 'SUMMARY.*' "$report"))"
    head -n 40 "$report"
  done
  exit 1
fi
rm -rf "$sanitizer_reports"

# Layout passes share data between threads: their tests run under ThreadSanitizer.
# This build is made once and thrown away, so it compiles in large unity batches.
tsan_dir=${VL_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan_dir" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=Check -DVL_TSAN=ON -DVL_SANITIZE=OFF -DVL_UNITY_BATCH=24 \
  -DVL_BUILD_TESTS=ON -DVL_BUILD_BENCH=OFF > /dev/null
cmake --build "$tsan_dir" --parallel "$(nproc)" --target test_layout
ctest --test-dir "$tsan_dir" --output-on-failure -R '^test_layout$'
