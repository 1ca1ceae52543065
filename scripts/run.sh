#!/usr/bin/env bash
# Installs what building and running need (scripts/setup.sh --run; the tests'
# own packages come with scripts/test.sh), builds the program and starts it
# from the build folder. Arguments are passed on to the program. Under a
# display the window opens; with QT_QPA_PLATFORM=offscreen it starts without
# one.
#
# The first run configures build/ without the tests and benchmarks and builds
# the program (a while); later runs build only what changed since (a few
# seconds when nothing did) and start it. The program is build/bin/tavo and
# can be started directly, with no build at all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --run

BUILD_DIR=${TAVO_BUILD_DIR:-build}
JOBS=${TAVO_JOBS:-$(nproc)}

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; run under a desktop or xvfb-run, or set QT_QPA_PLATFORM=offscreen" >&2
  exit 1
fi

# A folder made before (by this script or scripts/test.sh) keeps its settings;
# a screenshot build is set back to the program's own.
cache="$BUILD_DIR/CMakeCache.txt"
if [ ! -f "$cache" ]; then
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_SCREENSHOT_BUILD=OFF \
    -DTAVO_BUILD_TESTS=OFF -DTAVO_BUILD_BENCH=OFF
elif grep -q '^TAVO_SCREENSHOT_BUILD:BOOL=ON' "$cache"; then
  cmake -S . -B "$BUILD_DIR" -DTAVO_SCREENSHOT_BUILD=OFF
fi
cmake --build "$BUILD_DIR" --target tavo -j "$JOBS"
exec "$BUILD_DIR/bin/tavo" "$@"
