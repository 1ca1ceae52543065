#!/usr/bin/env bash
# clang-tidy over the program's own code (app/), with the checks of
# .clang-tidy; any finding fails. Needs a build folder that has been built
# (its compile_commands.json and generated headers): scripts/lint.sh [folder].
# First the linter's self-check: every line planted in tests/lint/lint_plants.cpp
# is found, and nothing else there.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${TAVO_BUILD_DIR:-build}}
JOBS=${TAVO_JOBS:-$(nproc)}
# Version 19 by its own name (package clang-tidy-19, scripts/setup.sh): the
# plain clang-tidy may be an older one without the check, and version 16's
# check crashes on a structured binding over a map and runs for minutes on a
# long function with many optionals.
TIDY=$(command -v clang-tidy-19 || true)
if [ -z "$TIDY" ]; then
  echo "lint: no clang-tidy-19 (bash scripts/setup.sh installs it)" >&2
  exit 2
fi
if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "lint: no $BUILD_DIR/compile_commands.json (configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON and build first)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 scripts/lint_commands.py "$BUILD_DIR/compile_commands.json" app >"$work/compile_commands.json"
# The self-check: the planted file with the flags of a file of app/domain.
mkdir -p "$work/plants"
python3 - "$work/compile_commands.json" "$PWD/tests/lint/lint_plants.cpp" >"$work/plants/compile_commands.json" <<'PY'
import json, sys
entries, plants = json.load(open(sys.argv[1])), sys.argv[2]
e = dict(next(x for x in entries if x["file"].endswith("/app/domain/bounds.cpp")))
if "command" in e: e["command"] = e["command"].replace(e["file"], plants)
if "arguments" in e: e["arguments"] = [plants if a == e["file"] else a for a in e["arguments"]]
e["file"] = plants
print(json.dumps([e]))
PY
"$TIDY" -p "$work/plants" --quiet --extra-arg=-Wno-unknown-warning-option \
  --extra-arg=-Wno-unused-command-line-argument tests/lint/lint_plants.cpp >"$work/plants/out" 2>/dev/null || true
found=$(sed -n 's/^[^:]*lint_plants\.cpp:\([0-9]*\):[0-9]*: \(warning\|error\):.*/\1/p' "$work/plants/out" | sort -nu)
planted=$(grep -n '// finding$' tests/lint/lint_plants.cpp | cut -d: -f1 | sort -nu)
if [ "$found" != "$planted" ]; then
  cat "$work/plants/out"
  echo "lint: the self-check failed: lines planted: $(echo $planted), lines found: $(echo $found)" >&2
  exit 1
fi
echo "lint: self-check found every planted line ($(echo "$planted" | wc -l))"
python3 -c 'import json,sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
  "$work/compile_commands.json" >"$work/files"
echo "lint: clang-tidy over $(wc -l <"$work/files") files of app/ with $JOBS jobs"
# One file per run, so the jobs stay evenly loaded. A run that crashes or
# has no result after ten minutes is named and fails the lint; the other files
# are still read. GCC's own warning flags mean nothing to clang: they are no
# finding. A header's finding comes once from every file that includes it;
# each is listed once, by its path in the tree.
export TIDY work
status=0
xargs -P "$JOBS" -n 1 bash -c '
  timeout 600 "$TIDY" -p "$work" --quiet --extra-arg=-Wno-unknown-warning-option \
    --extra-arg=-Wno-unused-command-line-argument "$1" && exit 0
  s=$?
  case $s in
    1) ;;
    124) echo "lint: $1: no result after 600 s" >&2 ;;
    *) echo "lint: $1: clang-tidy ended with status $s" >&2 ;;
  esac
  exit 1' lint <"$work/files" >"$work/out" 2>"$work/err" || status=$?
grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error):' "$work/out" | sed "s|^$PWD/||" | sort -u >"$work/findings" || true
if [ "$status" -ne 0 ] || [ -s "$work/findings" ]; then
  if [ -s "$work/findings" ]; then cat "$work/findings"; else cat "$work/out"; fi
  grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed|^Use -header-filter|^Use -system-headers' \
    "$work/err" >&2 || true
  if [ -s "$work/findings" ]; then
    echo "lint: clang-tidy found the above ($(wc -l <"$work/findings") findings)" >&2
  else
    echo "lint: clang-tidy failed on a file (above)" >&2
  fi
  exit 1
fi
echo "lint: clean"
