#!/usr/bin/env bash
# Makes docs/strip.png, the README's picture of the strip: the Calibration
# built-in rendered by nimbrell-cli at 128 pixels a face, with a band under each
# face (ImageMagick's convert) naming the face, its index and where its right
# and top edges point. Run from anywhere after a build:
#
#     docs/strip.sh
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$top/build/cli/nimbrell-cli" render calibration --size 128 -o "$work/strip.png" >/dev/null 2>&1

# Face f's right and top edges, as the renderer's face basis has them.
names=("+X" "−X" "+Y" "−Y" "+Z" "−Z")
rights=("−Z" "+Z" "+X" "+X" "+X" "−X")
tops=("+Y" "+Y" "−Z" "+Z" "+Y" "+Y")
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
labels=()
for f in 0 1 2 3 4 5; do
  x=$((f * 128 + 64 - 384))
  labels+=(-annotate "${x/#[0-9]/+&}+134" "face $f: ${names[f]}")
  labels+=(-annotate "${x/#[0-9]/+&}+152" "right ${rights[f]} · top ${tops[f]}")
done
convert "$work/strip.png" -background white -gravity north -extent 768x172 \
  -font "$font" -pointsize 12 -fill black "${labels[@]}" -alpha off -strip "$top/docs/strip.png"
