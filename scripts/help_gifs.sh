#!/usr/bin/env bash
# Makes the help page's animations (app/assets/help/*.gif) from frames of the
# real pages: each frame is a screenshot of the seeded shop taken by
# scripts/screenshot.sh at 960 x 540 (the size the help page shows them at),
# a step of the flow apart, and ImageMagick (Debian package "imagemagick")
# joins them into a looping GIF.
#   bash scripts/help_gifs.sh [topic...]   (topics: sell add_item report; all by default)
# TAVO_GIF_FRAMES=folder keeps the frames there, to look at.
# Run it again when the pages change. Only the developer who remakes the GIFs
# needs ImageMagick: the GIFs are committed, and nothing else uses it.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "help_gifs: ImageMagick is needed: sudo apt-get install imagemagick" >&2
  exit 1
fi

FRAMES=${TAVO_GIF_FRAMES:-$(mktemp -d)}
[ -z "${TAVO_GIF_FRAMES:-}" ] && trap 'rm -rf "$FRAMES"' EXIT
OUT=app/assets/help
mkdir -p "$OUT"
export TAVO_SHOT_SIZE=960x540

# Each topic: a page name of scripts/screenshot.sh, then groups of the keys a
# cashier presses, "|" between them. Its frames are the page as it opens and
# the page after each group.
SELL="sell|m i l o|Down Return|Tab Tab Tab Tab Tab Tab Tab space|5 0 0 0"
SELL+="|Tab Tab Tab Tab Tab Tab space shift shift shift|Tab Tab space shift shift"
ADD_ITEM="item_form|I n d o m i e space C h i c k e n|Tab Tab Tab Tab 4 0|Tab 7 2 0 0 Tab 8 4 0 0"
ADD_ITEM+="|Tab 2 2 0 Tab 6 Tab Tab 2 0 Tab|space shift shift"
REPORT="report|Right|Right|Right"

# gif TOPIC FLOW: the flow's frames in order, 1.8 s each, the last one longer.
gif() {
  local topic=$1 flow=$2
  local dir="$FRAMES/$topic"
  mkdir -p "$dir"
  TAVO_SHOT_FRAMES=$dir bash scripts/screenshot.sh "$flow" "$dir/last.png" >/dev/null
  local files=("$dir"/[0-9][0-9].png)
  local args=()
  for f in "${files[@]}"; do
    if [ "$f" = "${files[-1]}" ]; then args+=(-delay 320); else args+=(-delay 180); fi
    args+=("$f")
  done
  # Whole frames, each replacing the last: Qt's movie player draws frames that
  # restore the one before (what ImageMagick's optimisers choose) over the
  # wrong picture.
  convert "${args[@]}" -dither None -colors 64 -set dispose None -loop 0 "$OUT/$topic.gif"
  echo "help_gifs: $OUT/$topic.gif ($(stat -c %s "$OUT/$topic.gif") bytes, ${#files[@]} frames)"
}

topics=("$@")
[ ${#topics[@]} -eq 0 ] && topics=(sell add_item report)
for topic in "${topics[@]}"; do
  case "$topic" in
    sell) gif sell "$SELL" ;;
    add_item) gif add_item "$ADD_ITEM" ;;
    report) gif report "$REPORT" ;;
    *) echo "help_gifs: no topic $topic" >&2; exit 1 ;;
  esac
done
