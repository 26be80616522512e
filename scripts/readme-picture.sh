#!/usr/bin/env bash
# Makes docs/sample-sphere.jpg, the picture at the top of README.md, from a
# demo run: the sphere that the converter joins for the sample sub-scene
# 花园 (the one whose broken face comes from the backup host), decoded at half
# size (1024×512) and encoded again. Run it when the converter or the sample
# service changes, and commit the picture.
#
#   bash scripts/readme-picture.sh
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/lib/packages.sh
ensure_packages libjpeg-turbo-progs

bash scripts/demo.sh </dev/null >&2
spheres=(build/demo/run/output/花园*/l1_sphere.jpg)
[ -f "${spheres[0]}" ] || { echo "readme-picture: the demo made no sphere for 花园" >&2; exit 1; }

picture=docs/sample-sphere.jpg
mkdir -p docs
djpeg -scale 1/2 "${spheres[0]}" | cjpeg -quality 80 -optimize -progressive >"$picture.tmp"
size=$(stat -c %s "$picture.tmp")
# It is shown on the README's first screen: small enough to load at once.
if ((size > 100 * 1024)); then
  rm -f "$picture.tmp"
  echo "readme-picture: the picture has $size bytes; keep it under 100 KiB" >&2
  exit 1
fi
mv "$picture.tmp" "$picture"
echo "readme-picture: $picture, $((size / 1024)) KiB"
