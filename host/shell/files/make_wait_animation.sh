#!/usr/bin/env bash
# Draws the wait window's animation (a sheet passing from one folder to another) frame by frame
# with ImageMagick and joins the frames into FileCopy.gif beside this script.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=12
folder() {  # the outline of a folder at a left edge
  local l=$1
  echo "path 'M $l,30 L $((l + 6)),30 L $((l + 8)),33 L $((l + 16)),33 L $((l + 16)),44 L $l,44 Z'"
}
for ((i = 0; i < frames; i++)); do
  # The sheet rises from the left folder and drops into the right one along a parabola.
  x=$(awk -v i="$i" -v n="$frames" 'BEGIN { printf "%d", 6 + (i / (n - 1)) * 28 }')
  y=$(awk -v i="$i" -v n="$frames" 'BEGIN { t = i / (n - 1); printf "%d", 24 - 20 * 4 * t * (1 - t) }')
  convert -size 48x48 xc:none \
    -fill '#e8c060' -stroke '#303040' -strokewidth 1 \
    -draw "$(folder 1)" -draw "$(folder 31)" \
    -fill white -draw "rectangle $x,$y $((x + 8)),$((y + 10))" \
    -stroke '#8090a0' -draw "line $((x + 2)),$((y + 3)) $((x + 6)),$((y + 3))" \
    -draw "line $((x + 2)),$((y + 6)) $((x + 6)),$((y + 6))" \
    "$tmp/frame$(printf %02d "$i").png"
done
convert -delay 10 -loop 0 -dispose background "$tmp"/frame*.png -layers Optimize FileCopy.gif
