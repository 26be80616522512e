#!/usr/bin/env bash
# Windows proxy authentication lane: the two ZIPs (built by
# scripts/lib/windows_e2e.sh when the tree has changed since) under Wine,
# through proxies that ask who the program is (scripts/lib/proxy_auth.sh),
# with the sample service behind them as their parent:
#  - squid with Basic, the user name and password in the proxy variable;
#  - squid with Negotiate against an MIT KDC of the lane's own, with a kinit
#    ticket (which Wine's Kerberos takes for the Windows logon) and no
#    credentials, the proxy named by the variable and by Windows' own proxy
#    settings with no variable;
#  - our NTLM proxy, with DOMAIN%5Cuser and a password (Wine's NTLM runs
#    Samba's ntlm_auth);
# each exporting the sub-scene 花园 over http (the http ZIP) and over https
# through the proxy's tunnel (the shipped ZIP, the sample CA in the prefix's
# Root store); and the refusals, which stop at the page with their text and
# exit status 2: a wrong password, none given to a proxy that asks for Basic,
# no ticket for Negotiate. Each proxy's log shows that its first request
# came without credentials, and how many requests of each status and scheme
# it saw; the sample service's that none reached the origin.
# Once the packages are built, the lane runs in a network namespace of its
# own, where there is nothing but loopback. The fixtures' files are in a
# folder of their own in /tmp that squid's user may enter
# (scripts/lib/proxy_auth.sh), so the lane passes wherever the clone is, in a
# folder that only root may enter too; their logs end in
# build/windows-e2e/proxy-auth/fixtures.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
source scripts/lib/windows_e2e.sh
source scripts/lib/proxy_auth.sh
if [ "${1:-}" != --offline ]; then
  source scripts/lib/packages.sh
  ensure_packages "${FIXTURE_PACKAGES[@]}" winbind
fi
e2e_start "windows proxy auth lane" proxy-auth "$@"

fixture_init "$work/fixtures"
trap 'fixture_stop_all; cleanup' EXIT
fixture_sample_service service
cp "$FIXTURE_DIR/service/ca.pem" "$work/ca.pem"
fixture_kdc kdc
password='p@ss:w/rd%1'
encoded='p%40ss%3Aw%2Frd%251'
fixture_squid basic basic "$(fixture_port service)" user=alice password="$password"
fixture_squid negotiate negotiate "$(fixture_port service)"
fixture_ntlm_proxy ntlm "$(fixture_port service)" 'PANO\alice' "$password"
fixture_kinit

use_prefix "$work/wineprefix"
trust_ca
# Windows' proxy settings say "direct" but where a case writes them.
wine_proxy_settings 1
expect_backup_face
plain=$(unpack "$zips/http.zip" http)
secure=$(unpack "$zips/shipped.zip" https)
at() { echo "http://$1proxy.localhost:$(fixture_port "$2")"; }

# through NAME OVER FIXTURE PROXY: panofetch.exe of OVER's package (http or
# https) exports 花园 with the proxy variable of that scheme set to PROXY,
# or with none where PROXY is empty; the logs are emptied first.
through() {
  local folder=$plain variable=HTTP_PROXY page=http://viewer.pano.example/view/sample.html
  [ "$2" = http ] || folder=$secure variable=HTTPS_PROXY page=https://viewer.pano.example/view/sample.html
  rm -rf "${folder:?}/output/"*
  : >"$(fixture_log "$3")"
  : >"$FIXTURE_DIR/service/requests.log"
  if [ -n "$4" ]; then
    run_with "$folder" "$1" "$page"$'\n2\n\n' "$variable=$4"
  else
    run_with "$folder" "$1" "$page"$'\n2\n\n'
  fi
  run_folder=$folder run_page=$page run_variable=$variable
}

# first_request FIXTURE OVER: what the proxy's log must begin with: the
# page's request, or its tunnel, without credentials.
first_request() {
  if [ "$2" = http ]; then
    echo "GET http://viewer.pano.example/view/sample.html 407 -"
  else
    echo "CONNECT viewer.pano.example:443 407 -"
  fi
}

# proxy_log NAME FIXTURE OVER: the proxy's log begins with the request
# without credentials, and the origin saw no Proxy-Authorization. A tunnel's
# line comes when it closes, which may be after the program has ended.
proxy_log() {
  local log
  log=$(fixture_log "$2")
  for _ in $(seq 100); do
    [ -s "$log" ] && break
    sleep 0.05
  done
  [ "$(head -n 1 "$log")" = "$(first_request "$2" "$3")" ] ||
    fail "$1: the first request through $2 was $(head -n 1 "$log"), not $(first_request "$2" "$3")"
  ! grep -q 'Proxy-Authorization' "$FIXTURE_DIR/service/requests.log" ||
    fail "$1: the origin saw a Proxy-Authorization header: $(cat "$FIXTURE_DIR/service/requests.log")"
}

# listed OVER: what an export of one sub-scene writes on standard error, in
# OVER's package.
listed() {
  if [ "$1" = http ]; then http_prompt; else shipped_prompt; fi
  printf '%s\n' 共找到以下几个场景： "1 : 大厅" "2 : 花园" "3 : Roof terrace" \
    ==============请选择导出场景=============== "0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。"
  printf '请输入导出方式：请到如下地址进行全景图预览：\n'
  if [ "$1" = http ]; then echo http://viewer.pano.example/preview.html; else echo https://preview.pano.example/; fi
}

# seen FIXTURE: what the proxy's log holds, by status and scheme.
seen() { fixture_seen "$(fixture_log "$1")"; }

echo "--- exports through proxies that ask"
# through_named NAME OVER FIXTURE USERINFO: through, with the proxy named by
# the variable with USERINFO in its address ("-" for none), or by Windows'
# own settings with no variable ("settings").
through_named() {
  if [ "$4" = settings ]; then
    wine_proxy_settings 2 "proxy.localhost:$(fixture_port "$3")"
    through "$1" "$2" "$3" ""
    wine_proxy_settings 1
  else
    through "$1" "$2" "$3" "$(at "${4#-}" "$3")"
  fi
}
# seen_as NAME FIXTURE EXPECTED: what the proxy saw (fixture_seen) comes to
# EXPECTED, once its log is complete.
seen_as() {
  fixture_await_output "$3" fixture_seen "$(fixture_log "$2")" 2>"$work/$1.seen" ||
    fail "$1: the proxy saw $(seen "$2"), not $3"
}

# Each row: the fixture, the scheme it asks for, the user info, the packages
# it runs, and what the proxy saw in all over http and over https. Only the
# first request to a proxy that asks for Basic is refused: once it has taken
# Basic, every later request and tunnel carries it at once. Negotiate and
# NTLM authenticate their connection, one over http and each tunnel's own.
while IFS='|' read -r fixture scheme userinfo overs seen_http seen_https; do
  for over in $overs; do
    name=$fixture-$over-$( [ "$userinfo" = settings ] && echo settings || echo variable)
    through_named "$name" "$over" "$fixture" "$userinfo"
    [ "$status" = 0 ] || fail "exit status $status for $name: $(cat "$work/$name.err")"
    listed "$over" >"$work/expected.err"
    cmp -s "$work/expected.err" "$work/$name.err" ||
      fail "standard error for $name:$(diff "$work/expected.err" "$work/$name.err")"
    cmp -s "$work/expected.out" "$work/$name.out" ||
      fail "standard output for $name:$(diff "$work/expected.out" "$work/$name.out")"
    check_scene "$run_folder" 花园
    proxy_log "$name" "$fixture" "$over"
    grep -qF " $scheme" "$(fixture_log "$fixture")" || fail "$name: no request carried $scheme: $(seen "$fixture")"
    if [ "$over" = http ]; then seen_as "$name" "$fixture" "$seen_http"; else seen_as "$name" "$fixture" "$seen_https"; fi
    echo "ok: $scheme over $over, the proxy named by $( [ "$userinfo" = settings ] && echo "Windows' settings" || echo "$run_variable=$(at "${userinfo#-}" "$fixture")"): exported with the backup face; the proxy saw $(seen "$fixture")"
  done
done <<END
basic|Basic|alice:$encoded@|http https|407 - x1, 200 Basic x7, 404 Basic x1|407 - x1, 200 Basic x3
negotiate|Negotiate|-|http https|407 - x1, 200 Negotiate x1, 200 - x6, 404 - x1|407 - x3, 200 Negotiate x3
negotiate|Negotiate|settings|http https|407 - x1, 200 Negotiate x1, 200 - x6, 404 - x1|407 - x3, 200 Negotiate x3
ntlm|NTLM|PANO%5Calice:$encoded@|http https|407 - x1, 407 NTLM x1, 200 NTLM x1, 200 - x6, 404 - x1|407 - x3, 407 NTLM x3, 200 NTLM x3
END

echo "--- refusals"
give='give a user name and password in HTTP_PROXY and HTTPS_PROXY as http://user:password@proxy.localhost:PORT, with @ : / % written %40 %3A %2F %25'
# Each row: the case, the fixture, the user info ("-" for none, "settings"
# for the proxy in Windows' settings), whether a ticket is in the cache, what
# the proxy saw (the same over http and https), and the cause (PORT the
# proxy's port, VARIABLE the proxy variable). Told to wait for the proxy to
# ask, libcurl asks once more when SSPI has no ticket to give.
while IFS='|' read -r what fixture userinfo ticket requests cause; do
  [ "$ticket" = yes ] || fixture_kdestroy
  for over in http https; do
    name=$(tr -cs 'a-zA-Z\n' - <<<"$what")-$over
    port=$(fixture_port "$fixture")
    through_named "$name" "$over" "$fixture" "$userinfo"
    text=${cause//PORT/$port}
    {
      if [ "$over" = http ]; then http_prompt; else shipped_prompt; fi
      echo "Get \"$run_page\": ${text//VARIABLE/$run_variable}"
    } >"$work/expected.err"
    [ "$status" = 2 ] || fail "exit status $status for $name: $(cat "$work/$name.err")"
    cmp -s "$work/expected.err" "$work/$name.err" ||
      fail "standard error for $name:$(diff "$work/expected.err" "$work/$name.err")"
    [ ! -s "$work/$name.out" ] || fail "standard output for $name: $(cat "$work/$name.out")"
    [ -z "$(ls -A "$run_folder/output")" ] || fail "$name exported something"
    proxy_log "$name" "$fixture" "$over"
    seen_as "$name" "$fixture" "$requests"
    [ ! -s "$FIXTURE_DIR/service/requests.log" ] || fail "$name reached the origin"
    echo "ok: $what over $over: exit status 2, nothing exported, nothing at the origin; the proxy saw $(seen "$fixture")"
  done
  fixture_kinit
done <<END
wrong password|basic|alice:wrong@|yes|407 - x1, 407 Basic x1|proxy http://proxy.localhost:PORT refused the user name and password given in VARIABLE (Basic)
no credentials|basic|-|yes|407 - x1|proxy http://proxy.localhost:PORT asks for a user name and password (Basic); give them in HTTP_PROXY and HTTPS_PROXY as http://user:password@proxy.localhost:PORT, with @ : / % written %40 %3A %2F %25
no ticket|negotiate|-|no|407 - x2|proxy http://proxy.localhost:PORT asks for authentication (Negotiate) and refused the Windows logon; or $give
no ticket, Windows' settings naming the proxy|negotiate|settings|no|407 - x2|proxy http://proxy.localhost:PORT asks for authentication (Negotiate) and refused the Windows logon; or $give (proxy http://proxy.localhost:PORT from Windows' proxy settings)
END

echo "windows proxy auth lane: $((EPOCHSECONDS - started)) s"
