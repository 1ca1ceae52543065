#!/usr/bin/env bash
# Makes the help page's animations (app/assets/help/*.gif) from frames of the
# real screens: each frame is a screenshot of the seeded shop taken by
# scripts/screenshot.sh, and ImageMagick (Debian package "imagemagick") joins
# them into a small looping GIF, 360 pixels wide.
#   bash scripts/help_gifs.sh
# Run it again when the screens change.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! convert -version 2>/dev/null | grep -q ImageMagick; then
  echo "help_gifs: ImageMagick is needed: sudo apt-get install imagemagick" >&2
  exit 1
fi

FRAMES=$(mktemp -d)
trap 'rm -rf "$FRAMES"' EXIT
OUT=app/assets/help
mkdir -p "$OUT"

# frame NAME: a screenshot of the page NAME (home, or a home destination).
frame() { bash scripts/screenshot.sh "$1" "$FRAMES/$1.png" >/dev/null; }

# gif TOPIC FRAME...: the frames in order, 1.6 s each, the last one longer.
gif() {
  local topic=$1
  shift
  local args=()
  local last=${!#}
  for f in "$@"; do
    if [ "$f" = "$last" ]; then args+=(-delay 260); else args+=(-delay 160); fi
    args+=("$FRAMES/$f.png")
  done
  convert "${args[@]}" -resize 360x -dither None -colors 48 -layers OptimizePlus -loop 0 "$OUT/$topic.gif"
  echo "help_gifs: $OUT/$topic.gif ($(stat -c %s "$OUT/$topic.gif") bytes)"
}

for page in home sell add_items item_form report; do frame "$page"; done
gif sell home sell
gif add_item home add_items item_form
gif report home report
