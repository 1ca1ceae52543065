#!/usr/bin/env bash
# The tree's C++ laid out by .clang-format (Debian's clang-format 14).
#   scripts/format.sh           rewrites every C++ file of the tree in place
#   scripts/format.sh --check   changes nothing; lists the files that differ
#                               and fails when there is one
set -euo pipefail
cd "$(dirname "$0")/.."
FORMAT=$(command -v clang-format-14 || command -v clang-format)
JOBS=${TAVO_JOBS:-$(nproc)}
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.cc' '*.hpp')
if [ "${1:-}" = "--check" ]; then
  out=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$JOBS" -n 32 "$FORMAT" --style=file --dry-run -Werror 2>&1) || true
  bad=$(printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
  if [ -n "$bad" ] || printf '%s\n' "$out" | grep -q 'error:'; then
    echo "format: these files differ from .clang-format (run scripts/format.sh):" >&2
    if [ -n "$bad" ]; then echo "$bad" >&2; else printf '%s\n' "$out" >&2; fi
    exit 1
  fi
  echo "format: clean (${#files[@]} files)"
else
  printf '%s\0' "${files[@]}" | xargs -0 -P "$JOBS" -n 16 "$FORMAT" -i --style=file
fi
