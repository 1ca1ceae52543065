#!/usr/bin/env bash
# Takes screenshots of the running program at 1280 x 720 under Xvfb.
#   bash scripts/screenshot.sh setup [out.png]  a first start: the setup screen
#   bash scripts/screenshot.sh lock  [out.png]  the seeded shop's lock screen
#   bash scripts/screenshot.sh NAME  [out.png]  the seeded shop, the owner logged in
#                                               through the PIN pad, the page NAME
#                                               (home, or a home destination's name)
#   bash scripts/screenshot.sh all   [folder]   one picture per known page, listed
# The shop is made by tavo_seed_shop through the real repositories (owner
# Nkechi PIN 1234, manager Emeka 2580, sales Tunde 5678, a month of trade).
# A page opens through the home destinations table: the program reads
# TAVO_SHOT_PAGE once, after a PIN login; nothing skips the PIN.
# Pictures go to build/screenshot-<name>.png (all: build/screenshots/).
# TAVO_SHOT_SIZE=800x600 resizes the window first (the default is 1280x720).
# The program runs with a temporary HOME, so no real data is touched.
set -euo pipefail
cd "$(dirname "$0")/.."

# The pages that `all` takes, beside setup and lock. A page adds its name here;
# when it needs keys after it opens (a tab, a sheet), it adds them after a "|"
# as xdotool key names separated by spaces, e.g. "report|ctrl+2".
PAGES=(
  "home"
  "activity"
  "debts"
  "expenses"
  "shift"
  "staff"
  "staff-report"
  "count"
  "imei_search"
  "item_form"
  "items"
  "phone_count"
  "receive"
  "send_transfer"
  "transfers"
  "calculator|1 2 0 0 plus 3 0 0"
  "sales_history"
  "sell"
  "report"
  "report-missing|ctrl+Tab"
  "report-restock|ctrl+Tab ctrl+Tab"
  "report-slow|ctrl+Tab ctrl+Tab ctrl+Tab"
  "settings"
  "setup-language|shift+Tab alt+Down"
  "setup-owner|M a m a space N k e c h i space S t o r e s Return"
  "setup-pin|M a m a Return N k e c h i Return 1 2 3 4 5 6 7 8"
  "setup-kind|M a m a Return N k e c h i Return 1 2 3 4 1 2 3 4 Tab space"
  "help|Return"
  "import"
)

NAME=${1:-setup}
BUILD_DIR=${TAVO_BUILD_DIR:-build}
# Where the owner's name chip sits on the lock screen (window coordinates): the
# chips are centred, the owner's 97 left of the middle and 49 below it.
SHOT_SIZE=${TAVO_SHOT_SIZE:-1280x720}
OWNER_CHIP=${TAVO_SHOT_OWNER_CHIP:-"$((${SHOT_SIZE%x*} / 2 - 97)) $((${SHOT_SIZE#*x} / 2 + 49))"}

bash scripts/setup.sh >/dev/null
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR" --target tavo tavo_seed_shop -j "${TAVO_JOBS:-4}" >/dev/null

WORK=$(mktemp -d)
XVFB_PID=""
TAVO_PID=""
cleanup() {
  [ -n "$TAVO_PID" ] && kill "$TAVO_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/home" "$WORK/fb" "$WORK/fresh"
export HOME="$WORK/home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME

display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1300x740x24 -fbdir "$WORK/fb" -nolisten tcp -nocursor >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

seeded=""
seed() {
  [ -n "$seeded" ] && return
  "$BUILD_DIR/tavo_seed_shop"
  seeded=1
}

# shot PAGE OUT [KEYS...]: starts the program, logs in unless PAGE is setup or
# lock, opens PAGE, presses KEYS, and writes the picture.
shot() {
  local page=$1 out=$2
  shift 2
  # "report-missing" opens the page "report"; its keys reach the state inside.
  local base=${page%%-*}
  local shot_home=$HOME
  if [ "$base" = setup ]; then
    shot_home="$WORK/fresh"
    rm -rf "$shot_home" && mkdir -p "$shot_home"
  else
    seed
  fi
  local target=""
  case "$base" in setup | lock | home) ;; *) target=$base ;; esac
  local size=$SHOT_SIZE
  HOME="$shot_home" TAVO_SHOT_PAGE="$target" "$BUILD_DIR/bin/tavo" >"$WORK/tavo.log" 2>&1 &
  TAVO_PID=$!
  sleep "${TAVO_SHOT_WAIT:-4}"
  if ! kill -0 "$TAVO_PID" 2>/dev/null; then
    echo "screenshot: the program ended early:" >&2
    cat "$WORK/tavo.log" >&2
    exit 1
  fi
  # No window manager: give the window the keyboard.
  local win
  win=$(xdotool search --sync --name '^Tavo$' | head -n 1)
  xdotool windowfocus --sync "$win"
  if [ "$size" != 1280x720 ]; then
    xdotool windowsize --sync "$win" "${size%x*}" "${size#*x}"
    sleep 1
  fi
  if [ "$base" != setup ] && [ "$base" != lock ]; then
    # Pick the owner and type the PIN.
    # shellcheck disable=SC2086
    xdotool mousemove --window "$win" $OWNER_CHIP click 1
    sleep 0.5
    xdotool type --delay 150 1234
    sleep 2
  fi
  for keys in "$@"; do
    # shellcheck disable=SC2086
    xdotool key --delay 150 $keys
    sleep 1
  done
  # No window manager: the window's client area sits at (10, 10).
  python3 scripts/xwd_to_png.py "$WORK/fb/Xvfb_screen0" "$out" 10 10 "${size%x*}" "${size#*x}"
  kill "$TAVO_PID" 2>/dev/null || true
  wait "$TAVO_PID" 2>/dev/null || true
  TAVO_PID=""
  echo "screenshot: $out"
}

if [ "$NAME" = all ]; then
  folder=${2:-$BUILD_DIR/screenshots}
  mkdir -p "$folder"
  shot setup "$folder/setup.png"
  shot lock "$folder/lock.png"
  for entry in "${PAGES[@]}"; do
    page=${entry%%|*}
    keys=()
    [ "$entry" != "$page" ] && keys=("${entry#*|}")
    shot "$page" "$folder/$page.png" "${keys[@]}"
  done
  ls -1 "$folder"
else
  keys=()
  for entry in "${PAGES[@]}"; do
    [ "${entry%%|*}" = "$NAME" ] && [ "$entry" != "$NAME" ] && keys=("${entry#*|}")
  done
  shot "$NAME" "${2:-$BUILD_DIR/screenshot-$NAME.png}" "${keys[@]}"
fi
