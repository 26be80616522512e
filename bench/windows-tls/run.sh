#!/usr/bin/env bash
# The Windows program's TLS under Wine: the program of BASE against this
# tree's, in one run, interleaved; by default BASE is the commit before
# OpenSSL came in, whose handshakes Schannel makes (GnuTLS, under Wine),
# where this tree's are OpenSSL's, made by the program's own rules. Two
# figures:
#  - the https export of the sample service: every sub-scene of its scene
#    page, through its TLS front as the https proxy (each host's tunnel ends
#    in a handshake and the program's check of the chain), faces, backup
#    face and conversions, from the start of panofetch.exe to its end;
#  - the time to the first byte of a page: from the start of panofetch.exe
#    to its https request's arrival at a page server on loopback, which has
#    made the handshake and whose certificate the program has checked by
#    then; the page's first byte leaves at once.
#
#   bash bench/windows-tls/run.sh [BASE]      # RUNS=10 by default
#
# BASE is by default the commit before OpenSSL came in. Both programs are
# packaged as users get them (scripts/package-windows.sh; BASE's in a
# worktree under WORK), and run in a throwaway prefix whose Root store trusts
# the CA of the sample service and of the page server, in a network
# namespace of their own with nothing but loopback. Prints the medians of
# both figures and the ratios this tree / BASE.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-10}
work=${WORK:-$PWD/build/bench/windows-tls}

if [ "${1:-}" != --measure ]; then
  source scripts/lib/packages.sh
  ensure_packages wine wine64 unzip python3 openssl
  base=${1:-$(git rev-parse "$(git log --format=%H -S build_openssl -- scripts/windows-deps.sh |
    tail -n 1)^")}
  rm -rf "$work/new" "$work/base"
  mkdir -p "$work"
  echo "this tree against $(git log -1 --format='%h %s' "$base" | cut -c1-72)" >&2
  git log -1 --format=%h "$base" >"$work/base-name"
  new_zip=$(bash scripts/package-windows.sh 2>/dev/null | tail -n 1)
  unzip -q "$new_zip" -d "$work/new"
  cmake --build --preset windows-package -j2 --target panofetch-trust-root >/dev/null
  cmake --preset ci >/dev/null
  cmake --build --preset ci -j2 --target panofetch-sample-service >/dev/null
  if [ ! -d "$work/base-tree" ] || [ "$(git -C "$work/base-tree" rev-parse HEAD)" != "$(git rev-parse "$base")" ]; then
    git worktree remove --force "$work/base-tree" 2>/dev/null || rm -rf "$work/base-tree"
    git worktree add --detach "$work/base-tree" "$base" >/dev/null
  fi
  base_zip=$(bash "$work/base-tree/scripts/package-windows.sh" 2>/dev/null | tail -n 1)
  unzip -q "$base_zip" -d "$work/base"
  ls -l "$work"/{base,new}/panofetch-*/panofetch.exe "$base_zip" "$new_zip" | awk '{ print $5, $9 }' >"$work/sizes"
  exec unshare -n bash "$0" --measure
fi

source scripts/lib/wine.sh --measure
ip link set lo up
wine_environment "$work/wineprefix"
rm -rf "$WINEPREFIX"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
service=
server=
trap '[ -z "$service" ] || kill "$service"; [ -z "$server" ] || kill "$server"; wineserver -k >/dev/null 2>&1 || true' EXIT

rm -f "$work/port" "$work/ca.pem"
build/ci/tools/sample-service/panofetch-sample-service --port-file "$work/port" \
  --tls-ca "$work/ca.pem" >/dev/null &
service=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
front="http://127.0.0.1:$(cat "$work/port")"

# The page server's CA and certificate (P-256, as the sample front's), and
# the server: it answers every request with a page without scenes and notes
# the time at which the request line came in, one line a request.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj "/CN=panofetch bench CA" -addext basicConstraints=critical,CA:TRUE \
  -keyout "$work/page-ca.key" -out "$work/page-ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=page.localhost \
  -keyout "$work/page.key" -out "$work/page.csr" 2>/dev/null
printf 'subjectAltName=DNS:page.localhost\nextendedKeyUsage=serverAuth\n' >"$work/page.ext"
openssl x509 -req -in "$work/page.csr" -CA "$work/page-ca.pem" -CAkey "$work/page-ca.key" \
  -CAcreateserial -days 2 -extfile "$work/page.ext" -out "$work/page.pem" 2>/dev/null
for ca in "$work/ca.pem" "$work/page-ca.pem"; do
  wine build/windows-package/tools/trust-root/panofetch-trust-root.exe "$ca"
done
rm -f "$work/page-port"
: >"$work/arrivals"
python3 bench/lib/page_server.py "$work" --cert "$work/page.pem" --key "$work/page.key" &
server=$!
for _ in $(seq 100); do [ -s "$work/page-port" ] && break; sleep 0.1; done
page="https://page.localhost:$(cat "$work/page-port")/view/x.html"

# export FOLDER: seconds that FOLDER's panofetch.exe takes to export every
# sub-scene of the sample page over https; the export must succeed.
export_time() {
  local started=$EPOCHREALTIME status=0
  rm -rf "$1/output/"*
  (cd "$1" && printf 'https://viewer.pano.example/view/sample.html\n0\n\n' |
    without_proxy_variables HTTPS_PROXY="$front" HTTP_PROXY="$front" wine panofetch.exe \
      >/dev/null 2>"$work/export.err") || status=$?
  [ "$status" = 0 ] || { echo "windows-tls bench: $1 failed ($status): $(tail -n 1 "$work/export.err")" >&2; exit 1; }
  awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f\n", b - a }'
}

source bench/lib/first_request.sh
# first_byte FOLDER: seconds from the start of FOLDER's panofetch.exe to its
# request of the page, which it makes once the handshake and the check are
# done.
first_byte() { first_request "$1"; }

base_dir=$(echo "$work"/base/panofetch-*)
new_dir=$(echo "$work"/new/panofetch-*)
first_request "$new_dir" >/dev/null  # the prefix's first start is slower than any other
for figure in export_time first_byte; do
  : >"$work/$figure.base"
  : >"$work/$figure.new"
  for _ in $(seq "$runs"); do
    "$figure" "$base_dir" >>"$work/$figure.base"
    "$figure" "$new_dir" >>"$work/$figure.new"
  done
  [ "$(wc -l <"$work/$figure.base")" = "$runs" ] && [ "$(wc -l <"$work/$figure.new")" = "$runs" ] ||
    { echo "windows-tls bench: a run of $figure gave no time" >&2; exit 1; }
done
echo "sizes in bytes: $(sed "s|$work/||" "$work/sizes" | tr '\n' ';' | sed 's/;/; /g')"
for figure in export_time first_byte; do
  case $figure in
    export_time) title="the https export of the sample page (3 sub-scenes)" ;;
    first_byte) title="start to the first byte of an https page" ;;
  esac
  awk -v b="$(median <"$work/$figure.base")" -v n="$(median <"$work/$figure.new")" \
    -v runs="$runs" -v title="$title" -v base="$(cat "$work/base-name")" 'BEGIN {
    printf "%s, median of %d runs under Wine:\n", title, runs
    printf "  base (%s)  %.3f s\n  this tree  %.3f s\n", base, b, n
    printf "  difference %+.3f s, ratio this tree / base %.3f\n", n - b, n / b
  }'
done
