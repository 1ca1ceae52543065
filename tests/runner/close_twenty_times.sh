#!/usr/bin/env bash
# Starts tavo on a seeded shop under Xvfb (no window manager), unlocks it with
# the owner's PIN typed on the keyboard, and closes the window as a window
# manager's close button does, 20 times. Every run must end with exit code 0.
#   close_twenty_times.sh TAVO SEED_SHOP [RUNS]
set -euo pipefail
TAVO=$1
SEED=$2
RUNS=${3:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
OWNER_CHIP=${TAVO_SHOT_OWNER_CHIP:-543 409}
SETTLE=${TAVO_CLOSE_SETTLE:-1}  # seconds for a screen to settle (longer under valgrind)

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

exec 3<> "$WORK/displayfd"
Xvfb -displayfd 3 -screen 0 1300x740x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
display=""
for _ in $(seq 300); do
  display=$(head -n 1 "$WORK/displayfd" 2>/dev/null || true)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

"$SEED" >/dev/null

for run in $(seq "$RUNS"); do
  "$TAVO" >"$WORK/tavo.log" 2>&1 &
  TAVO_PID=$!
  # The window exists once the program has drawn its first frame.
  win=$(timeout 120 xdotool search --sync --onlyvisible --name '^Tavo$' | head -n 1)
  [ -n "$win" ] || { echo "run $run: no window" >&2; cat "$WORK/tavo.log" >&2; exit 1; }
  sleep "$SETTLE"  # the lock screen's list of people
  xdotool windowfocus --sync "$win"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$win" $OWNER_CHIP click 1
  sleep 0.3
  xdotool type --delay 60 1234
  sleep "$SETTLE"
  python3 "$HERE/x11_close.py" "$win"
  code=0
  for _ in $(seq 600); do kill -0 "$TAVO_PID" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$TAVO_PID" 2>/dev/null; then
    echo "run $run: still running 60 s after the close" >&2
    cat "$WORK/tavo.log" >&2
    exit 1
  fi
  wait "$TAVO_PID" || code=$?
  TAVO_PID=""
  if [ "$code" -ne 0 ]; then
    echo "run $run: exit code $code" >&2
    cat "$WORK/tavo.log" >&2
    exit 1
  fi
done
echo "closed $RUNS times, exit code 0 each time"
