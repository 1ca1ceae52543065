#!/usr/bin/env bash
# Takes a screenshot of the running program at 1280 x 720 under Xvfb.
#   bash scripts/screenshot.sh setup [out.png]   a first start: the setup screen
#   bash scripts/screenshot.sh lock  [out.png]   a shop that is set up: the lock screen
# In lock mode TAVO_SHOT_STAFF="Tunde Bola" adds staff beside the owner.
# The picture goes to build/screenshot-<screen>.png unless a file is named.
# The program runs with a temporary HOME, so no real data is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

SCREEN=${1:-setup}
BUILD_DIR=${TAVO_BUILD_DIR:-build}
OUT=${2:-$BUILD_DIR/screenshot-$SCREEN.png}
case "$SCREEN" in setup|lock) ;; *) echo "screenshot: the screen is setup or lock" >&2; exit 2 ;; esac

bash scripts/setup.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target tavo -j "${TAVO_JOBS:-$(nproc)}" >/dev/null

WORK=$(mktemp -d)
XVFB_PID=""
TAVO_PID=""
cleanup() {
  [ -n "$TAVO_PID" ] && kill "$TAVO_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/home" "$WORK/fb"
export HOME="$WORK/home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME

if [ "$SCREEN" = lock ]; then
  # A shop set up as first-run setup and the staff page make it, with real
  # PIN hashes: the owner (PIN 1234) and, when named, staff (PIN 5678 each).
  cmake --build "$BUILD_DIR" --target tavo_seed_shop -j "${TAVO_JOBS:-$(nproc)}" >/dev/null
  staff=()
  for name in ${TAVO_SHOT_STAFF:-}; do staff+=("$name" 5678); done
  "$BUILD_DIR/tavo_seed_shop" "Mama Nkechi Stores" "Nkechi" 1234 "${staff[@]}"
fi

display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1300x740x24 -fbdir "$WORK/fb" -nolisten tcp -nocursor >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

DISPLAY=":$display" "$BUILD_DIR/bin/tavo" >"$WORK/tavo.log" 2>&1 &
TAVO_PID=$!
sleep "${TAVO_SHOT_WAIT:-4}"
if ! kill -0 "$TAVO_PID" 2>/dev/null; then
  echo "screenshot: the program ended early:" >&2
  cat "$WORK/tavo.log" >&2
  exit 1
fi
# No window manager: the window's client area sits at (10, 10).
python3 scripts/xwd_to_png.py "$WORK/fb/Xvfb_screen0" "$OUT" 10 10 1280 720
echo "screenshot: $OUT"
