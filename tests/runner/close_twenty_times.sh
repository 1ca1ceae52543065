#!/usr/bin/env bash
# Starts tavo on a seeded shop under Xvfb (no window manager), unlocks it with
# the owner's PIN typed on the keyboard, and closes the window as a window
# manager's close button does, 20 times. Every run must end with exit code 0.
# Each step waits for the program's own sign on the screen (the window, the
# names on the lock screen, the PIN pad, the home screen's bar), with a
# generous bound, never for a fixed time.
#   close_twenty_times.sh TAVO SEED_SHOP [RUNS]
set -euo pipefail
TAVO=$1
SEED=$2
RUNS=${3:-20}
HERE=$(cd "$(dirname "$0")" && pwd)
OWNER_CHIP=${TAVO_SHOT_OWNER_CHIP:-543 409}
BOUND=${TAVO_CLOSE_BOUND:-120}  # seconds a sign may take (a first start, valgrind)

# shellcheck source=x_session.sh
. "$HERE/x_session.sh"
mkdir -p "$WORK/fb"
start_xvfb 1300x740 -fbdir "$WORK/fb"

"$SEED" >/dev/null

# wait_for WHAT X Y is|not COLOUR: screen pixel (the window's client area is
# at 10, 10) as the sign that WHAT is drawn.
wait_for() {
  local what=$1
  shift
  python3 "$HERE/wait_pixel.py" "$WORK/fb/Xvfb_screen0" "$@" "$BOUND" ||
    { echo "run $run: $what did not show" >&2; cat "$WORK/tavo.log" >&2; exit 1; }
}

for run in $(seq "$RUNS"); do
  "$TAVO" >"$WORK/tavo.log" 2>&1 &
  TAVO_PID=$!
  # The window exists once the program has drawn its first frame.
  win=$(timeout "$BOUND" xdotool search --sync --onlyvisible --name '^Tavo$' | head -n 1)
  [ -n "$win" ] || { echo "run $run: no window" >&2; cat "$WORK/tavo.log" >&2; exit 1; }
  wait_for "the lock screen's names" 515 419 is ffffff  # inside the owner's white chip
  xdotool windowfocus --sync "$win"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$win" $OWNER_CHIP click 1
  wait_for "the PIN pad" 630 610 is ffffff  # its 0 key
  xdotool type --delay 60 1234
  wait_for "the home screen" 650 20 is ffffff  # its white bar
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
