# Sourced by the runner tests that start tavo under Xvfb: a temporary folder
# WORK with HOME inside it, removed on exit together with whatever still runs
# (the program in TAVO_PID, the X server in XVFB_PID), and start_xvfb /
# stop_xvfb for an X server on a display it picks itself.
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

# start_xvfb WIDTHxHEIGHT [XVFB OPTION...]: an X server with one screen of that
# size on a free display (Xvfb -displayfd), exported as DISPLAY.
start_xvfb() {
  local size=$1
  shift
  rm -f "$WORK/displayfd"
  exec 3<> "$WORK/displayfd"
  Xvfb -displayfd 3 -screen 0 "${size}x24" "$@" -nolisten tcp >/dev/null 2>&1 &
  XVFB_PID=$!
  local display=""
  for _ in $(seq 300); do
    display=$(head -n 1 "$WORK/displayfd" 2>/dev/null || true)
    [ -n "$display" ] && break
    sleep 0.1
  done
  [ -n "$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$display"
}

# stop_xvfb: ends the X server of start_xvfb and waits until it has gone.
stop_xvfb() {
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=""
}
