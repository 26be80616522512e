# Sourced by the lanes that run the packaged program under Wine
# (scripts/lanes/24-idn.sh, and 25-windows-release.sh to
# 29-windows-proxy-auth.sh), after wine.sh, from the top of the tree:
#
#   source scripts/lib/windows_e2e.sh
#   e2e_start "windows tls lane" tls "$@"
#
# e2e_start installs Wine and the tools, makes sure that the two ZIPs in
# build/windows-zips are those of the tree as it is (windows_zips), and then
# runs the lane again in a network namespace of its own, where there is
# nothing but loopback: no request of the program's, no look-up of Windows'
# proxy settings and no fetch of Windows' certificate engine can leave the
# machine; and in mounts of its own, where a lane may bind files of its own
# over the system's (a hosts file, with bind_over of namespaces.sh). What needed the network (packages, the
# ZIPs and the library sources) is done by then. There it builds the sample
# service and the Linux converter, and sets for the lane:
#   work     its own folder, build/windows-e2e/NAME, emptied
#   zips     the folder of the ZIPs: http.zip (aimed at the sample hosts over
#            http) and shipped.zip (as shipped)
#   folder   the folder that both ZIPs hold, and version, its version
#   started  when the lane started, in seconds
# and start_service sets port and proxy.

zips_folder=build/windows-zips
source "$(dirname "${BASH_SOURCE[0]}")/namespaces.sh"

fail() {
  echo "$e2e_lane: $*" >&2
  exit 1
}

# zips_key: a hash of what the ZIPs are made of: the tree as git would check
# it out (with what is not committed yet), the last commit's time (the
# ZIPs' SOURCE_DATE_EPOCH) and the library prefix (whose name is a hash of
# the libraries' and the toolchain's versions). The lanes' own scripts are
# left out: no package reads them, and a changed case needs no new ZIP.
zips_key() {
  {
    git log -1 --format=%ct
    bash scripts/windows-deps.sh 2>/dev/null | tail -n 1
    git ls-files -z --cached --others --exclude-standard -- . ':!scripts/lanes' \
      ':!scripts/lib/windows_e2e.sh' ':!scripts/lib/wine.sh' | xargs -0 sha256sum 2>/dev/null || true
  } | sha256sum | cut -c1-64
}

# windows_zips: the two ZIPs in $zips_folder, built afresh unless those there
# were built from the tree as it is and are still the last that the package
# script made (dist/SHA256SUMS, and build/windows-package, which the release
# lane reads, are theirs); then the Windows tools that the lanes run. One
# lane at a time builds them in a clone.
windows_zips() {
  mkdir -p "$zips_folder"
  (
    flock 9
    key=$(zips_key)
    if [ "$(cat "$zips_folder/key" 2>/dev/null)" = "$key" ] && [ -s "$zips_folder/http.zip" ] &&
      [ -s "$zips_folder/shipped.zip" ] && cmp -s dist/SHA256SUMS "$zips_folder/SHA256SUMS" &&
      [ -f build/windows-package/CMakeCache.txt ]; then
      echo "the ZIPs in $zips_folder are those of the tree as it is"
    else
      rm -f "$zips_folder/key"
      # The packages: one aimed at the sample hosts over http, one as shipped.
      http_zip=$(bash scripts/package-windows.sh \
        -DPANOFETCH_IMAGE_BASE_URL=http://img.pano.example/ \
        -DPANOFETCH_BACKUP_IMAGE_BASE_URL=http://img-backup.pano.example/ \
        -DPANOFETCH_EXAMPLE_SCENE_URL=http://viewer.pano.example/view/sample.html \
        -DPANOFETCH_PREVIEW_PAGE_URL=http://viewer.pano.example/preview.html \
        -DPANOFETCH_SIGNATURE=e2e | tail -n 1)
      cp "$http_zip" "$zips_folder/http.zip"
      shipped_zip=$(bash scripts/package-windows.sh | tail -n 1)
      cp "$shipped_zip" "$zips_folder/shipped.zip"
      cp dist/SHA256SUMS "$zips_folder/SHA256SUMS"
      basename "$shipped_zip" .zip >"$zips_folder/folder"
      echo "$key" >"$zips_folder/key"
    fi
    # The version resource reader and the Root store's filler.
    cmake --build --preset windows-package -j2 --target panofetch-version-info panofetch-trust-root >/dev/null
  ) 9>"$zips_folder/lock"
}

# e2e_start LANE NAME [--offline]: as the head of this file says; LANE names
# the lane in its errors.
e2e_start() {
  e2e_lane=$1
  work=build/windows-e2e/$2
  started=${PANOFETCH_LANE_STARTED:-$EPOCHSECONDS}
  if [ "${3:-}" != --offline ]; then
    source scripts/lib/packages.sh
    ensure_packages wine wine64 tmux unzip
    rm -rf "$work"
    mkdir -p "$work"
    windows_zips
    PANOFETCH_LANE_STARTED=$started PANOFETCH_OUTER_MOUNTS=$(outer_mounts) exec unshare -n -m bash "$0" --offline
  fi
  ip link set lo up
  work=$(cd "$work" && pwd)
  zips=$(cd "$zips_folder" && pwd)
  folder=$(cat "$zips/folder")
  version=${folder#panofetch-}
  version=${version%-win64}
  stamp=$(date +%Y%m%d)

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
  trap cleanup EXIT
}

cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null
  [ -n "$script_server" ] && kill "$script_server" 2>/dev/null
  tmux -L "$tmux_socket" kill-server 2>/dev/null || true
  local prefix
  for prefix in "${prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
}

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

# start_service: the sample service, with its TLS front and its CA in
# $work/ca.pem, each face held back 250 ms; port is its port, proxy its
# address as a proxy.
start_service() {
  build/ci/tools/sample-service/panofetch-sample-service --port-file "$work/port" \
    --tls-ca "$work/ca.pem" --face-delay 250 >/dev/null &
  service=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  port=$(cat "$work/port")
  proxy="http://127.0.0.1:$port"
}

trust_ca() {
  wine build/windows-package/tools/trust-root/panofetch-trust-root.exe "$work/ca.pem" ||
    fail "the sample service's CA could not be added to the prefix's Root store"
}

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

# expect_backup_face: $work/expected.out, what an export of the second
# sub-scene (or of all three) prints on standard output: the sample
# service's first image host sends a broken face, the backup host a whole one.
expect_backup_face() {
  cat >"$work/expected.out" <<'EOF'
花园:/l1_r_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: Not a JPEG file: starts with 0x3c 0x68
花园:/l1_r_1_1.jpg下载成功，备用地址下载成功。
EOF
}

# prompt SIGNATURE EXAMPLE: a package's banner and first prompt, which every
# run prints before it reads the address; the shipped program's, and the
# http package's.
prompt() {
  printf '%s\n' "viewer.pano.example全景图下载工具--$1" \
    "==============请粘贴需要下载的全景图网站地址===============" "例如：$2"
  printf '请输入全景图地址：'
}
shipped_prompt() { prompt panofetch https://viewer.pano.example/view/a1b2c3d4.html; }
http_prompt() { prompt e2e http://viewer.pano.example/view/sample.html; }

# At a console, as a person sees it. The server, and so each console, starts
# without proxy variables: only those that a console is given count.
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
# console, in the package folder $console_folder, with HTTP_PROXY at the
# sample service unless given (empty: Windows' own settings count), and no
# other proxy variable.
console() {
  rm -f "$work/$1.exit"
  tmux_ new-session -d -s "$1" -x 250 -y 45 -c "$console_folder" \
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
