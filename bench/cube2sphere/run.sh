#!/usr/bin/env bash
# Converts the same cube faces with cube2sphere, ffmpeg's v360 filter and
# Hugin's nona, and with the floor of the job (decode the six faces, encode the
# output, no remapping), at face sizes 512, 1024 and 2048, output 4S x 2S,
# JPEG quality 90, 4:2:0. Prints wall time and peak memory (medians of RUNS
# runs), the ratios to cube2sphere, and luma PSNR against the ground truth.
#
#   bash bench/cube2sphere/run.sh            # SIZES="1024" RUNS=3 to shorten
#
# ffmpeg and nona are installed from Debian's packages when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

sizes=${SIZES:-"512 1024 2048"}
runs=${RUNS:-5}
quality=90
work=${WORK:-build/bench/cube2sphere-run}

source scripts/lib/packages.sh
ensure_packages ffmpeg hugin-tools

cmake --preset bench >/dev/null
cmake --build build/bench -j2 --target cube2sphere c2s_benchtool >/dev/null
converter=$PWD/build/bench/module/cube2sphere
tool=$PWD/build/bench/bench/cube2sphere/c2s_benchtool
mkdir -p "$work"
work=$(cd "$work" && pwd)

# median of the numbers on standard input
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# The tools, each as: NAME QUALITY OUTPUT. QUALITY is 90 or "max".
c2s() {  # cube2sphere INTERP
  "$tool" measure -- "$converter" --interp "$1" --quality "$([[ $2 == max ]] && echo 100 || echo "$2")" \
    -o "$3" "${faces[@]}"
}
ff() {  # ffmpeg INTERP; -q:v 2 gives files of about the size of libjpeg's quality 90
  local q=(-q:v 2)
  [[ $2 == max ]] && q=(-qmin 1 -q:v 1)
  "$tool" measure -- ffmpeg -v error -y -i "$scene/strip_c6x1.jpg" \
    -vf "v360=input=c6x1:output=e:interp=$1:w=$w:h=$h" -pix_fmt yuvj420p "${q[@]}" "$3"
}
nona_() {  # nona INTERP
  sed "s/JPEG q$quality/JPEG q$([[ $2 == max ]] && echo 100 || echo "$2")/" "$scene/$1.pto" >"$scene/run.pto"
  (cd "$scene" && "$tool" measure -- nona -m JPEG -o "${3%.jpg}" run.pto)
}
floor_() {
  "$tool" measure -- "$tool" floor "$([[ $2 == max ]] && echo 100 || echo "$2")" "$3" "${faces[@]}"
}

# measure TOOL INTERP: $runs timed runs at quality 90, then one at the
# highest quality, where the encoder's loss is smallest and the remapping's
# own error shows. Sets wall, rss, kib, psnr, psnr_max.
measure() {
  local out=$work/out.jpg
  : >"$work/times"
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"
    "$@" $quality "$out" 2>/dev/null | tail -n 1 >>"$work/times"
  done
  wall=$(cut -d' ' -f1 "$work/times" | median)
  rss=$(cut -d' ' -f2 "$work/times" | median)
  kib=$(($(stat -c %s "$out") / 1024))
  psnr=$("$tool" compare "$scene" "$size" "$out" 2>/dev/null || echo "- - -")
  "$@" max "$out" >/dev/null 2>&1
  psnr_max=$("$tool" compare "$scene" "$size" "$out" 2>/dev/null || echo "- - -")
}

pto() {  # pto INTERPOLATOR: a nona project of the six faces, equirectangular out
  local s=$size
  echo "p f2 w$((4 * s)) h$((2 * s)) v360 E0 R0 n\"JPEG q$quality\""
  echo "m i$1"
  # yaw and pitch of each face's centre, in argument order b d f l r u
  local -a angles=("180 0" "0 -90" "0 0" "-90 0" "90 0" "0 90") letters=(b d f l r u)
  for k in 0 1 2 3 4 5; do
    set -- ${angles[$k]}
    echo "i w$s h$s f0 v90 y$1 p$2 r0 n\"l1_${letters[$k]}_1_1.jpg\""
  done
}

printf '| S | tool | wall s | peak RSS MiB | time ÷ cube2sphere | RSS ÷ cube2sphere | file KiB | PSNR whole/band/poles dB | seam band dB | mean error | at best quality: PSNR whole/band/poles | seam band |\n'
printf '|---|---|---|---|---|---|---|---|---|---|---|---|\n'
summary=()
for size in $sizes; do
  scene=$work/s$size
  [[ -f $scene/truth.y ]] || "$tool" scene "$size" "$scene"
  faces=()
  for f in b d f l r u; do faces+=("$scene/l1_${f}_1_1.jpg"); done
  w=$((4 * size)) h=$((2 * size))
  pto 0 >"$scene/bicubic.pto"
  pto 5 >"$scene/bilinear.pto"

  rows=()
  row() { rows+=("$1|$wall|$rss|$kib|$psnr|$psnr_max"); }
  measure c2s bicubic; row "cube2sphere bicubic"; base_wall=$wall base_rss=$rss
  measure c2s bilinear; row "cube2sphere bilinear"
  measure ff line; row "ffmpeg v360 bilinear"
  measure ff cubic; row "ffmpeg v360 bicubic"
  measure nona_ bilinear; row "nona bilinear"
  measure nona_ bicubic; row "nona bicubic"
  measure floor_ -; psnr="- - -" psnr_max="- - -"
  row "floor: decode + encode, no remap"; floor_wall=$wall floor_rss=$rss

  for r in "${rows[@]}"; do
    IFS='|' read -r name wl rs kb ps pm <<<"$r"
    read -r p seam bias <<<"$ps"
    read -r pmax seammax _ <<<"$pm"
    printf '| %s | %s | %.2f | %.0f | %.1f | %.2f | %s | %s | %s | %s | %s | %s |\n' "$size" "$name" \
      "$wl" "$rs" "$(awk -v a="$wl" -v b="$base_wall" 'BEGIN {print a / b}')" \
      "$(awk -v a="$rs" -v b="$base_rss" 'BEGIN {print a / b}')" "$kb" "$p" "$seam" "$bias" \
      "$pmax" "$seammax"
  done
  summary+=("$(printf '| %s | %.2f (target ≤ 2) | %.2f (target ≤ 1.5) |' "$size" \
    "$(awk -v a="$base_wall" -v b="$floor_wall" 'BEGIN {print a / b}')" \
    "$(awk -v a="$base_rss" -v b="$floor_rss" 'BEGIN {print a / b}')")")
done
printf '\n| S | cube2sphere bicubic time ÷ floor | peak RSS ÷ floor |\n|---|---|---|\n'
printf '%s\n' "${summary[@]}"
