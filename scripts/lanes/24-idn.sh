#!/usr/bin/env bash
# Host names beyond ASCII lane: the real program, built as the demo (image
# hosts over http) and as shipped (https), and both Windows ZIPs under Wine,
# each export the sub-scene 花园 from the scene page at 例子.测试, straight
# from the sample service, whose address only a hosts file of the lane's own
# gives, for the name's ASCII form xn--fsqu00a.xn--0zwm56d. Over https the
# service's TLS front shows a certificate for that form. The faces come
# through the service as the proxy, with NO_PROXY naming the page's host in
# its ASCII form. Then the page at names that stop the program: one that no
# rules convert, one that only Windows' rules convert, one that nothing
# resolves. Each run compares standard output and error byte for byte and
# the exit status; the service's request log shows the page's request with
# its Host header in ASCII, and that nothing went out where a name was
# refused.
# Once the ZIPs are built, the lane runs in a network namespace of its own,
# with nothing but loopback, and in mounts of its own, where the hosts file,
# a resolver configuration with no server beyond loopback and the service's
# CA (for the Linux program, in place of the CA bundle that libcurl reads)
# stand over the system's.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
source scripts/lib/windows_e2e.sh
e2e_start "idn lane" idn "$@"

cmake --build --preset ci -j2 --target panofetch >/dev/null
cmake --preset demo >/dev/null
cmake --build --preset demo -j2 --target panofetch cube2sphere >/dev/null
cmake --install build/demo --prefix "$work/linux-http" >/dev/null
cmake --install build/ci --prefix "$work/linux-https" >/dev/null

rm -f "$work/port"
build/ci/tools/sample-service/panofetch-sample-service --port-file "$work/port" \
  --tls-ca "$work/ca.pem" --request-log "$work/requests.log" >/dev/null &
service=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
proxy="http://127.0.0.1:$port"
ace=xn--fsqu00a.xn--0zwm56d
printf '127.0.0.1 localhost\n::1 localhost\n127.0.0.1 %s\n' "$ace" >"$work/hosts"
bind_over "$work/hosts" /etc/hosts
echo "nameserver 127.0.0.1" >"$work/resolv.conf"
bind_over "$work/resolv.conf" /etc/resolv.conf
bind_over "$work/ca.pem" /etc/ssl/certs/ca-certificates.crt
getent hosts "$ace" >/dev/null || fail "the hosts file does not give $ace"

use_prefix "$work/wineprefix"
trust_ca
windows_http=$(unpack "$zips/http.zip" windows-http)
windows_https=$(unpack "$zips/shipped.zip" windows-https)

# The four programs: each one's folder, the scheme of its requests, and its
# banner and first prompt.
folder_of() {
  case $1 in
  linux-*) echo "$work/$1" ;;
  windows-http) echo "$windows_http" ;;
  windows-https) echo "$windows_https" ;;
  esac
}
scheme_of() { echo "${1#*-}"; }
banner() {
  case $1 in
  linux-http) prompt demo http://viewer.pano.example/view/sample.html ;;
  windows-http) http_prompt ;;
  *) shipped_prompt ;;
  esac
}
preview_of() {
  if [ "$(scheme_of "$1")" = http ]; then echo http://viewer.pano.example/preview.html; else echo https://preview.pano.example/; fi
}

# run PROGRAM NAME INPUT [VARIABLE=VALUE...]: PROGRAM with INPUT on standard
# input and no proxy variable but those given, or where none is given, the
# one of its scheme at the service and NO_PROXY naming the page's host in its
# ASCII form; its standard output and error in $work/NAME.out and .err, its
# exit status in $status. The request log and the output folder are emptied
# first.
run() {
  local program=$1 name=$2 input=$3 in
  shift 3
  in=$(folder_of "$program")
  if [ $# = 0 ]; then
    if [ "$(scheme_of "$program")" = http ]; then set -- HTTP_PROXY="$proxy"; else set -- HTTPS_PROXY="$proxy"; fi
    set -- "$@" NO_PROXY="$ace"
  fi
  : >"$work/requests.log"
  rm -rf "${in:?}/output/"*
  if [ "${program%%-*}" = windows ]; then
    run_with "$in" "$name" "$input" "$@"
  else
    status=0
    (cd "$in" && printf '%s' "$input" | without_proxy_variables "$@" timeout 60 ./panofetch \
      >"$work/$name.out" 2>"$work/$name.err") || status=$?
  fi
}

# same NAME STATUS: the run's exit status is STATUS, and its standard output
# and error are $work/NAME.expected-out and .expected-err.
same() {
  [ "$status" = "$2" ] || fail "$1: exit status $status, not $2: $(cat "$work/$1.err")"
  local channel
  for channel in out err; do
    cmp -s "$work/$1.expected-$channel" "$work/$1.$channel" ||
      fail "$1: standard $channel:$(diff "$work/$1.expected-$channel" "$work/$1.$channel")"
  done
}

# The service's log once it holds LINES lines, at most 10 s from now.
logged() {
  for _ in $(seq 100); do [ "$(wc -l <"$work/requests.log")" -ge "$1" ] && break; sleep 0.1; done
  cat "$work/requests.log"
}

expect_backup_face
for program in linux-http linux-https windows-http windows-https; do
  scheme=$(scheme_of "$program")
  name=$program-export
  page="$scheme://例子.测试:$port/view/sample.html"
  run "$program" "$name" "$page"$'\n2\n\n'
  cp "$work/expected.out" "$work/$name.expected-out"
  {
    banner "$program"
    printf '%s\n' 共找到以下几个场景： "1 : 大厅" "2 : 花园" "3 : Roof terrace" \
      ==============请选择导出场景=============== "0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。"
    printf '请输入导出方式：请到如下地址进行全景图预览：\n'
    preview_of "$program"
  } >"$work/$name.expected-err"
  same "$name" 0
  check_scene "$(folder_of "$program")" 花园
  # The page's request, the first in the log, went to the service itself
  # (a path as its target, where one through the proxy names the whole
  # address), for the host in its ASCII form.
  first=$(logged 8 | head -n 1)
  [[ "$first" == "GET /view/sample.html $ace:$port "* ]] ||
    fail "$name: the page's request reached the service as: $first"
  echo "ok: $program exported 花园 from $page, looked up as $ace in the hosts file; the page's request: $first"
done

# The page at names that stop the program, every host direct (NO_PROXY=*):
# exit status 2, the cause after the address as given, nothing on standard
# output, nothing at the service.
stop=0
while IFS='|' read -r platform host cause; do
  for scheme in http https; do
    program=$platform-$scheme
    name=$program-stop-$((++stop))
    page="$scheme://$host:$port/view/sample.html"
    run "$program" "$name" "$page"$'\n' NO_PROXY='*'
    : >"$work/$name.expected-out"
    { banner "$program" && echo "Get \"$page\": $cause"; } >"$work/$name.expected-err"
    same "$name" 2
    [ ! -s "$work/requests.log" ] || fail "$name: requests reached the service: $(cat "$work/requests.log")"
    echo "ok: $program stopped at $page: $cause"
  done
done <<'END'
linux|例子%2F.测试|the host name "例子%2F.测试" cannot be converted to its ASCII form (IDNA): it holds "/", which a host name cannot hold
windows|例子%2F.测试|the host name "例子%2F.测试" cannot be converted to its ASCII form (IDNA): it holds "/", which a host name cannot hold
linux|例子-.测试|the host name "例子-.测试" cannot be converted to its ASCII form (IDNA): string start/ends with forbidden hyphen
windows|例子-.测试|Could not resolve host: xn----kb7ap09a.xn--0zwm56d
linux|不在.测试|Could not resolve host: xn--ihqv5t.xn--0zwm56d
windows|不在.测试|Could not resolve host: xn--ihqv5t.xn--0zwm56d
END

echo "idn lane: $((EPOCHSECONDS - started)) s"
