#!/usr/bin/env bash
# Times CI as a new clone sees it: clones this checkout's committed HEAD into a
# temporary folder and runs .ci/run there pinned to two cores, without the
# compiler cache.  Prints the wall time and the CPU time.
#   VL_CI_CORES  cores to pin to (default 0,1)
#   VL_CI_KEEP=1 keep the clone (its path is printed)
set -euo pipefail
cd "$(dirname "$0")/.."
cores=${VL_CI_CORES:-0,1}
work=$(mktemp -d "${TMPDIR:-/tmp}/vellumar-ci-time.XXXXXX")
[ "${VL_CI_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
git clone -q --no-hardlinks "$PWD" "$work/vellumar"
cd "$work/vellumar"
echo "Timing .ci/run of $(git rev-parse --short HEAD) in $work/vellumar on cores $cores ($(date -u '+%Y-%m-%d %H:%M UTC'))"
TIMEFORMAT=$'\nci-time: wall %0R s, CPU %0U s user + %0S s system'
status=0
time { taskset -c "$cores" env CCACHE_DISABLE=1 bash .ci/run > "$work/ci.log" 2>&1 || status=$?; }
if [ $status -ne 0 ]; then
  tail -n 40 "$work/ci.log"
  echo "ci-time: .ci/run failed (exit $status)"
  exit $status
fi
tail -n 3 "$work/ci.log"
