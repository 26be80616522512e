#!/usr/bin/env bash
# Windows package lane: builds the ZIP as a user gets it, unpacks it into a
# folder whose path holds a space and a Chinese character, and runs
# panofetch.exe under Wine against the sample service:
#  1. over http, answers on standard input: the exact console text, the
#     faces, the backup fetch, cmd.exe -> module\cube2sphere.bat ->
#     cube2sphere.exe, one l1_sphere.jpg per sub-scene (the same bytes as the
#     Linux converter makes), exit status 0;
#  2. over https: refused while the sample service's CA is not trusted, with
#     nothing exported; then, with the CA in the prefix's Root store, the
#     export of a sub-scene;
#  3. the program's own certificate check, the only one (Schannel is asked to
#     validate nothing, and checks no revocation: the credential flags that
#     Wine's secur32 logs show it): each certificate of the sample service's
#     TLS front, straight to it and through its tunnel, refused or accepted,
#     with the exact error text; an issuer fetched from the address in the
#     certificate, one whose address never answers (refused when the TLS
#     allowance is over, not later), and revocation addresses that never
#     answer (accepted at once);
#  4. at a console, as a person sees it (tmux): the banner and prompts on
#     screen, typed answers, the status line while faces come in, Ctrl+Z at
#     the address prompt and Ctrl+C at both prompts and amid a face; the
#     ends without the closing pause (an empty address, a refused page) in
#     a console of the program's own, which wait for Enter, also after a
#     line typed ahead, and end with their status on Enter or Ctrl+C, and in
#     cmd.exe's console, where they end at once;
#  5. with no proxy variable, Windows' own proxy settings, written into a
#     prefix: a fixed proxy (exports over http, and over https through its
#     tunnel), its bypass list, one that refuses (named in the error, and
#     beaten by a proxy variable), a proxy script on loopback, a script
#     address that refuses and one that never answers (direct, within the
#     5 s bound), and a fresh prefix, for which Wine reports automatic
#     detection alone;
#  6. 2 and 3 once more in a prefix that says it is Windows 10, where libcurl
#     hands Schannel its newer credentials (SCH_CREDENTIALS); Wine 8's own
#     prefixes say Windows 7, where it hands the older SCHANNEL_CRED.
# Once the packages are built, the lane runs in a network namespace of its
# own, where there is nothing but loopback.
# Before that it checks the shipped ZIP as a release: the same ZIP, byte for
# byte, from a copy of the tree in another folder, with its hash in
# dist/SHA256SUMS; the version in its README; a notice for each library that
# either program carries, and the package script's refusal of a library
# without one; the version resource and manifest of both programs, read back
# by Windows' own calls under Wine.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
started=${PANOFETCH_LANE_STARTED:-$EPOCHSECONDS}

work=build/windows-e2e
stamp=$(date +%Y%m%d)

fail() {
  echo "windows package lane: $*" >&2
  exit 1
}

if [ "${1:-}" != --offline ]; then
  source scripts/lib/packages.sh
  ensure_packages wine wine64 tmux unzip
  rm -rf "$work"
  mkdir -p "$work"

  # The packages: one aimed at the sample hosts over http, one as shipped.
  http_zip=$(bash scripts/package-windows.sh \
    -DPANOFETCH_IMAGE_BASE_URL=http://img.pano.example/ \
    -DPANOFETCH_BACKUP_IMAGE_BASE_URL=http://img-backup.pano.example/ \
    -DPANOFETCH_EXAMPLE_SCENE_URL=http://viewer.pano.example/view/sample.html \
    -DPANOFETCH_PREVIEW_PAGE_URL=http://viewer.pano.example/preview.html \
    -DPANOFETCH_SIGNATURE=e2e | tail -n 1)
  cp "$http_zip" "$work/http.zip"
  shipped_zip=$(bash scripts/package-windows.sh | tail -n 1)
  cp "$shipped_zip" "$work/shipped.zip"
  basename "$shipped_zip" .zip >"$work/folder"

  # Everything else runs in a network namespace of its own, where there is
  # nothing but loopback: no request of the program's, no look-up of Windows'
  # proxy settings and no fetch of Windows' certificate engine can leave the
  # machine. What needed the network (packages, the library sources) is done.
  PANOFETCH_LANE_STARTED=$started exec unshare -n bash "$0" --offline
fi
ip link set lo up
work=$(cd "$work" && pwd)
folder=$(cat "$work/folder")
version=${folder#panofetch-}
version=${version%-win64}

# The sample service and the Linux converter, from the main build.
cmake --preset ci >/dev/null
cmake --build --preset ci -j2 --target panofetch-sample-service cube2sphere >/dev/null

# Throwaway Wine prefixes: the sample service's CA goes into their Root
# stores and nowhere else.
prefixes=()
# A tmux server of this run's own: another worktree may run this lane at the
# same time, and ending its server would end its consoles.
tmux_socket=panofetch-e2e-$$
service=
script_server=
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null
  [ -n "$script_server" ] && kill "$script_server" 2>/dev/null
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  local prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
}
trap cleanup EXIT

# use_prefix FOLDER [WINDOWS_VERSION]: a new prefix in FOLDER, for every Wine
# run from here on, with its wineserver up; the version as winecfg names it.
use_prefix() {
  [ ${#prefixes[@]} = 0 ] || wineserver -k >/dev/null 2>&1 || true
  wine_environment "$1"
  prefixes+=("$1")
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  if [ -n "${2:-}" ]; then
    winecfg -v "$2" </dev/null >/dev/null 2>&1
    wineserver -w
  fi
  wineserver -p </dev/null >/dev/null 2>&1
}
use_prefix "$work/wineprefix"

build/ci/tools/sample-service/panofetch-sample-service --port-file "$work/port" \
  --tls-ca "$work/ca.pem" --face-delay 250 >/dev/null &
service=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
proxy="http://127.0.0.1:$(cat "$work/port")"

# unpack ZIP NAME: the package, unpacked into "$work/NAME 全景"; prints its folder.
unpack() {
  local into="$work/$2 全景"
  mkdir -p "$into"
  unzip -q "$1" -d "$into"
  [ -d "$into/$folder/output" ] || fail "$1 holds no empty output folder"
  echo "$into/$folder"
}

# run_with FOLDER NAME INPUT [VARIABLE=VALUE...]: panofetch.exe in FOLDER
# with INPUT on standard input and no proxy variable but those given; its
# standard output and error go to $work/NAME.out and .err, its exit status
# to $status, how long it ran to $took (seconds, as 1.234).
run_with() {
  local in=$1 name=$2 input=$3 started_at=$EPOCHREALTIME
  shift 3
  status=0
  (cd "$in" && printf '%s' "$input" |
    without_proxy_variables "$@" wine panofetch.exe >"$work/$name.out" 2>"$work/$name.err") || status=$?
  took=$(awk -v a="$started_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
}

# run_in FOLDER NAME INPUT [HTTPS_PROXY [HTTP_PROXY]]: run_with, HTTP_PROXY
# at the sample service unless given.
run_in() { run_with "$1" "$2" "$3" HTTP_PROXY="${5-$proxy}" HTTPS_PROXY="${4:-}" NO_PROXY=; }

# The sphere made under Windows is the one the Linux converter makes of the
# same faces.
check_scene() {
  local scene="$1/output/$2$stamp" face
  for face in b d f l r u; do
    [ -s "$scene/l1_${face}_1_1.jpg" ] || fail "no face $face in $scene"
  done
  [ -s "$scene/l1_sphere.jpg" ] || fail "no sphere image in $scene"
  build/ci/module/cube2sphere -o "$work/linux-sphere.jpg" -- "$scene"/l1_{b,d,f,l,r,u}_1_1.jpg >/dev/null
  cmp -s "$scene/l1_sphere.jpg" "$work/linux-sphere.jpg" ||
    fail "the sphere of $2 differs from the Linux converter's"
}

echo "--- the ZIP as a release"
# The same commit from a copy of the tree (what git would check out, with
# what is not committed yet) in a folder of another name, built again.
copy="$work/另一份 checkout"
mkdir -p "$copy"
git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T - | tar -xf - -C "$copy"
again=$(SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) bash "$copy/scripts/package-windows.sh" | tail -n 1)
first=$(sha256sum <"$work/shipped.zip" | cut -c1-64)
second=$(sha256sum <"$again" | cut -c1-64)
[ "$first" = "$second" ] || fail "two builds of one commit gave two ZIPs: $first here, $second in $copy"
[ "$(cat dist/SHA256SUMS)" = "$first  $folder.zip" ] ||
  fail "dist/SHA256SUMS says $(cat dist/SHA256SUMS), the ZIP is $first"
rm -rf "$copy"
echo "ok: the same ZIP from a copy in another folder, sha256 $first"

release=$(unpack "$work/shipped.zip" release)
grep -qxF "panofetch $version"$'\r' "$release/README.txt" || fail "README.txt does not name version $version"
# Which libraries each program carries; the versions are those of Debian's
# packages of the day.
sed -n 's/^  [0-9]\. \(.*\) [0-9][^ ]*, in \(.*\)\r$/\1: \2/p' "$release/THIRD-PARTY-NOTICES.txt" \
  >"$work/notices.txt"
cat >"$work/expected-notices.txt" <<'END'
libcurl: panofetch.exe
libjpeg-turbo: panofetch.exe, module\cube2sphere.exe
zlib: panofetch.exe
JSON for Modern C++ (nlohmann/json): panofetch.exe
MinGW-w64 runtime, with winpthreads: panofetch.exe, module\cube2sphere.exe
GCC runtime libraries (libstdc++, libgcc): panofetch.exe, module\cube2sphere.exe
END
cmp -s "$work/expected-notices.txt" "$work/notices.txt" ||
  fail "the notices cover other libraries:$(diff "$work/expected-notices.txt" "$work/notices.txt")"
grep -qF 'based in part on the work of the Independent JPEG Group.' "$release/THIRD-PARTY-NOTICES.txt" ||
  fail "the notices lack the IJG sentence"
# Without zlib's notice, the package is refused.
deps=$(bash scripts/windows-deps.sh 2>/dev/null)
cp -r "$deps/licenses" "$work/licenses"
rm -r "$work/licenses/zlib"
status=0
python3 scripts/lib/notices.py --build build/windows-package --deps "$deps" --licenses "$work/licenses" \
  --version "$version" --out "$work/no-zlib.txt" panofetch.exe=src/panofetch.exe \
  2>"$work/no-zlib.err" || status=$?
[ "$status" != 0 ] && grep -qF "no notice for zlib" "$work/no-zlib.err" ||
  fail "a package without zlib's notice was not refused: $(cat "$work/no-zlib.err")"
echo "ok: README.txt names $version; the notices of six libraries, a missing one refused"

# The version resource and the manifest, as Windows reads them.
cmake --build --preset windows-package -j2 --target panofetch-version-info panofetch-trust-root >/dev/null
reader=build/windows-package/tools/version-info/panofetch-version-info.exe
for exe in panofetch.exe module/cube2sphere.exe; do
  name=$(basename "$exe" .exe)
  case $name in
    panofetch) description="Saves the panoramas of a panorama web service to disk" ;;
    cube2sphere) description="Joins the six cube faces of a panorama into one spherical image" ;;
  esac
  cat >"$work/expected-resource.txt" <<END
FILEVERSION $version.0
PRODUCTVERSION $version.0
Translation 0409 04b0
FileDescription: $description
FileVersion: $version
ProductName: panofetch
ProductVersion: $version
LegalCopyright: Copyright (c) 2026 the panofetch authors
OriginalFilename: $name.exe
InternalName: $name
END
  wine "$reader" "$release/$exe" "$work/$name.manifest" >"$work/$name.resource" ||
    fail "the resources of $exe could not be read"
  cmp -s "$work/expected-resource.txt" "$work/$name.resource" ||
    fail "the version resource of $exe:$(diff "$work/expected-resource.txt" "$work/$name.resource")"
  cmp -s packaging/windows/app.manifest "$work/$name.manifest" || fail "$exe carries another manifest"
done
echo "ok: version $version and the manifest in both programs, read back under Wine"

echo "--- over http, answers on standard input"
run=$(unpack "$work/http.zip" http)
run_in "$run" http $'http://viewer.pano.example/view/sample.html\n0\n\n'
[ "$status" = 0 ] || fail "exit status $status over http"
cat >"$work/expected.err" <<'EOF'
viewer.pano.example全景图下载工具--e2e
==============请粘贴需要下载的全景图网站地址===============
例如：http://viewer.pano.example/view/sample.html
请输入全景图地址：共找到以下几个场景：
1 : 大厅
2 : 花园
3 : Roof terrace
==============请选择导出场景===============
0:全部导出，{0-N}:导出某个场景。例如输入1导出第一个场景。
请输入导出方式：-------------------->下载 大厅 中<--------------------
下载 大厅 完成。
-------------------->下载 花园 中<--------------------
下载 花园 完成。
-------------------->下载 Roof terrace 中<--------------------
下载 Roof terrace 完成。
请到如下地址进行全景图预览：
http://viewer.pano.example/preview.html
EOF
cat >"$work/expected.out" <<'EOF'
花园:/l1_r_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: Not a JPEG file: starts with 0x3c 0x68
花园:/l1_r_1_1.jpg下载成功，备用地址下载成功。
EOF
cmp "$work/expected.err" "$work/http.err" || fail "standard error over http:$(diff "$work/expected.err" "$work/http.err")"
cmp "$work/expected.out" "$work/http.out" || fail "standard output over http:$(diff "$work/expected.out" "$work/http.out")"
for scene in 大厅 花园 "Roof terrace"; do check_scene "$run" "$scene"; done
echo "ok: three sub-scenes, the backup face, three spheres the same as the Linux converter's"

# prompt SIGNATURE EXAMPLE: a package's banner and first prompt, which every
# run below prints before it reads the address; the shipped program's, and
# the http package's.
prompt() {
  printf '%s\n' "viewer.pano.example全景图下载工具--$1" \
    "==============请粘贴需要下载的全景图网站地址===============" "例如：$2"
  printf '请输入全景图地址：'
}
shipped_prompt() { prompt panofetch https://viewer.pano.example/view/a1b2c3d4.html; }
http_prompt() { prompt e2e http://viewer.pano.example/view/sample.html; }

# https_untrusted NAME: the scene page over https through the proxy, in a
# fresh unpacking, while the sample service's CA is not trusted.
https_untrusted() {
  local run
  run=$(unpack "$work/shipped.zip" "$1")
  run_in "$run" "$1" $'https://viewer.pano.example/view/sample.html\n0\n\n' "$proxy"
  {
    shipped_prompt
    echo 'Get "https://viewer.pano.example/view/sample.html": A certificate chain could not be built to a trusted root authority'
  } >"$work/expected.err"
  [ "$status" = 2 ] || fail "exit status $status over https with the CA not trusted"
  cmp "$work/expected.err" "$work/$1.err" ||
    fail "standard error with the CA not trusted:$(diff "$work/expected.err" "$work/$1.err")"
  [ ! -s "$work/$1.out" ] || fail "standard output with the CA not trusted: $(cat "$work/$1.out")"
  [ -z "$(ls -A "$run/output")" ] || fail "something was exported with the CA not trusted"
  echo "ok: a server whose CA is not trusted is refused, exit status 2, nothing exported"
}

trust_ca() {
  wine build/windows-package/tools/trust-root/panofetch-trust-root.exe "$work/ca.pem" ||
    fail "the sample service's CA could not be added to the prefix's Root store"
}

# https_trusted NAME: the second sub-scene over https, the CA trusted.
https_trusted() {
  local run
  run=$(unpack "$work/shipped.zip" "$1")
  run_in "$run" "$1" $'https://viewer.pano.example/view/sample.html\n2\n\n' "$proxy"
  [ "$status" = 0 ] || fail "exit status $status over https: $(cat "$work/$1.err")"
  cmp "$work/expected.out" "$work/$1.out" || fail "standard output over https:$(diff "$work/expected.out" "$work/$1.out")"
  check_scene "$run" 花园
  echo "ok: the second sub-scene over https, with its backup face"
}

# certificate_cases NAME: each certificate of the front, for a scene page
# straight to the front (*.localhost, which libcurl takes for loopback) and
# through its tunnel (*.pano.example). A refused one stops the program with
# the cause in Windows' words; an accepted one gets the service's 404 page,
# which holds no scene. Where a case gives a number of seconds, the program
# must have ended within it. HTTP_PROXY is left empty: Windows fetches an
# issuer or revocation data itself, straight or through WinHTTP's own proxy,
# never through the proxy variables, while Wine's WinINet would take
# http_proxy for it.
certificate_cases() {
  local run host cause within url via expected_status checked=0 times=
  run=$(unpack "$work/shipped.zip" "$1")
  while IFS='|' read -r host cause within; do
    case $host in
      *.localhost) url="https://$host:$port/view/sample.html" via= ;;
      *) url="https://$host/view/sample.html" via=$proxy ;;
    esac
    run_in "$run" check "$url"$'\n\n' "$via" ""
    {
      shipped_prompt
      if [ -n "$cause" ]; then
        echo "Get \"$url\": $cause"
      else
        printf '没有找到场景！\n请到如下地址进行全景图预览：\nhttps://preview.pano.example/\n'
      fi
    } >"$work/expected.err"
    expected_status=0
    [ -z "$cause" ] || expected_status=2
    [ "$status" = "$expected_status" ] || fail "exit status $status for $url: $(cat "$work/check.err")"
    cmp -s "$work/expected.err" "$work/check.err" ||
      fail "standard error for $url:$(diff "$work/expected.err" "$work/check.err")"
    [ ! -s "$work/check.out" ] || fail "standard output for $url: $(cat "$work/check.out")"
    if [ -n "$within" ]; then
      awk -v t="$took" -v limit="$within" 'BEGIN { exit !(t < limit) }' ||
        fail "$url took $took s, not less than $within s"
      times+=" ${host%%.*} ${host#*.} $took s;"
    fi
    checked=$((checked + 1))
  done <<'END'
trusted.localhost|
trusted.pano.example|
self-signed.localhost|A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider
self-signed.pano.example|A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider
unknown-issuer.localhost|A certificate chain could not be built to a trusted root authority
unknown-issuer.pano.example|A certificate chain could not be built to a trusted root authority
unknown-root.localhost|A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider
unknown-root.pano.example|A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider
expired.localhost|A required certificate is not within its validity period when verifying against the current system clock or the timestamp in the signed file
expired.pano.example|A required certificate is not within its validity period when verifying against the current system clock or the timestamp in the signed file
wrong-name.localhost|The certificate's CN name does not match the passed value
wrong-name.pano.example|The certificate's CN name does not match the passed value
intermediate.localhost|
intermediate.pano.example|
aia.localhost|
aia.pano.example|
aia-silent.localhost|TLS handshake not done within 10 s|13
aia-silent.pano.example|TLS handshake not done within 10 s|13
revocation-silent.localhost||5
revocation-silent.pano.example||5
END
  [ "$checked" = 20 ] || fail "$checked certificate cases ran, not 20"
  [ -z "$(ls -A "$run/output")" ] || fail "the certificate cases left something in output"
  echo "ok: a trusted certificate accepted; self-signed, unknown issuer (with and without its root), expired and another host's refused, straight and through the proxy"
  echo "ok: an intermediate sent and one fetched from the address in the certificate accepted; an issuer address that never answers refused when the TLS allowance is over; revocation addresses that never answer not waited for:$times"
}

# schannel_flags VERSION: what panofetch.exe asks of Schannel, as Wine's
# secur32 logs it: the credentials' version (SCHANNEL_CRED is 4,
# SCH_CREDENTIALS 5) and flags, which hold manual validation
# (SCH_CRED_MANUAL_CRED_VALIDATION, 0x8) and neither automatic validation
# (SCH_CRED_AUTO_CRED_VALIDATION, 0x20) nor a revocation check
# (SCH_CRED_REVOCATION_CHECK_END_CERT, _CHAIN, _CHAIN_EXCLUDE_ROOT: 0x700).
schannel_flags() {
  local run versions flags f
  run=$(unpack "$work/shipped.zip" "flags$1")
  WINEDEBUG=+secur32 run_in "$run" flags "https://trusted.localhost:$port/view/sample.html"$'\n\n' "" ""
  [ "$status" = 0 ] || fail "exit status $status with secur32's log on: $(grep -v ':trace:' "$work/flags.err")"
  versions=$(sed -n 's/.*:trace:secur32:get_cert dwVersion = \([0-9]*\).*/\1/p' "$work/flags.err" | sort -u)
  flags=$(sed -n 's/.*:trace:secur32:get_cert dwFlags = \([0-9a-f]*\).*/\1/p' "$work/flags.err" | sort -u)
  [ "$versions" = "$1" ] || fail "Schannel was handed credentials of version ${versions:-none}, not $1"
  [ -n "$flags" ] || fail "secur32 logged no credential flags"
  for f in $flags; do
    (((16#$f & 0x8) != 0 && (16#$f & 0x720) == 0)) ||
      fail "Schannel was asked for credential flags 0x$f: it validates the server itself or checks revocation"
  done
  echo "ok: Schannel handed credentials of version $versions with flags 0x$flags: manual validation, no revocation check"
}

port=$(cat "$work/port")

echo "--- over https, the service's CA not trusted"
https_untrusted untrusted
trust_ca
echo "--- over https, the CA trusted"
https_trusted https
echo "--- the program's own certificate check"
certificate_cases certificates
schannel_flags 4

echo "--- at a console"
# The server, and so each console, starts without proxy variables: only
# those that a console is given count.
tmux_() { without_proxy_variables tmux -L "$tmux_socket" "$@"; }
screen() { tmux_ capture-pane -p -t "$1"; }
# wait_for SESSION TEXT: until TEXT is on the screen, at most 60 s.
wait_for() {
  for _ in $(seq 600); do
    screen "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  screen "$1" >&2
  fail "\"$2\" did not show on the console"
}
# console SESSION [HTTP_PROXY [COMMAND]]: COMMAND (wine panofetch.exe, the
# only process of a console of its own, as after a double-click) at a
# console, in the http package's folder, with HTTP_PROXY at the sample
# service unless given (empty: Windows' own settings count), and no other
# proxy variable.
console() {
  rm -f "$work/$1.exit"
  tmux_ new-session -d -s "$1" -x 250 -y 45 -c "$work/http 全景/$folder" \
    -e "WINEPREFIX=$WINEPREFIX" -e WINEDEBUG=-all -e "WINEDLLOVERRIDES=$WINEDLLOVERRIDES" \
    -e LANG=C.UTF-8 -e "HTTP_PROXY=${2-$proxy}" -e HTTPS_PROXY= -e NO_PROXY= \
    "${3:-wine panofetch.exe}; echo \$? > '$work/$1.exit'; sleep 600"
}
exit_of() {
  for _ in $(seq 300); do [ -s "$work/$1.exit" ] && break; sleep 0.1; done
  cat "$work/$1.exit" 2>/dev/null || echo none
}
# last_words SESSION: the last two lines on the screen. The console is wide
# enough for the longest error line: Wine's console breaks lines itself.
last_words() { tmux_ capture-pane -p -t "$1" | sed -e 's/ *$//' -e '/^$/d' | tail -n 2; }
# waits_for_enter SESSION WORDS: a line that ends with WORDS, then the hint,
# are the last on the screen, and the program is still there a second later.
waits_for_enter() {
  wait_for "$1" "请按回车键退出。"
  local said hint
  said=$(last_words "$1" | head -n 1)
  hint=$(last_words "$1" | tail -n 1)
  [[ "$said" == *"$2" && "$hint" == "请按回车键退出。" ]] ||
    fail "the last words on the console are not \"$2\" and the hint: $(last_words "$1")"
  sleep 1
  [ ! -s "$work/$1.exit" ] || fail "the program did not wait for Enter, but ended with $(cat "$work/$1.exit")"
}
rm -rf "$work/http 全景/$folder/output/"*

console typed
wait_for typed "请输入全景图地址："
for line in "viewer.pano.example全景图下载工具--e2e" \
  "==============请粘贴需要下载的全景图网站地址===============" \
  "例如：http://viewer.pano.example/view/sample.html"; do
  screen typed | grep -qxF -- "$line" || fail "\"$line\" is not on the console"
done
tmux_ send-keys -t typed "http://viewer.pano.example/view/sample.html" Enter
wait_for typed "请输入导出方式："
tmux_ send-keys -t typed 0 Enter
status_seen=no
for _ in $(seq 1200); do
  shot=$(screen typed)
  grep -qE '^  l1_[bdflru]_1_1\.jpg  .* B/s' <<<"$shot" && status_seen=yes
  grep -qF "请到如下地址进行全景图预览：" <<<"$shot" && break
  sleep 0.05
done
[ "$status_seen" = yes ] || fail "no status line showed while the faces came in"
screen typed | grep -qE 'B/s' && fail "a status line was left on the console"
tmux_ send-keys -t typed Enter
[ "$(exit_of typed)" = 0 ] || fail "exit status $(exit_of typed) at the console"
screen typed | grep -qxF "请输入全景图地址：http://viewer.pano.example/view/sample.html" ||
  fail "the typed address is not on its prompt's line"
for scene in 大厅 花园 "Roof terrace"; do check_scene "$work/http 全景/$folder" "$scene"; done
echo "ok: banner and prompts on the console, typed answers, the status line seen and gone"

# An empty address, and Ctrl+Z, the end of a console's input, at the
# address prompt: in a console of its own the program then waits for Enter.
for keys in Enter "C-z Enter"; do
  session=empty_${keys// /_}
  console "$session"
  wait_for "$session" "请输入全景图地址："
  tmux_ send-keys -t "$session" $keys
  waits_for_enter "$session" "地址有误！"
  tmux_ send-keys -t "$session" Enter
  [ "$(exit_of "$session")" = 0 ] || fail "exit status $(exit_of "$session") after an empty address ($keys)"
done
echo "ok: an empty address, and Ctrl+Z, at the address prompt: the hint, then Enter ends the program with 0"

# The ends without the closing pause keep the console of the program's own
# open until Enter (or Ctrl+C) ends them with their status; in cmd.exe's
# console they end at once, as ever.
refused="https://self-signed.localhost:$port/view/sample.html"
refusal="Get \"$refused\": A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider"
for key in Enter C-c; do
  console "refused_$key"
  wait_for "refused_$key" "请输入全景图地址："
  tmux_ send-keys -t "refused_$key" "$refused" Enter
  waits_for_enter "refused_$key" "$refusal"
  tmux_ send-keys -t "refused_$key" "$key"
  [ "$(exit_of "refused_$key")" = 2 ] || fail "exit status $(exit_of "refused_$key") after $key at the last wait"
done
echo "ok: a refused page in a console of its own: the error, then the hint; Enter and Ctrl+C end it with exit status 2"

console shared "$proxy" "wine cmd /c panofetch.exe"
wait_for shared "请输入全景图地址："
tmux_ send-keys -t shared Enter
[ "$(exit_of shared)" = 0 ] || fail "exit status $(exit_of shared) for an empty address in cmd.exe's console"
[ "$(last_words shared | tail -n 1)" = "地址有误！" ] ||
  fail "in cmd.exe's console the program said last: $(last_words shared)"
screen shared | grep -qF "请按回车键退出。" && fail "in cmd.exe's console the program asked for Enter"
echo "ok: in cmd.exe's console an empty address ends the program at once, without the hint"

# Ctrl+C ends the program as the console's own handler ends it, with
# STATUS_CONTROL_C_EXIT (0xC000013A, of which Wine passes on the low byte):
# at the choice prompt nothing is exported, and while a face comes in its
# status line goes from the screen first.
console ctrlc_address
wait_for ctrlc_address "请输入全景图地址："
tmux_ send-keys -t ctrlc_address C-c
[ "$(exit_of ctrlc_address)" = 58 ] || fail "exit status $(exit_of ctrlc_address) after Ctrl+C at the address prompt"
screen ctrlc_address | grep -qF "地址有误！" && fail "Ctrl+C at the address prompt was taken for the end of input"
echo "ok: Ctrl+C at the address prompt ends the program"

rm -rf "$work/http 全景/$folder/output/"*
console ctrlc_choice
wait_for ctrlc_choice "请输入全景图地址："
tmux_ send-keys -t ctrlc_choice "http://viewer.pano.example/view/sample.html" Enter
wait_for ctrlc_choice "请输入导出方式："
tmux_ send-keys -t ctrlc_choice C-c
[ "$(exit_of ctrlc_choice)" = 58 ] || fail "exit status $(exit_of ctrlc_choice) after Ctrl+C at the choice prompt"
screen ctrlc_choice | grep -qF -- "-------------------->下载" && fail "Ctrl+C at the choice prompt started an export"
[ -z "$(ls -A "$work/http 全景/$folder/output")" ] || fail "Ctrl+C at the choice prompt made a folder"
echo "ok: Ctrl+C at the choice prompt ends the program, nothing exported"

console ctrlc_status
wait_for ctrlc_status "请输入全景图地址："
tmux_ send-keys -t ctrlc_status "http://viewer.pano.example/view/sample.html" Enter
wait_for ctrlc_status "请输入导出方式："
tmux_ send-keys -t ctrlc_status 1 Enter
for _ in $(seq 600); do
  screen ctrlc_status | grep -qE '^  l1_[bdflru]_1_1\.jpg  .* B/s' && break
  sleep 0.02
done
screen ctrlc_status | grep -qE '^  l1_[bdflru]_1_1\.jpg  .* B/s' || fail "no status line to interrupt"
tmux_ send-keys -t ctrlc_status C-c
[ "$(exit_of ctrlc_status)" = 58 ] || fail "exit status $(exit_of ctrlc_status) after Ctrl+C amid a face"
screen ctrlc_status | grep -qE 'B/s' && fail "the status line stayed on the console after Ctrl+C"
echo "ok: Ctrl+C amid a face erases its status line and ends the program"

echo "--- Windows' own proxy settings, where no proxy variable is set"
# A prefix of its own, whose Root store trusts the sample service's CA; the
# proxy settings are written into it case by case.
use_prefix "$work/wineprefix-proxy"
trust_ca
# Proxy scripts on loopback: /proxy.pac names the sample service as the
# proxy of every address; a second port takes connections and never answers.
python3 - "$port" "$work" <<'END' &
import http.server, socket, sys
script = ('function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:%s; DIRECT"; }'
          % sys.argv[1]).encode()
class Scripts(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200 if self.path == "/proxy.pac" else 404)
        self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
        self.send_header("Content-Length", str(len(script)))
        self.end_headers()
        self.wfile.write(script)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Scripts)
silent = socket.create_server(("127.0.0.1", 0), backlog=16)
open(sys.argv[2] + "/silent-port", "w").write(str(silent.getsockname()[1]))
open(sys.argv[2] + "/script-port", "w").write(str(server.server_address[1]))
server.serve_forever()
END
script_server=$!
for _ in $(seq 100); do [ -s "$work/script-port" ] && break; sleep 0.1; done
script="http://127.0.0.1:$(cat "$work/script-port")/proxy.pac"
silent_script="http://127.0.0.1:$(cat "$work/silent-port")/proxy.pac"
refused_script=http://127.0.0.1:1/proxy.pac
page=http://viewer.pano.example/view/sample.html
plain=$(unpack "$work/http.zip" proxy-http)
secure=$(unpack "$work/shipped.zip" proxy-https)

# exported NAME FOLDER: the run NAME exported the second sub-scene into
# FOLDER, with its backup face; the output folder is emptied for the next.
exported() {
  [ "$status" = 0 ] || fail "exit status $status for $1: $(cat "$work/$1.err")"
  cmp -s "$work/expected.out" "$work/$1.out" || fail "standard output for $1:$(diff "$work/expected.out" "$work/$1.out")"
  check_scene "$2" 花园
  rm -rf "$2/output/"*
}
# stopped NAME CAUSE [SECONDS]: the run NAME of the http package stopped at
# the scene page with CAUSE, exit status 2, within SECONDS where given.
stopped() {
  { http_prompt; echo "Get \"$page\": $2"; } >"$work/expected.err"
  [ "$status" = 2 ] || fail "exit status $status for $1: $(cat "$work/$1.err")"
  sed -i -E 's/ after [0-9]+ ms: / after N ms: /' "$work/$1.err"
  cmp -s "$work/expected.err" "$work/$1.err" || fail "standard error for $1:$(diff "$work/expected.err" "$work/$1.err")"
  [ ! -s "$work/$1.out" ] || fail "standard output for $1: $(cat "$work/$1.out")"
  [ -z "${3:-}" ] || awk -v t="$took" -v limit="$3" 'BEGIN { exit !(t < limit) }' ||
    fail "$1 took $took s, not less than $3 s"
}

wine_proxy_settings 2 "127.0.0.1:$port"
run_with "$plain" proxy-fixed "$page"$'\n2\n\n'
exported proxy-fixed "$plain"
wine_proxy_settings 2 "http=127.0.0.1:1;https=127.0.0.1:$port"
run_with "$secure" proxy-tunnel "https://viewer.pano.example/view/sample.html"$'\n2\n\n'
exported proxy-tunnel "$secure"
echo "ok: a fixed proxy of Windows' settings carries an export over http, and its https= proxy tunnels one over https, the certificate checked"

wine_proxy_settings 2 "127.0.0.1:$port" "<local>;viewer.pano.example"
run_with "$plain" proxy-bypass "$page"$'\n2\n\n'
stopped proxy-bypass "Could not resolve host: viewer.pano.example"
echo "ok: a host in the bypass list goes direct, where its name cannot be found"

wine_proxy_settings 2 "127.0.0.1:1"
run_with "$plain" proxy-refusing "$page"$'\n2\n\n'
stopped proxy-refusing "Failed to connect to 127.0.0.1 port 1 after N ms: Couldn't connect to server (proxy http://127.0.0.1:1 from Windows' proxy settings)"
run_in "$plain" proxy-variable "$page"$'\n2\n\n'
exported proxy-variable "$plain"
echo "ok: a proxy of Windows' settings that refuses is named in the error; a proxy variable wins over it"

wine_proxy_settings 4 "" "" "$script"
run_with "$plain" proxy-script "$page"$'\n2\n\n'
exported proxy-script "$plain"
echo "ok: a proxy script on loopback names the proxy of the export"

wine_proxy_settings 4 "" "" "$refused_script"
run_with "$plain" proxy-script-refused "$page"$'\n'
stopped proxy-script-refused "Could not resolve host: viewer.pano.example (went direct: the proxy script $refused_script in Windows' proxy settings could not be downloaded)" 5
refused_took=$took
wine_proxy_settings 4 "" "" "$silent_script"
run_with "$plain" proxy-script-silent "$page"$'\n'
stopped proxy-script-silent "Could not resolve host: viewer.pano.example (went direct: the proxy script $silent_script in Windows' proxy settings gave no answer within 5 s)" 8
echo "ok: a proxy script whose address refuses ($refused_took s) or never answers ($took s): direct, and the error names the script"

# What is typed while the program looks for its proxy does not answer the
# wait before the console closes.
console typed_ahead ""
wait_for typed_ahead "请输入全景图地址："
tmux_ send-keys -t typed_ahead "$page" Enter
sleep 1
tmux_ send-keys -t typed_ahead "typed ahead" Enter
waits_for_enter typed_ahead "(went direct: the proxy script $silent_script in Windows' proxy settings gave no answer within 5 s)"
tmux_ send-keys -t typed_ahead Enter
[ "$(exit_of typed_ahead)" = 2 ] || fail "exit status $(exit_of typed_ahead) after the last wait"
echo "ok: a line typed ahead does not end the last wait in a console of the program's own"

# A prefix without proxy settings, for which Wine reports "automatically
# detect settings": detection finds nothing here, and the request goes direct.
use_prefix "$work/wineprefix-fresh"
run_with "$plain" proxy-fresh "$page"$'\n'
stopped proxy-fresh "Could not resolve host: viewer.pano.example" 5
echo "ok: with automatic detection alone and nothing to find, direct in $took s"

echo "--- https once more, in a prefix that says it is Windows 10"
use_prefix "$work/wineprefix-win10" win10
https_untrusted untrusted-win10
trust_ca
https_trusted https-win10
certificate_cases certificates-win10
schannel_flags 5

echo "windows package lane: $((EPOCHSECONDS - started)) s"
