#!/usr/bin/env bash
# Checks that the C++ sources of src, tests and bench are formatted as
# .clang-format says (clang-format 14, Debian 12's).  Prints the files that are
# not and fails; `bash scripts/check-format.sh --fix` formats them in place.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: clang-format is not installed (apt-get install clang-format-14)" >&2
  exit 1
fi
mapfile -d '' files < <(find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n50 "$format" -i
  exit 0
fi
# Each run of clang-format over a batch of files reports into a file of its
# own, so that the parallel runs do not mix their lines.
reports=$(mktemp -d)
export VL_REPORTS=$reports
trap 'rm -rf "$reports"' EXIT
printf '%s\0' "${files[@]}" | xargs -0 -P"$(nproc)" -n100 sh -c \
  '"$0" --dry-run "$@" > /dev/null 2> "$(mktemp -p "$VL_REPORTS")"' "$format" || true
unformatted=$(cat "$reports"/* | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "check-format: these files are not formatted as .clang-format says:" >&2
  echo "$unformatted" | sed 's/^/  /' >&2
  echo "check-format: run 'bash scripts/check-format.sh --fix' and commit the result" >&2
  exit 1
fi
