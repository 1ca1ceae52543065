#!/usr/bin/env bash
# Starts tavo on a seeded shop under Xvfb (no window manager) on screens of
# three sizes and reads the window's place with xdotool: on an 800 x 600 and
# a 1280 x 720 screen the whole window is on the screen (fitted to it), on a
# larger screen it keeps its 1280 x 720 at its asked corner.
#   window_on_small_screens.sh TAVO SEED_SHOP
set -euo pipefail
TAVO=$1
SEED=$2
BOUND=${TAVO_CLOSE_BOUND:-120}  # seconds the window may take to show

# shellcheck source=x_session.sh
. "$(cd "$(dirname "$0")" && pwd)/x_session.sh"
"$SEED" >/dev/null

# screen WIDTH HEIGHT EXPECTED: the window's "x y width height" on that screen.
screen() {
  local width=$1 height=$2 expected=$3
  start_xvfb "${width}x${height}"
  "$TAVO" >"$WORK/tavo.log" 2>&1 &
  TAVO_PID=$!
  local win
  win=$(timeout "$BOUND" xdotool search --sync --onlyvisible --name '^Tavo$' | head -n 1)
  [ -n "$win" ] || { echo "${width}x${height}: no window" >&2; cat "$WORK/tavo.log" >&2; exit 1; }
  # The place the program gives it, once it has settled (read twice alike).
  local place="" before=""
  for _ in $(seq 50); do
    eval "$(xdotool getwindowgeometry --shell "$win")"
    place="$X $Y $WIDTH $HEIGHT"
    [ "$place" = "$before" ] && break
    before=$place
    sleep 0.2
  done
  kill -9 "$TAVO_PID" 2>/dev/null || true
  wait "$TAVO_PID" 2>/dev/null || true
  TAVO_PID=""
  stop_xvfb
  if [ "$place" != "$expected" ]; then
    echo "${width}x${height}: the window is at $place, not $expected" >&2
    exit 1
  fi
  echo "${width}x${height}: the window is at $place"
}

screen 800 600 "0 0 800 600"
screen 1280 720 "0 0 1280 720"
screen 1366 768 "10 10 1280 720"
