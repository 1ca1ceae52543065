#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

BUILD_DIR=${TAVO_BUILD_DIR:-build}
JOBS=${TAVO_JOBS:-$(nproc)}

# Services that tests use are started by scripts/services.sh when it exists.
if [ -f scripts/services.sh ]; then
  # shellcheck disable=SC1091
  source scripts/services.sh
fi

export QT_QPA_PLATFORM=offscreen
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" -j "$JOBS"
cd "$BUILD_DIR"
ctest --output-on-failure --no-tests=error -j "$JOBS" --timeout 600
