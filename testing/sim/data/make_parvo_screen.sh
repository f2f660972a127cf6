#!/bin/sh
# Makes parvo_screen.gif, the screen the simulated Parvo spectrum analyzer stores in its mass
# memory: a graticule of ten by eight divisions and a trace with one peak, 320 by 240 pixels.
# Run from this folder; needs ImageMagick's convert and python3.
set -eu
points=$(python3 -c '
import math
pts = []
for i in range(0, 301, 3):
    y = 210 - 150 * math.exp(-((i - 180) / 18.0) ** 2) - 8 * (1 + math.sin(i * 0.7)) * 0.5
    pts.append("%d,%d" % (10 + i, round(y)))
print(" ".join(pts))')
grid=""
for i in 0 1 2 3 4 5 6 7 8 9 10; do x=$((10 + 30 * i)); grid="$grid line $x,20 $x,220"; done
for j in 0 1 2 3 4 5 6 7 8; do y=$((20 + 25 * j)); grid="$grid line 10,$y 310,$y"; done
convert -size 320x240 xc:black -stroke '#206020' -draw "$grid" \
  -stroke '#f0e040' -fill none -draw "polyline $points" \
  +dither -colors 8 -strip parvo_screen.gif
