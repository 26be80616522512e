#!/usr/bin/env bash
# The time from the start of panofetch.exe to its first request, under Wine,
# with no proxy anywhere and nothing to detect: the program of BASE against
# this tree's, in one run, interleaved. BASE is by default the commit before
# Windows' own proxy settings came in, whose program reads the proxy
# variables alone; this tree's program, with no proxy variable set, reads
# Windows' settings, and a fresh prefix has "automatically detect settings"
# on, as a stock Windows has, so it runs automatic detection first.
#
#   bash bench/windows-proxy/run.sh [BASE]      # RUNS=20 by default
#
# Both programs are packaged as users get them (scripts/package-windows.sh;
# BASE's in a worktree under WORK). The runs happen in a network namespace of
# their own with nothing but loopback, to which the address 192.0.2.1 is
# added: the scene page is asked of 192.0.2.1, an address that is no
# loopback to the program and goes straight to a page server that notes when
# each request comes in. Prints both medians, their difference and the ratio
# this tree / BASE.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-20}
work=${WORK:-$PWD/build/bench/windows-proxy}

if [ "${1:-}" != --measure ]; then
  source scripts/lib/packages.sh
  ensure_packages wine wine64 unzip python3
  base=${1:-$(git rev-parse "$(git log --follow --format=%H --diff-filter=A -- \
    src/net/system_proxy_win32.cpp | tail -n 1)^")}
  rm -rf "$work/new" "$work/base"
  mkdir -p "$work"
  echo "this tree against $(git log -1 --format='%h %s' "$base" | cut -c1-72)" >&2
  new_zip=$(bash scripts/package-windows.sh 2>/dev/null | tail -n 1)
  unzip -q "$new_zip" -d "$work/new"
  if [ ! -d "$work/base-tree" ] || [ "$(git -C "$work/base-tree" rev-parse HEAD)" != "$(git rev-parse "$base")" ]; then
    git worktree remove --force "$work/base-tree" 2>/dev/null || rm -rf "$work/base-tree"
    git worktree add --detach "$work/base-tree" "$base" >/dev/null
  fi
  base_zip=$(bash "$work/base-tree/scripts/package-windows.sh" 2>/dev/null | tail -n 1)
  unzip -q "$base_zip" -d "$work/base"
  exec unshare -n bash "$0" --measure
fi

source scripts/lib/wine.sh --measure
ip link set lo up
ip addr add 192.0.2.1/32 dev lo
wine_environment "$work/wineprefix"
rm -rf "$WINEPREFIX"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -w
wineserver -p </dev/null >/dev/null 2>&1
trap 'kill "$server" 2>/dev/null; wineserver -k >/dev/null 2>&1 || true' EXIT

# The page server: answers every request with a page without scenes, and
# notes the time at which the request line came in, one line a request.
rm -f "$work/page-port"
: >"$work/arrivals"
python3 bench/lib/page_server.py "$work" --bind 0.0.0.0 &
server=$!
for _ in $(seq 100); do [ -s "$work/page-port" ] && break; sleep 0.1; done
page="http://192.0.2.1:$(cat "$work/page-port")/view/x.html"

source bench/lib/first_request.sh

base_dir=$(echo "$work"/base/panofetch-*)
new_dir=$(echo "$work"/new/panofetch-*)
first_request "$new_dir" >/dev/null  # the prefix's first start is slower than any other
: >"$work/base.times"
: >"$work/new.times"
for _ in $(seq "$runs"); do
  first_request "$base_dir" >>"$work/base.times"
  first_request "$new_dir" >>"$work/new.times"
done
base_median=$(median <"$work/base.times")
new_median=$(median <"$work/new.times")
awk -v b="$base_median" -v n="$new_median" -v runs="$runs" 'BEGIN {
  printf "time to the first request, median of %d runs under Wine:\n", runs
  printf "  base       %.3f s\n  this tree  %.3f s\n", b, n
  printf "  difference %+.3f s, ratio this tree / base %.3f\n", n - b, n / b
}'
