#!/usr/bin/env bash
# Installs what is missing, builds Tavo and starts it from the build tree.
# Arguments are passed on to the program. Under a display the window opens;
# with QT_QPA_PLATFORM=offscreen it starts without one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${TAVO_BUILD_DIR:-build}
JOBS=${TAVO_JOBS:-$(nproc)}

if [ -z "${QT_QPA_PLATFORM:-}" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; run under a desktop or xvfb-run, or set QT_QPA_PLATFORM=offscreen" >&2
  exit 1
fi

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_SCREENSHOT_BUILD=OFF
cmake --build "$BUILD_DIR" --target tavo -j "$JOBS"
exec "$BUILD_DIR/bin/tavo" "$@"
