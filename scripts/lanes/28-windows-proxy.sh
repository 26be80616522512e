#!/usr/bin/env bash
# Windows proxy lane: the two ZIPs (built by scripts/lib/windows_e2e.sh when
# the tree has changed since), unpacked into folders whose paths hold a space
# and a Chinese character, under Wine against the sample service, with no
# proxy variable: Windows' own proxy settings, written into a prefix. A
# fixed proxy (exports over http, and over https through its tunnel), its
# bypass list, one that refuses (named in the error, and beaten by a proxy
# variable), a proxy script on loopback, a script address that refuses and
# one that never answers (direct, within the 5 s bound), at a console a line
# typed while the program looks for its proxy, which does not end the wait
# before the console closes, and a fresh prefix, for which Wine reports
# automatic detection alone.
# Once the packages are built, the lane runs in a network namespace of its
# own, where there is nothing but loopback.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
source scripts/lib/windows_e2e.sh
e2e_start "windows proxy lane" proxy "$@"

start_service
expect_backup_face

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
plain=$(unpack "$zips/http.zip" proxy-http)
secure=$(unpack "$zips/shipped.zip" proxy-https)
console_folder=$plain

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

echo "windows proxy lane: $((EPOCHSECONDS - started)) s"
