#!/usr/bin/env bash
# Converts the same cube faces with cube2sphere, ffmpeg's v360 filter and
# Hugin's nona, at face sizes S = 1024 and 2048, output 4S x 2S, JPEG
# quality 90, and compares each output with the ground truth: the synthetic
# scene, and photographs from Debian's mate-backgrounds wrapped round the
# sphere. Then times cube2sphere against the floor of the job (decode the six
# faces, encode the output, no remapping), interleaved, in the same run.
#
#   bash bench/cube2sphere/run.sh            # SIZES="1024" RUNS=3 to shorten
#
# PHOTOS lists the photographs (paths under /usr/share/backgrounds/mate);
# NONA the interpolators of nona's that run (by number: 0 cubic, 1 spline16,
# 2 spline36, 3 sinc256, 4 spline64, 7 sinc1024; default all six, since the
# best of them differs from column to column);
# PARTS="quality" or PARTS="speed" runs one half. ffmpeg, nona and the
# photographs are installed from Debian's packages when missing.
#
# Kept in WORK (build/bench/cube2sphere-run) between runs: each set of faces
# and truth, keyed by the hash of the source that makes it (scenes.cpp), of
# the photograph and the size; and each peer's result, keyed by the set, the
# peer's command and its package version. cube2sphere itself always runs.
# Delete WORK to start afresh.
set -euo pipefail
cd "$(dirname "$0")/../.."

sizes=${SIZES:-"1024 2048"}
runs=${RUNS:-9}
parts=${PARTS:-"quality speed"}
nona=${NONA:-"0 1 2 3 4 7"}
photos=${PHOTOS:-"abstract/Elephants_5640x3172.jpg nature/TwoWings.jpg nature/RainDrops.jpg"}
backgrounds=/usr/share/backgrounds/mate
quality=90
work=${WORK:-build/bench/cube2sphere-run}

source scripts/lib/packages.sh
ensure_packages ffmpeg hugin-tools mate-backgrounds

cmake --preset bench >/dev/null
cmake --build build/bench -j2 --target cube2sphere c2s_benchtool >/dev/null
converter=$PWD/build/bench/module/cube2sphere
tool=$PWD/build/bench/bench/cube2sphere/c2s_benchtool
mkdir -p "$work/sets" "$work/peers"
work=$(cd "$work" && pwd)
declare -A version=([ff]=$(dpkg-query -W -f='${Version}' ffmpeg)
  [nona_]=$(dpkg-query -W -f='${Version}' hugin-tools))

# hash of standard input, short
key() { sha256sum | cut -c1-16; }

# median of the numbers on standard input
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# The tools, each as: NAME ... OUTPUT, run in the scene's folder.
c2s() { "$tool" measure -- "$converter" "${@:1:$#-1}" --quality $quality -o "${!#}" "${faces[@]}"; }
ff() {  # ffmpeg INTERP OUTPUT; -q:v 2 gives files of about the size of libjpeg's quality 90
  "$tool" measure -- ffmpeg -v error -y -i "$scene/strip_c6x1.jpg" \
    -vf "v360=input=c6x1:output=e:interp=$1:w=$((4 * size)):h=$((2 * size))" -pix_fmt yuvj420p \
    -q:v 2 "$2"
}
declare -A nona_names=([0]=cubic [1]=spline16 [2]=spline36 [3]=sinc256 [4]=spline64
  [5]=bilinear [6]=nearest [7]=sinc1024)
nona_() {  # nona INTERPOLATOR OUTPUT
  pto "$1" >"$scene/run.pto"
  (cd "$scene" && "$tool" measure -- nona -m JPEG -o "${2%.jpg}" run.pto)
}
pto() {  # a nona project of the six faces, equirectangular out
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

# quality NAME COMMAND...: one run, compared with the truth; a line of
# results. A peer's (any tool but cube2sphere) is taken from WORK/peers when
# the same command ran on the same set before.
results=$work/results.tsv
: >"$results"
quality_row() {
  local name=$1 out=$work/out.jpg
  shift
  local cached=""
  if [[ $name != cube2sphere* ]]; then
    cached=$work/peers/$(printf '%s\n' "${scene##*/}" "$*" "${version[$1]}" | key)
  fi
  if [[ -z $cached || ! -s $cached ]]; then
    rm -f "$out"
    local timing m
    timing=$("$@" "$out" 2>/dev/null | tail -n 1)
    m=$("$tool" compare "$scene" "$size" "$out")
    printf '%s\t%s\t%s\n' "$m" "$(($(stat -c %s "$out") / 1024))" "${timing%% *}" >"$work/row"
    if [[ -n $cached ]]; then mv "$work/row" "$cached"; else cached=$work/row; fi
  fi
  printf '%s\t%s\t%s\t%s\n' "$size" "$set" "$name" "$(cat "$cached")" >>"$results"
}

# The set of faces and truth of a scene: the synthetic one ("scene") or a
# photograph, made when not kept yet.
set_dir() {  # NAME [PHOTO]
  local k
  k=$({
    echo "$size"
    sha256sum <bench/cube2sphere/scenes.cpp
    [[ -z ${2:-} ]] || sha256sum <"$2"
  } | key)
  local dir=$work/sets/$1-s$size-$k
  if [[ ! -f $dir/truth.y ]]; then
    echo "making the faces and truth of $1 at S = $size" >&2
    if [[ -z ${2:-} ]]; then "$tool" scene "$size" "$dir"; else "$tool" photo "$2" "$size" "$dir"; fi
  fi
  echo "$dir"
}

speed=()
for size in $sizes; do
  sets=(scene)
  paths=("")
  for p in $photos; do
    sets+=("$(basename "${p%.*}")")
    paths+=("$backgrounds/$p")
  done
  for i in "${!sets[@]}"; do
    set=${sets[$i]}
    scene=$(set_dir "$set" "${paths[$i]}")
    [[ " $parts " == *" quality "* ]] || continue
    faces=()
    for f in b d f l r u; do faces+=("$scene/l1_${f}_1_1.jpg"); done
    quality_row "cube2sphere" c2s
    quality_row "cube2sphere --sampling 444" c2s --sampling 444
    quality_row "cube2sphere --interp bilinear" c2s --interp bilinear
    quality_row "ffmpeg v360 cubic" ff cubic
    quality_row "ffmpeg v360 lanczos" ff lanczos
    for i in $nona; do quality_row "nona ${nona_names[$i]}" nona_ "$i"; done
  done
  [[ " $parts " == *" speed "* ]] || continue

  # Speed and memory against the floor, interleaved, on the first photograph
  # (the synthetic scene when there is none), with the load average of the
  # machine before and after.
  scene=$(set_dir "${sets[1]:-scene}" "${paths[1]:-}")
  faces=()
  for f in b d f l r u; do faces+=("$scene/l1_${f}_1_1.jpg"); done
  : >"$work/c2s.times"
  : >"$work/floor.times"
  load0=$(cut -d' ' -f1 /proc/loadavg)
  for ((i = 0; i < runs; i++)); do
    c2s "$work/out.jpg" 2>/dev/null | tail -n 1 >>"$work/c2s.times"
    "$tool" measure -- "$tool" floor $quality "$work/out.jpg" "${faces[@]}" | tail -n 1 >>"$work/floor.times"
  done
  load1=$(cut -d' ' -f1 /proc/loadavg)
  cw=$(cut -d' ' -f1 "$work/c2s.times" | median) cr=$(cut -d' ' -f2 "$work/c2s.times" | median)
  fw=$(cut -d' ' -f1 "$work/floor.times" | median) fr=$(cut -d' ' -f2 "$work/floor.times" | median)
  speed+=("$(awk -v s="$size" -v cw="$cw" -v cr="$cr" -v fw="$fw" -v fr="$fr" -v l="$load0 → $load1" 'BEGIN {
    printf "| %s | %.3f | %.3f | %.2f (≤ 2) | %.0f | %.0f | %.2f (≤ 1.5) | %s |", s, cw, fw, cw / fw, cr, fr, cr / fr, l }')")
done

# Tables: every result; the mean over the photographs; the default's margin
# over the best peer in each column.
if [[ -s $results ]]; then
  awk -F'\t' '
    BEGIN {
      print "| S | scene | tool | PSNR Y whole | poles | band | seam band | SSIM Y | chroma PSNR | KiB | s (one run) |"
      print "|---|---|---|---|---|---|---|---|---|---|---|"
    }
    {
      split($4, m, " ")
      printf "| %s | %s | %s | %.2f | %.2f | %.2f | %.2f | %.4f | %.2f | %s | %.2f |\n", $1, $2, $3, m[1], m[2], m[3], m[4], m[5], m[6], $5, $6
    }' "$results"
  echo
  awk -F'\t' '
    BEGIN {
      print "| S | tool | mean over the photographs: PSNR Y whole | poles | band | seam band | SSIM Y |"
      print "|---|---|---|---|---|---|---|"
    }
    $2 != "scene" {
      split($4, m, " ")
      k = $1 SUBSEP $3
      if (!(k in n)) order[++count] = k
      n[k]++
      for (i = 1; i <= 5; i++) sum[k, i] += m[i]
    }
    END {
      for (j = 1; j <= count; j++) {
        k = order[j]
        split(k, key, SUBSEP)
        printf "| %s | %s | %.2f | %.2f | %.2f | %.2f | %.4f |\n", key[1], key[2], sum[k, 1] / n[k], sum[k, 2] / n[k], sum[k, 3] / n[k], sum[k, 4] / n[k], sum[k, 5] / n[k]
      }
    }' "$results"
  echo
  awk -F'\t' '
    BEGIN {
      print "| S | scene | cube2sphere minus the best peer: PSNR Y whole | poles | band | seam band | SSIM Y |"
      print "|---|---|---|---|---|---|---|"
    }
    {
      split($4, m, " ")
      k = $1 SUBSEP $2
      if (!(k in seen)) { seen[k] = 1; order[++count] = k }
      if ($3 == "cube2sphere") { for (i = 1; i <= 5; i++) own[k, i] = m[i] }
      else if ($3 !~ /^cube2sphere/) {
        for (i = 1; i <= 5; i++) if (!((k, i) in best) || m[i] > best[k, i]) best[k, i] = m[i]
      }
    }
    END {
      for (j = 1; j <= count; j++) {
        k = order[j]
        split(k, key, SUBSEP)
        printf "| %s | %s | %+.2f | %+.2f | %+.2f | %+.2f | %+.4f |\n", key[1], key[2], own[k, 1] - best[k, 1], own[k, 2] - best[k, 2], own[k, 3] - best[k, 3], own[k, 4] - best[k, 4], own[k, 5] - best[k, 5]
      }
    }' "$results"
  echo
fi
if ((${#speed[@]})); then
  printf '| S | cube2sphere wall s | floor wall s | time ÷ floor | cube2sphere peak RSS MiB | floor peak RSS MiB | RSS ÷ floor | load average |\n'
  printf '|---|---|---|---|---|---|---|---|\n'
  printf '%s\n' "${speed[@]}"
fi
