#!/usr/bin/env bash
# Takes screenshots of the running program at 1280 x 720 under Xvfb.
#   bash scripts/screenshot.sh setup [out.png]  a first start: the setup screen
#   bash scripts/screenshot.sh lock  [out.png]  the seeded shop's lock screen
#   bash scripts/screenshot.sh NAME  [out.png]  the seeded shop, the owner logged in
#                                               through the PIN pad, the page NAME
#                                               (home, or a home destination's name);
#                                               restore and join: from the setup
#                                               screen of a first start
#   bash scripts/screenshot.sh all   [folder]   one picture per known page, listed
#   bash scripts/screenshot.sh "NAME|KEYS|KEYS..." [out.png]  the page NAME after
#                                               groups of xdotool keys (as in PAGES
#                                               below), a second apart
# The shop is made by tavo_seed_shop through the real repositories (owner
# Nkechi PIN 1234, manager Emeka 2580, sales Tunde 5678, a month of trade).
# A page opens through the home destinations table: a screenshot build of the
# program (configured with -DTAVO_SCREENSHOT_BUILD=ON, in a build folder of its
# own: $TAVO_BUILD_DIR-shots, or TAVO_SHOT_BUILD_DIR) reads TAVO_SHOT_PAGE once,
# after a PIN login, and opens the page as its tile would (the role's
# permissions hold); nothing skips the PIN. No other build reads the variable.
# Pictures go to build/screenshot-<name>.png (all: build/screenshots/).
# TAVO_SHOT_SIZE=800x600 resizes the window first (the default is 1280x720).
# TAVO_SHOT_TIMED=folder: the screen every quarter second for TAVO_SHOT_TIMED_FOR
# seconds (10 by default) after the last group of keys, as folder/<ms>.png,
# <ms> the milliseconds since those keys went (what a toast's time is read from).
# TAVO_SEED_LANGUAGE=yo (or ha, ig, pcm) starts the seeded shop in that language.
# TAVO_SHOT_SQL="UPDATE ..." runs on the seeded store (sqlite3) before the
# program starts: a raw row past a bound, as older versions may have left.
# The program runs with a temporary HOME, so no real data is touched.
# TAVO_SHOT_STORE=path copies the store there once the program has ended (and
# the store as it was before the program started to path.before), to read back
# with sqlite3 what the keys changed.
# A file the page shares (the receipt's picture) goes beside the screenshot:
# sell-receipt-picture also writes build/screenshot-sell-receipt-picture-receipt.png.
set -euo pipefail
cd "$(dirname "$0")/.."

# The pages that `all` takes, beside setup and lock. A page adds its name here;
# when it needs keys after it opens (a tab, a sheet), it adds them after a "|"
# as xdotool key names separated by spaces, e.g. "report|ctrl+2", in groups
# a second apart separated by further "|" (a few
# "shift" presses give a file dialog time to open before a name is typed).
PAGES=(
  "home"
  "activity"
  "debts"
  "debts-actions|Return"
  "debts-suppliers|ctrl+Tab"
  "expenses"
  "shift"
  "staff"
  "staff-report"
  "count"
  "count-leave|m i l o Return 5 Escape Escape"
  "imei_search"
  "item_form"
  "items"
  "items-detail|m i l o Return"
  "items-price_warning|m i l o Return Tab space ctrl+a 2 6 0 0 Return"
  "phone_count"
  "receive"
  "receive-leave|m i l o Return shift shift Escape"
  "send_transfer"
  "send_transfer-leave|Down Tab m i l o shift Down Return shift shift Escape"
  "transfers"
  "calculator|1 2 0 0 plus 3 0 0"
  "sales_history"
  "sales_history-detail|Down Return"
  "sell"
  "sell-pay|m i l o Down Return Tab Tab Tab Tab Tab Tab Tab space"
  "sell-receipt|t e c n o Down Return shift shift Return shift shift m i l o Down Return Tab Tab Tab space shift Down Return shift shift 2 0 0 0 Return shift shift Tab Tab Tab Tab Tab Tab Tab Tab space shift shift 1 1 0 0 0 0 Tab Tab Tab Tab Tab Tab space shift shift space shift shift shift"
  "sell-receipt-picture|t e c n o Down Return shift shift Return shift shift m i l o Down Return Tab Tab Tab space shift Down Return shift shift 2 0 0 0 Return shift shift Tab Tab Tab Tab Tab Tab Tab Tab space shift shift 1 1 0 0 0 0 Tab Tab Tab Tab Tab Tab space shift shift space shift shift shift Tab Tab space"
  "sell-pay_vat|m i l o Down Return Tab Tab Tab Tab Tab Tab Tab space shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab"
  "sell-serial|t e c n o Down Return"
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
  "account"
  "account-code"
  "account-backed-up"
  "account-no-server"
  "join|Tab Tab Tab Tab space"
  "restore|Tab Tab Tab space"
  "restore-shops|Tab Tab Tab space"
  "import-failures|space shift shift shift shift shift shift s h o t period c s v Return|Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab"
  "import-marks|space shift shift shift shift shift shift m a r k s period c s v Return"
  "snap"
  "snap-photo_edit|space shift shift shift shift shift shift s h o t period j p g Return"
)

NAME=${1:-setup}
BUILD_DIR=${TAVO_BUILD_DIR:-build}
# The screenshot build: the same sources and flags as BUILD_DIR (so the compiler
# cache serves it), with the page variable switched on.
SHOT_BUILD_DIR=${TAVO_SHOT_BUILD_DIR:-$BUILD_DIR-shots}
# Where the owner's name chip sits on the lock screen (window coordinates): the
# chips are centred, the owner's 97 left of the middle and 49 below it.
SHOT_SIZE=${TAVO_SHOT_SIZE:-1280x720}
OWNER_CHIP=${TAVO_SHOT_OWNER_CHIP:-"$((${SHOT_SIZE%x*} / 2 - 97)) $((${SHOT_SIZE#*x} / 2 + 49))"}

bash scripts/setup.sh >/dev/null
same_as_build=()
for var in CMAKE_UNITY_BUILD CMAKE_CXX_FLAGS_RELWITHDEBINFO CMAKE_C_FLAGS_RELWITHDEBINFO; do
  value=$(sed -n "s/^$var:[A-Z]*=//p" "$BUILD_DIR/CMakeCache.txt" 2>/dev/null || true)
  [ -n "$value" ] && same_as_build+=("-D$var=$value")
done
cmake -S . -B "$SHOT_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_SCREENSHOT_BUILD=ON \
  "${same_as_build[@]}" >/dev/null
cmake --build "$SHOT_BUILD_DIR" --target tavo tavo_seed_shop tavo-cloud -j "${TAVO_JOBS:-4}" >/dev/null
mkdir -p "$BUILD_DIR"

WORK=$(mktemp -d)
XVFB_PID=""
TAVO_PID=""
CLOUD_PID=""
cleanup() {
  [ -n "$TAVO_PID" ] && kill "$TAVO_PID" 2>/dev/null || true
  [ -n "$CLOUD_PID" ] && kill "$CLOUD_PID" 2>/dev/null || true
  if declare -F tavo_services_stop >/dev/null; then tavo_services_stop; fi
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/home" "$WORK/fb" "$WORK/fresh" "$WORK/tmp"
# Files that pages pick through the file dialog (it opens in Documents).
mkdir -p "$WORK/home/Documents" && cp tests/data/shots/* "$WORK/home/Documents/"
export HOME="$WORK/home"
unset XDG_DOCUMENTS_DIR XDG_CONFIG_HOME

# Xvfb picks a free display itself and writes its number once it serves
# (other programs start X servers at the same time: no guessing by lock files).
exec {display_fd}<>"$WORK/displayfd"
Xvfb -displayfd "$display_fd" -screen 0 1300x740x24 -fbdir "$WORK/fb" -nolisten tcp -nocursor >/dev/null 2>&1 &
XVFB_PID=$!
exec {display_fd}>&-
display=""
for _ in $(seq 300); do
  display=$(head -n 1 "$WORK/displayfd" 2>/dev/null || true)
  [ -n "$display" ] && break
  kill -0 "$XVFB_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] || { echo "screenshot: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

seeded=""
seed() {
  [ -n "$seeded" ] && return
  "$SHOT_BUILD_DIR/tavo_seed_shop"
  if [ -n "${TAVO_SHOT_SQL:-}" ]; then
    sqlite3 "$HOME/Documents/tavo.sqlite" "$TAVO_SHOT_SQL"
  fi
  if [ -n "${TAVO_SHOT_STORE:-}" ]; then
    rm -f "$TAVO_SHOT_STORE.before"
    sqlite3 "$HOME/Documents/tavo.sqlite" ".backup '$TAVO_SHOT_STORE.before'"
  fi
  seeded=1
}

# The account pages talk to a tavo-cloud of their own, on a throw-away
# PostgreSQL; codes land in its sink, where the steps below read them.
cloud_up() {
  [ -n "$CLOUD_PID" ] && return
  # shellcheck disable=SC1091
  source scripts/services.sh
  trap cleanup EXIT
  psql -q -c "CREATE DATABASE tavo_shots" >/dev/null
  head -c 24 /dev/urandom | base64 >"$WORK/cloud.key"
  mkdir -p "$WORK/storage"
  local port=$((20000 + RANDOM % 20000))
  "$SHOT_BUILD_DIR/bin/tavo-cloud" --listen "127.0.0.1:$port" --database "dbname=tavo_shots" \
    --api-key-file "$WORK/cloud.key" --otp-sink "$WORK/sink.txt" --storage-root "$WORK/storage" \
    --quiet >"$WORK/cloud.log" 2>&1 &
  CLOUD_PID=$!
  sleep 2
  export TAVO_BACKEND_URL="http://127.0.0.1:$port" TAVO_BACKEND_KEY
  TAVO_BACKEND_KEY=$(cat "$WORK/cloud.key")
  export TAVO_JOIN_PAGE_BASE="https://join.example.test/tavo/join/"
}

# An account (by the number 08035550000) with two backed-up shops, for the
# restore page's list. The page then asks for the number's next code, which
# the server sends a minute after this one.
prep_shops() {
  python3 - "$TAVO_BACKEND_URL" "$TAVO_BACKEND_KEY" "$WORK/sink.txt" <<'PY'
import json, sys, urllib.request
url, key, sink = sys.argv[1:4]
def post(path, body, token=None):
    req = urllib.request.Request(url + path, json.dumps(body).encode(), method="POST")
    req.add_header("content-type", "application/json")
    req.add_header("apikey", key)
    if token: req.add_header("authorization", "Bearer " + token)
    return urllib.request.urlopen(req).read()
phone = "+2348035550000"
post("/auth/v1/otp", {"phone": phone})
code = [l.split("\t")[1] for l in open(sink) if l.startswith(phone + "\t")][-1]
token = json.loads(post("/auth/v1/verify", {"type": "sms", "phone": phone, "token": code}))["access_token"]
for shop, name in (("shop-ikeja", "Mama Nkechi Stores, Ikeja"), ("shop-yaba", "Mama Nkechi Stores, Yaba")):
    post("/functions/v1/account", {"action": "claim", "business_id": shop, "device_id": "dev-" + shop}, token)
    row = {"id": shop, "created_at": 1, "updated_at": 1, "device_id": "dev-" + shop, "user_id": "u", "deleted": 0,
           "name": name, "phone": "", "business_types": "", "measure_types": "count", "currency": "NGN",
           "allow_negative_stock": 0, "max_discount_basis_points": 1000, "vat_basis_points": 0,
           "vat_inclusive": 1, "business_id": shop}
    post("/rest/v1/businesses?on_conflict=id", [row], token)
PY
  sleep 61
}

# steps PAGE: what the account pages need typed once they are open.
# (A number gets one code a minute: each page signs in with its own.)
steps() {
  local phone=08031234567
  [ "$1" = account-backed-up ] && phone=08037654321
  [ "$1" = restore-shops ] && phone=08035550000
  case "$1" in
    account-code | account-backed-up | restore-shops)
      xdotool type --delay 80 "$phone"
      xdotool key Return
      sleep 2
      ;;
  esac
  if [ "$1" = account-backed-up ] || [ "$1" = restore-shops ]; then
    local code
    code=$(grep "^+234${phone#0}	" "$WORK/sink.txt" | tail -n 1 | cut -f 2)
    xdotool type --delay 80 "$code"
    xdotool key Return
    sleep 4
  fi
  if [ "$1" = account-backed-up ]; then
    xdotool key Return  # "Show QR code" has the keyboard
    sleep 2
  fi
}

# give_back_keyboard WINDOW: once a window of the program's own (the file
# dialog) has closed, the keyboard is on no window, since no window manager
# hands it back: give it to the program's window, as a window manager would.
give_back_keyboard() {
  local focus
  focus=$(xdotool getwindowfocus 2>/dev/null || true)
  if [ -z "$focus" ] || [ -z "$(xdotool getwindowname "$focus" 2>/dev/null || true)" ]; then
    xdotool windowfocus --sync "$1" 2>/dev/null || true
  fi
}

# timed_frames FOLDER SIZE: the screen from now on, every quarter second for
# TAVO_SHOT_TIMED_FOR seconds, as FOLDER/<ms since now>.png. Each frame is a
# copy of the frame buffer, taken at once; the pictures are made afterwards.
# (Making a picture takes seconds on a loaded machine: made in between, each
# frame would come seconds after the time it is meant to show.)
timed_frames() {
  local folder=$1 size=$2
  local raw="$WORK/timed" start now
  rm -rf "$raw" && mkdir -p "$raw" "$folder"
  start=$(date +%s%3N)
  local until=$((start + ${TAVO_SHOT_TIMED_FOR:-10} * 1000))
  while now=$(date +%s%3N) && [ "$now" -lt "$until" ]; do
    cp "$WORK/fb/Xvfb_screen0" "$raw/$(printf %06d $((now - start))).xwd"
    sleep 0.25
  done
  local made=0 making=()
  for file in "$raw"/*.xwd; do
    python3 scripts/xwd_to_png.py "$file" "$folder/$(basename "$file" .xwd).png" 10 10 "${size%x*}" "${size#*x}" &
    making+=($!)
    made=$((made + 1))
    if [ ${#making[@]} = 4 ]; then wait "${making[@]}"; making=(); fi
  done
  [ ${#making[@]} = 0 ] || wait "${making[@]}"
  echo "screenshot: $folder ($made frames)"
}

# shot PAGE OUT [KEYS...]: starts the program, logs in unless PAGE is setup,
# lock, restore or join, opens PAGE, presses KEYS, and writes the picture.
# Restore and join open only from a first start's setup screen: KEYS press
# its button.
shot() {
  local page=$1 out=$2
  shift 2
  # "report-missing" opens the page "report"; its keys reach the state inside.
  local base=${page%%-*}
  local shot_home=$HOME
  local first_start=""
  case "$base" in setup | restore | join) first_start=1 ;; esac
  if [ -n "$first_start" ]; then
    shot_home="$WORK/fresh"
    rm -rf "$shot_home" && mkdir -p "$shot_home"
  else
    seed
  fi
  case "$page" in
    # The app names no backup server of its own: these pages get the test one.
    account | account-code | account-backed-up | join | restore) cloud_up ;;
    restore-shops) cloud_up && prep_shops ;;
  esac
  local target=""
  # "staff-report" is a page of its own.
  case "$page" in setup* | lock | home | restore* | join) ;; staff-report) target=$page ;; *) target=$base ;; esac
  local size=$SHOT_SIZE
  # "account-no-server": the page as a copy without a backup server shows it.
  local unset=()
  [ "$page" = account-no-server ] && unset=(-u TAVO_BACKEND_URL -u TAVO_BACKEND_KEY)
  # Shared files land in a temporary folder of this run's own.
  local shared="$WORK/tmp/tavo-$(id -u)"
  rm -rf "$shared"
  env "${unset[@]}" HOME="$shot_home" TMPDIR="$WORK/tmp" TAVO_SHOT_PAGE="$target" "$SHOT_BUILD_DIR/bin/tavo" \
    >"$WORK/tavo.log" 2>&1 &
  TAVO_PID=$!
  sleep "${TAVO_SHOT_WAIT:-4}"
  if ! kill -0 "$TAVO_PID" 2>/dev/null; then
    echo "screenshot: the program ended early:" >&2
    cat "$WORK/tavo.log" >&2
    exit 1
  fi
  # No window manager: give the window the keyboard.
  local win
  win=$(xdotool search --sync --onlyvisible --name '^Tavo$' | head -n 1)
  xdotool windowfocus --sync "$win"
  if [ "$size" != 1280x720 ]; then
    xdotool windowsize --sync "$win" "${size%x*}" "${size#*x}"
    sleep 1
  fi
  if [ -z "$first_start" ] && [ "$base" != lock ]; then
    # Pick the owner and type the PIN.
    # shellcheck disable=SC2086
    xdotool mousemove --window "$win" $OWNER_CHIP click 1
    sleep 0.5
    xdotool type --delay 150 1234
    sleep 2
  fi
  # TAVO_SHOT_FRAMES=folder: a picture before the keys and one after each
  # group of them, numbered 00.png, 01.png ... (scripts/help_gifs.sh).
  local frame=0
  if [ -n "${TAVO_SHOT_FRAMES:-}" ]; then
    python3 scripts/xwd_to_png.py "$WORK/fb/Xvfb_screen0" "$TAVO_SHOT_FRAMES/00.png" 10 10 "${size%x*}" "${size#*x}"
  fi
  local group=0
  for keys in "$@"; do
    # shellcheck disable=SC2086
    xdotool key --delay 150 $keys
    group=$((group + 1))
    if [ -n "${TAVO_SHOT_TIMED:-}" ] && [ "$group" = "$#" ]; then timed_frames "$TAVO_SHOT_TIMED" "$size"; fi
    sleep 1
    give_back_keyboard "$win"
    frame=$((frame + 1))
    if [ -n "${TAVO_SHOT_FRAMES:-}" ]; then
      python3 scripts/xwd_to_png.py "$WORK/fb/Xvfb_screen0" "$TAVO_SHOT_FRAMES/$(printf %02d $frame).png" 10 10 \
        "${size%x*}" "${size#*x}"
    fi
  done
  steps "$page"
  # No window manager: the window's client area sits at (10, 10).
  python3 scripts/xwd_to_png.py "$WORK/fb/Xvfb_screen0" "$out" 10 10 "${size%x*}" "${size#*x}"
  if [ -d "$shared" ]; then
    for file in "$shared"/*; do
      [ -f "$file" ] && cp "$file" "${out%.png}-$(basename "$file")" && echo "screenshot: ${out%.png}-$(basename "$file")"
    done
  fi
  kill "$TAVO_PID" 2>/dev/null || true
  wait "$TAVO_PID" 2>/dev/null || true
  TAVO_PID=""
  if [ -n "${TAVO_SHOT_STORE:-}" ] && [ -f "$shot_home/Documents/tavo.sqlite" ]; then
    rm -f "$TAVO_SHOT_STORE"
    sqlite3 "$shot_home/Documents/tavo.sqlite" ".backup '$TAVO_SHOT_STORE'"
    echo "screenshot: store $TAVO_SHOT_STORE"
  fi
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
    [ "$entry" != "$page" ] && IFS='|' read -r -a keys <<<"${entry#*|}"
    shot "$page" "$folder/$page.png" "${keys[@]}"
  done
  ls -1 "$folder"
elif [ "${NAME#*|}" != "$NAME" ]; then
  # "NAME|KEYS|KEYS...": the page NAME with groups of keys of the caller's own.
  page=${NAME%%|*}
  IFS='|' read -r -a keys <<<"${NAME#*|}"
  shot "$page" "${2:-$BUILD_DIR/screenshot-$page.png}" "${keys[@]}"
else
  keys=()
  for entry in "${PAGES[@]}"; do
    [ "${entry%%|*}" = "$NAME" ] && [ "$entry" != "$NAME" ] && IFS='|' read -r -a keys <<<"${entry#*|}"
  done
  shot "$NAME" "${2:-$BUILD_DIR/screenshot-$NAME.png}" "${keys[@]}"
fi
