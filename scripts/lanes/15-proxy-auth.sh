#!/usr/bin/env bash
# Proxy authentication lane: the real program, built as the demo (image hosts
# over http) and as shipped (https hosts), exports the sub-scene 花园 through
# proxies that ask who it is, each over http and over https (CONNECT):
#  - squid with Basic, the password needing percent-encoding in HTTP_PROXY;
#  - squid with Digest alone;
#  - squid with Negotiate, against an MIT KDC of the lane's own, with a
#    kinit ticket and no credentials in the variable;
#  - an NTLM proxy of ours (testing/proxy_auth/), with DOMAIN%5Cuser;
# and the refusals: a wrong password, no credentials for Basic, no ticket for
# Negotiate (each stops at the page, exit status 2, nothing exported), and a
# squid that asks only for the image hosts, which lets the page through and
# refuses every face, the backup host's included.
# Each case compares standard output and error byte for byte, the exit
# status and the folder's files, reads the proxy's log (what went out
# without credentials, which schemes ever went out, and how many requests
# of each status and scheme) and the sample
# service's (what reached the origin: never a Proxy-Authorization header).
# Once the programs are built, the lane runs in namespaces of its own: a
# network with nothing but loopback, its own processes (every fixture ends
# with the lane, however it ends), and its own mounts, where the sample
# service's CA stands in for the CA bundle that libcurl reads. The fixtures'
# files are in a folder of their own in /tmp that squid's user may enter
# (scripts/lib/proxy_auth.sh), so the lane passes wherever the clone is, in a
# folder that only root may enter too; their logs end in
# build/proxy-auth/fixtures.
set -euo pipefail
cd "$(dirname "$0")/../.."
started=${PANOFETCH_LANE_STARTED:-$EPOCHSECONDS}
work=build/proxy-auth
source scripts/lib/proxy_auth.sh

if [ "${1:-}" != --offline ]; then
  source scripts/lib/packages.sh
  ensure_packages "${FIXTURE_PACKAGES[@]}" iproute2
  cmake --preset demo >/dev/null
  cmake --build --preset demo -j2 --target panofetch cube2sphere >/dev/null
  cmake --preset ci >/dev/null
  cmake --build --preset ci -j2 --target panofetch cube2sphere panofetch-sample-service >/dev/null
  rm -rf "$work"
  mkdir -p "$work"
  cmake --install build/demo --prefix "$work/demo" >/dev/null
  cmake --install build/ci --prefix "$work/shipped" >/dev/null
  PANOFETCH_LANE_STARTED=$started PANOFETCH_OUTER_MOUNTS=$(outer_mounts) exec unshare --net --mount --pid --fork --kill-child \
    --mount-proc bash "$0" --offline
fi
ip link set lo up
work=$(cd "$work" && pwd)
failed=0
fail() {
  echo "proxy auth lane: $*" >&2
  failed=1
}

fixture_init "$work/fixtures"
trap fixture_stop_all EXIT
fixture_sample_service service
service=$(fixture_port service)
# Trusted in this mount namespace alone; the system's store is left alone.
fixture_trust_ca
fixture_kdc kdc
password='p@ss:w/rd%1'
encoded='p%40ss%3Aw%2Frd%251'
fixture_squid basic basic "$service" user=alice password="$password"
fixture_squid digest digest "$service" user=alice password="$password"
fixture_squid negotiate negotiate "$service"
fixture_squid images basic "$service" user=alice password="$password" only=images
fixture_ntlm_proxy ntlm "$service" 'PANO\alice' "$password"
python3 testing/proxy_auth/md4.py >/dev/null || fail "the NTLM proxy's MD4 gives other digests than RFC 1320's"

page_http=http://viewer.pano.example/view/sample.html
page_https=https://viewer.pano.example/view/sample.html
at() { echo "http://$1proxy.localhost:$(fixture_port "$2")"; }

echo "--- the fixtures, through Debian's curl"
# curl_status PROXY_OPTIONS... -- URL: the status of curl's last answer,
# the proxy's to a CONNECT that failed.
curl_status() {
  local options=() got
  while [ "$1" != -- ]; do options+=("$1") && shift; done
  got=$(curl -s -o /dev/null -w '%{http_code} %{http_connect}' --max-time 10 "${options[@]}" "$2") || true
  [ "${got% *}" != 000 ] && echo "${got% *}" || echo "${got#* }"
}
fixture_kinit
checked=
while read -r fixture options; do
  for url in "$page_http" "$page_https"; do
    # shellcheck disable=SC2086 # the options are words
    got=$(curl_status $options -x "$(at "" "$fixture")" -- "$url")
    [ "$got" = 200 ] || fail "curl $options through $fixture to $url: status $got, not 200"
    got=$(curl_status -x "$(at "" "$fixture")" -- "$url")
    [ "$got" = 407 ] || fail "curl without credentials through $fixture to $url: status $got, not 407"
  done
  checked+=" $fixture"
done <<END
basic --proxy-basic -U alice:$password
digest --proxy-digest -U alice:$password
negotiate --proxy-negotiate -U :
ntlm --proxy-ntlm -U PANO\\alice:$password
END
[ "$(curl_status -x "$(at "" images)" -- "$page_http")" = 200 ] &&
  [ "$(curl_status -x "$(at "" images)" -- http://img.pano.example/panos/1002/b/l1_b_1_1.jpg)" = 407 ] ||
  fail "the image-host squid does not let the page through and refuse a face"
[ "$failed" = 1 ] || echo "ok: curl passes with credentials and is refused without them:$checked; images asks for the faces alone"

# The console text of a run, up to the choice, for the demo and the shipped build.
prompt() {
  if [ "$1" = demo ]; then
    printf '%s\n' "viewer.pano.example全景图下载工具--demo" \
      "==============请粘贴需要下载的全景图网站地址===============" "例如：http://viewer.pano.example/view/sample.html"
  else
    printf '%s\n' "viewer.pano.example全景图下载工具--panofetch" \
      "==============请粘贴需要下载的全景图网站地址===============" "例如：https://viewer.pano.example/view/a1b2c3d4.html"
  fi
  printf '请输入全景图地址：'
}
listed() {
  prompt "$1"
  printf '%s\n' 共找到以下几个场景： "1 : 大厅" "2 : 花园" "3 : Roof terrace" \
    ==============请选择导出场景=============== "0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。"
  printf '请输入导出方式：请到如下地址进行全景图预览：\n'
  if [ "$1" = demo ]; then echo http://viewer.pano.example/preview.html; else echo https://preview.pano.example/; fi
}
build_of() { if [ "$1" = http ]; then echo demo; else echo shipped; fi; }
page_of() { if [ "$1" = http ]; then echo "$page_http"; else echo "$page_https"; fi; }
variable_of() { if [ "$1" = http ]; then echo HTTP_PROXY; else echo HTTPS_PROXY; fi; }

# run NAME SCHEME PROXY: the program of SCHEME's build exports 花园 from the
# page over SCHEME (http or https), with only the proxy variable of that
# scheme set to PROXY; its standard output and error in $work/NAME.out and
# .err, its exit status in $status. The logs are emptied first.
run() {
  local build folder
  build=$(build_of "$2")
  folder=$work/$build
  rm -rf "${folder:?}/output/"*
  for log in "$FIXTURE_DIR"/*/access.log "$FIXTURE_DIR/service/requests.log"; do : >"$log"; done
  status=0
  (cd "$folder" && printf '%s\n2\n\n' "$(page_of "$2")" |
    timeout 60 env -u HTTP_PROXY -u http_proxy -u HTTPS_PROXY -u https_proxy -u NO_PROXY -u no_proxy \
      "$(variable_of "$2")=$3" ./panofetch >"$work/$1.out" 2>"$work/$1.err") || status=$?
}

# check_run NAME STATUS: the run's exit status, and its console bytes
# against $work/NAME.expected-out and .expected-err; false after saying what
# differs.
check_run() {
  local ok=0 channel
  [ "$status" = "$2" ] || { fail "$1: exit status $status, not $2"; ok=1; }
  for channel in out err; do
    cmp -s "$work/$1.expected-$channel" "$work/$1.$channel" ||
      { fail "$1: standard $channel:$(diff "$work/$1.expected-$channel" "$work/$1.$channel")"; ok=1; }
  done
  return $ok
}

# scene_files SCHEME: what the run left in output/, one path a line, the
# folder's date stamp written as DATE (a run may cross midnight).
scene_files() {
  (cd "$work/$(build_of "$1")/output" && find . -mindepth 1 | sort | sed -E 's/^(\.\/花园)20[0-9]{6}/\1DATE/')
}

# check_log NAME EXPECTED COMMAND...: COMMAND, which reads a log, prints
# EXPECTED (once the log is complete).
check_log() {
  local name=$1 expected=$2
  shift 2
  fixture_await_output "$expected" "$@" 2>"$work/$name.diff" ||
    { fail "$name: $* gave:"$'\n'"$(cat "$work/$name.diff")"; return 1; }
}
# in_order FILE, sorted FILE: a log's lines as they came, and sorted (a
# tunnel's line comes when it closes); passed FILE in_order|sorted: the
# requests that were not refused with 407, each tunnel once.
in_order() { cat "$1"; }
sorted() { LC_ALL=C sort "$1"; }
passed() { awk '$3 != 407' "$1" | if [ "$2" = sorted ]; then LC_ALL=C sort -u; else cat; fi; }

# What reached the origin in an export of 花园, over http and over https;
# what the proxy let through (SCHEME the scheme of the page's request, LATER
# that of the faces'); what the export leaves, and says on standard output.
origin_http='GET http://viewer.pano.example/view/sample.html viewer.pano.example -
GET http://img.pano.example/panos/1002/b/l1_b_1_1.jpg img.pano.example -
GET http://img.pano.example/panos/1002/d/l1_d_1_1.jpg img.pano.example -
GET http://img.pano.example/panos/1002/f/l1_f_1_1.jpg img.pano.example -
GET http://img.pano.example/panos/1002/l/l1_l_1_1.jpg img.pano.example -
GET http://img.pano.example/panos/1002/r/l1_r_1_1.jpg img.pano.example -
GET http://img-backup.pano.example/panos/1002/r/l1_r_1_1.jpg img-backup.pano.example -
GET http://img.pano.example/panos/1002/u/l1_u_1_1.jpg img.pano.example -'
origin_https='GET /view/sample.html viewer.pano.example -
GET /panos/1002/b/l1_b_1_1.jpg img.pano.example -
GET /panos/1002/d/l1_d_1_1.jpg img.pano.example -
GET /panos/1002/f/l1_f_1_1.jpg img.pano.example -
GET /panos/1002/l/l1_l_1_1.jpg img.pano.example -
GET /panos/1002/r/l1_r_1_1.jpg img.pano.example -
GET /panos/1002/r/l1_r_1_1.jpg img-backup.pano.example -
GET /panos/1002/u/l1_u_1_1.jpg img.pano.example -'
passed_http='GET http://viewer.pano.example/view/sample.html 200 SCHEME
GET http://img.pano.example/panos/1002/b/l1_b_1_1.jpg 200 LATER
GET http://img.pano.example/panos/1002/d/l1_d_1_1.jpg 200 LATER
GET http://img.pano.example/panos/1002/f/l1_f_1_1.jpg 200 LATER
GET http://img.pano.example/panos/1002/l/l1_l_1_1.jpg 200 LATER
GET http://img.pano.example/panos/1002/r/l1_r_1_1.jpg 404 LATER
GET http://img-backup.pano.example/panos/1002/r/l1_r_1_1.jpg 200 LATER
GET http://img.pano.example/panos/1002/u/l1_u_1_1.jpg 200 LATER'
passed_https='CONNECT img-backup.pano.example:443 200 SCHEME
CONNECT img.pano.example:443 200 SCHEME
CONNECT viewer.pano.example:443 200 SCHEME'
exported='./花园DATE
./花园DATE/l1_b_1_1.jpg
./花园DATE/l1_d_1_1.jpg
./花园DATE/l1_f_1_1.jpg
./花园DATE/l1_l_1_1.jpg
./花园DATE/l1_r_1_1.jpg
./花园DATE/l1_sphere.jpg
./花园DATE/l1_u_1_1.jpg'
backup_used='花园:/l1_r_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: Not a JPEG file: starts with 0x3c 0x68
花园:/l1_r_1_1.jpg下载成功，备用地址下载成功。
'

echo "--- exports through proxies that ask"
# Each row: the fixture, the scheme it asks for, the user info in the proxy
# variable, the scheme that the requests after the first carry on the kept
# connection (none where the scheme authenticates the connection, as
# Negotiate and NTLM do; a tunnel is a connection of its own), and the
# schemes of a 407 that the exchange itself brings (NTLM is refused once with
# its challenge); then what the proxy saw in all (fixture_seen), over http
# and over https. Only the first request to a proxy that asks for Basic is
# refused: once it has taken Basic, every later request and tunnel carries
# it at once. Digest answers each request's own challenge, so each request
# and each tunnel is refused once first; Negotiate and NTLM authenticate
# their connection, one over http and each tunnel's own.
while IFS='|' read -r fixture scheme userinfo later exchange seen_http seen_https; do
  [ "$userinfo" != - ] || userinfo=
  for over in http https; do
    name=$fixture-$over
    run "$name" "$over" "$(at "$userinfo" "$fixture")"
    log=$(fixture_log "$fixture")
    ok=0
    printf '%s' "$backup_used" >"$work/$name.expected-out"
    listed "$(build_of "$over")" >"$work/$name.expected-err"
    check_run "$name" 0 || ok=1
    [ "$(scene_files "$over")" = "$exported" ] ||
      { fail "$name: exported:"$'\n'"$(scene_files "$over")"; ok=1; }
    if [ "$over" = http ]; then
      passed=${passed_http//SCHEME/$scheme}
      first="GET $page_http 407 -" passed=${passed//LATER/$later} origin=$origin_http order=in_order
    else
      first="CONNECT viewer.pano.example:443 407 -" passed=${passed_https//SCHEME/$scheme} origin=$origin_https order=sorted
    fi
    check_log "$name" "$origin" in_order "$FIXTURE_DIR/service/requests.log" || ok=1
    # The proxy's log: what passed, each with the scheme; the first request
    # without credentials; and what was refused, without credentials or
    # within the exchange, with no other scheme.
    check_log "$name" "$passed" passed "$log" "$order" || ok=1
    [ "$(head -n 1 "$log")" = "$first" ] ||
      { fail "$name: the first request through $fixture was $(head -n 1 "$log"), not $first"; ok=1; }
    refused=$(awk '$3 == 407 { print $4 }' "$log" | LC_ALL=C sort -u | tr '\n' ' ')
    [ "$refused" = "$exchange " ] || { fail "$name: refused by $fixture with schemes $refused, not $exchange"; ok=1; }
    seen=$seen_http
    [ "$over" = http ] || seen=$seen_https
    [ "$(fixture_seen "$log")" = "$seen" ] || { fail "$name: $fixture saw $(fixture_seen "$log"), not $seen"; ok=1; }
    ((ok)) || echo "ok: $scheme over $over, $(variable_of "$over")=$(at "$userinfo" "$fixture"): exported with the backup face; the proxy saw the first request without credentials, in all $(fixture_seen "$log"); none at the origin carried Proxy-Authorization"
  done
done <<END
basic|Basic|alice:$encoded@|Basic|-|407 - x1, 200 Basic x7, 404 Basic x1|407 - x1, 200 Basic x3
digest|Digest|alice:$encoded@|Digest|-|407 - x8, 200 Digest x7, 404 Digest x1|407 - x3, 200 Digest x3
negotiate|Negotiate|-|-|-|407 - x1, 200 Negotiate x1, 200 - x6, 404 - x1|407 - x3, 200 Negotiate x3
ntlm|NTLM|PANO%5Calice:$encoded@|-|- NTLM|407 - x1, 407 NTLM x1, 200 NTLM x1, 200 - x6, 404 - x1|407 - x3, 407 NTLM x3, 200 NTLM x3
END

echo "--- refusals"
# What the program says of a proxy on PORT that asks for Basic, to a user
# who gave no credentials.
asks_basic='proxy http://proxy.localhost:PORT asks for a user name and password (Basic); give them in HTTP_PROXY and HTTPS_PROXY as http://user:password@proxy.localhost:PORT, with @ : / % written %40 %3A %2F %25'
# A refusal at the page: exit status 2, nothing on standard output, nothing
# exported, nothing at the origin. Each row: the case, the fixture, the user
# info in the variable, whether a Kerberos ticket is in the cache (one that
# must not go to a proxy that asks for Basic), the schemes of the requests
# that the proxy saw, and the cause (PORT the proxy's, VARIABLE the proxy
# variable's name). Told to wait for the proxy to ask, libcurl asks once
# more when it finds no ticket, again without credentials.
while IFS='|' read -r what fixture userinfo ticket schemes cause; do
  [ "$ticket" = yes ] || fixture_kdestroy
  for over in http https; do
    name=${what// /-}-$over
    port=$(fixture_port "$fixture")
    variable=$(variable_of "$over")
    run "$name" "$over" "$(at "$userinfo" "$fixture")"
    text=${cause//PORT/$port}
    ok=0
    : >"$work/$name.expected-out"
    { prompt "$(build_of "$over")" && echo "Get \"$(page_of "$over")\": ${text//VARIABLE/$variable}"; } >"$work/$name.expected-err"
    check_run "$name" 2 || ok=1
    [ -z "$(scene_files "$over")" ] || { fail "$name: exported $(scene_files "$over")"; ok=1; }
    check_log "$name" "" in_order "$FIXTURE_DIR/service/requests.log" || ok=1
    expected=
    for scheme in $schemes; do
      if [ "$over" = http ]; then expected+="GET $page_http 407 $scheme"$'\n'; else expected+="CONNECT viewer.pano.example:443 407 $scheme"$'\n'; fi
    done
    check_log "$name" "${expected%$'\n'}" in_order "$(fixture_log "$fixture")" || ok=1
    ((ok)) || echo "ok: $what for $fixture over $over: the text, exit status 2, nothing exported, nothing at the origin; the proxy saw $(fixture_seen "$(fixture_log "$fixture")")"
  done
  fixture_kinit
done <<END
wrong password|basic|alice:wrong@|yes|- Basic|proxy http://proxy.localhost:PORT refused the user name and password given in VARIABLE (Basic)
no credentials|basic||yes|-|$asks_basic
no ticket|negotiate||no|- -|proxy http://proxy.localhost:PORT asks for authentication (Negotiate) and refused the Kerberos ticket (kinit gets one)
END

# The faces, refused on both hosts while the page passes. The export goes on
# past failed faces, and the converter, given no face, makes nothing and
# ends well: exit status 0, the scene folder empty.
for over in http https; do
  name=faces-$over
  port=$(fixture_port images)
  run "$name" "$over" "$(at "" images)"
  expected= proxy_log="$(if [ "$over" = http ]; then echo "GET $page_http 200 -"; else echo "CONNECT viewer.pano.example:443 200 -"; fi)"
  for letter in b d f l r u; do
    for host in img img-backup; do
      address="$over://$host.pano.example/panos/1002/$letter/l1_${letter}_1_1.jpg"
      expected+="花园:/l1_${letter}_1_1.jpg下载失败： Get \"$address\": ${asks_basic//PORT/$port}"$'\n'
      [ "$host" = img-backup ] ||
        expected+="花园:/l1_${letter}_1_1.jpg，文件验证失败，将尝试备用地址下载， 无法打开文件: open ./output/花园DATE/l1_${letter}_1_1.jpg: No such file or directory"$'\n'
      if [ "$over" = http ]; then proxy_log+=$'\n'"GET $address 407 -"; else proxy_log+=$'\n'"CONNECT $host.pano.example:443 407 -"; fi
    done
  done
  order=in_order origin=$origin_http
  [ "$over" = http ] || { order=sorted origin=$origin_https proxy_log=$(LC_ALL=C sort <<<"$proxy_log"); }
  sed -i -E 's/(\.\/output\/花园)20[0-9]{6}/\1DATE/' "$work/$name.out"
  ok=0
  printf '%s' "$expected" >"$work/$name.expected-out"
  listed "$(build_of "$over")" >"$work/$name.expected-err"
  check_run "$name" 0 || ok=1
  [ "$(scene_files "$over")" = ./花园DATE ] || { fail "$name: exported $(scene_files "$over")"; ok=1; }
  check_log "$name" "$(head -n 1 <<<"$origin")" in_order "$FIXTURE_DIR/service/requests.log" || ok=1
  check_log "$name" "$proxy_log" "$order" "$(fixture_log images)" || ok=1
  ((ok)) || echo "ok: faces refused over $over, the page let through: a download failure for each face on both hosts, the scene folder empty, exit status 0; the proxy saw $(fixture_seen "$(fixture_log images)"), the origin the page alone"
done

echo "proxy auth lane: $((EPOCHSECONDS - started)) s"
exit $failed
