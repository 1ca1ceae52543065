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

WORK=$(mktemp -d)
XVFB_PID=""
TAVO_PID=""
cleanup() {
  [ -n "$TAVO_PID" ] && kill -9 "$TAVO_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
export HOME="$WORK/home"
mkdir -p "$HOME"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME QT_QPA_PLATFORM
"$SEED" >/dev/null

# screen WIDTH HEIGHT EXPECTED: the window's "x y width height" on that screen.
screen() {
  local width=$1 height=$2 expected=$3
  exec 3<> "$WORK/displayfd"
  Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  local display=""
  for _ in $(seq 300); do
    display=$(head -n 1 "$WORK/displayfd" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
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
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
  rm -f "$WORK/displayfd"
  if [ "$place" != "$expected" ]; then
    echo "${width}x${height}: the window is at $place, not $expected" >&2
    exit 1
  fi
  echo "${width}x${height}: the window is at $place"
}

screen 800 600 "0 0 800 600"
screen 1280 720 "0 0 1280 720"
screen 1366 768 "10 10 1280 720"
