#!/usr/bin/env bash
# What a proxy that asks who the user is costs an export: the time of the
# export of the sub-scene 花园 (page, six faces, the backup face) through
# squid without authentication, with Basic (the user name and password in
# the proxy variable) and with Negotiate (a Kerberos ticket), over http (the
# demo build) and over https (the shipped build, through CONNECT), the runs
# of all six interleaved in one go. Prints the medians, their differences
# from and ratios to the run without authentication, and how many requests
# the proxy saw in one export (each refused with 407 included).
#
#   bash bench/proxy-auth/run.sh      # RUNS=21 by default
#
# The fixtures are those of the proxy authentication lane
# (scripts/lib/proxy_auth.sh), in a network namespace with nothing but
# loopback. The converter is a stand-in that does nothing, so that the time
# is the program's and its requests'.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-21}
work=${WORK:-$PWD/build/bench/proxy-auth}
source scripts/lib/proxy_auth.sh

if [ "${1:-}" != --measure ]; then
  source scripts/lib/packages.sh
  ensure_packages "${FIXTURE_PACKAGES[@]}" iproute2
  cmake --preset demo >/dev/null
  cmake --build --preset demo -j2 --target panofetch >/dev/null
  cmake --preset ci >/dev/null
  cmake --build --preset ci -j2 --target panofetch panofetch-sample-service >/dev/null
  rm -rf "$work"
  mkdir -p "$work"
  for build in demo ci; do
    mkdir -p "$work/$build/output" "$work/$build/module"
    cp "build/$build/src/panofetch" "$work/$build/"
    printf '#!/bin/sh\nexit 0\n' >"$work/$build/module/cube2sphere.sh"
    chmod +x "$work/$build/module/cube2sphere.sh"
  done
  RUNS=$runs WORK=$work PANOFETCH_OUTER_MOUNTS=$(outer_mounts) exec unshare --net --mount --pid --fork --kill-child --mount-proc \
    bash "$0" --measure
fi
ip link set lo up
fixture_init "$work/fixtures"
trap fixture_stop_all EXIT
fixture_sample_service service
fixture_trust_ca
fixture_kdc kdc
fixture_kinit
fixture_squid none none "$(fixture_port service)"
fixture_squid basic basic "$(fixture_port service)" user=alice password=secret
fixture_squid negotiate negotiate "$(fixture_port service)"

# export SCHEME OVER: one export through the proxy of SCHEME, over http or
# https; prints its time in seconds, and leaves the proxy's log of it.
export_through() {
  local folder=$work/demo page=http://viewer.pano.example/view/sample.html variable=HTTP_PROXY
  [ "$2" = http ] || folder=$work/ci page=https://viewer.pano.example/view/sample.html variable=HTTPS_PROXY
  local userinfo=
  [ "$1" != basic ] || userinfo=alice:secret@
  rm -rf "${folder:?}/output/"*
  : >"$(fixture_log "$1")"
  local started=$EPOCHREALTIME status=0
  (cd "$folder" && printf '%s\n2\n\n' "$page" |
    env -u HTTP_PROXY -u http_proxy -u HTTPS_PROXY -u https_proxy -u NO_PROXY -u no_proxy \
      "$variable=http://${userinfo}proxy.localhost:$(fixture_port "$1")" ./panofetch >/dev/null 2>&1) ||
    status=$?
  [ "$status" = 0 ] && [ -n "$(find "$folder/output" -name l1_u_1_1.jpg)" ] ||
    { echo "the export through $1 over $2 failed (exit status $status)" >&2; return 1; }
  awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cases=(none:http basic:http negotiate:http none:https basic:https negotiate:https)
for c in "${cases[@]}"; do
  export_through "${c%:*}" "${c#*:}" >/dev/null # the first of each warms the caches
  : >"$work/${c/:/-}.times"
done
for _ in $(seq "$runs"); do
  for c in "${cases[@]}"; do
    export_through "${c%:*}" "${c#*:}" >>"$work/${c/:/-}.times"
    sleep 0.05 # a tunnel's line comes to the proxy's log as it closes
    wc -l <"$(fixture_log "${c%:*}")" >"$work/${c/:/-}.requests"
  done
done

echo "export of 花园 through squid, median of $runs interleaved runs each:"
for over in http https; do
  base=$(median <"$work/none-$over.times")
  for scheme in none basic negotiate; do
    m=$(median <"$work/$scheme-$over.times")
    awk -v s="$scheme" -v o="$over" -v m="$m" -v b="$base" -v r="$(cat "$work/$scheme-$over.requests")" \
      'BEGIN { printf "  %-5s %-10s %.3f s  %+.3f s  ratio %.3f  %2d requests at the proxy\n", o, s, m, m - b, m / b, r }'
  done
done
