# Sourced by the lanes and benchmarks that run panofetch through proxies that
# ask who it is. Every fixture listens on 127.0.0.1 only, is up within a
# second, and is ended by fixture_stop_all, which the caller traps on EXIT;
# each also dies with the shell that started it (SIGKILL on the parent's
# death), so that a lane killed outright leaves none behind.
#
#   source scripts/lib/proxy_auth.sh
#   fixture_init "$work/fixtures"; trap fixture_stop_all EXIT
#   fixture_sample_service service
#   fixture_kdc kdc                          # exports KRB5_CONFIG, KRB5CCNAME...
#   fixture_squid basic basic "$(fixture_port service)" user=alice password='s3cret'
#   fixture_squid negotiate negotiate "$(fixture_port service)"
#   fixture_ntlm_proxy ntlm "$(fixture_port service)" 'PANO\alice' 's3cret'
#   echo s3cret | kinit alice                # or fixture_kinit
#   HTTP_PROXY=http://proxy.localhost:$(fixture_port basic) ...
#
# squid runs as the user proxy, as Debian's squid would switch to, and it and
# its helpers read their configuration, the password file, the keytab and
# krb5.conf, and write their logs. That user need not be able to enter the
# clone (under /root, or in a folder of mode 700 that mktemp -d made), so no
# fixture's files are kept there: fixture_init makes a folder of their own in
# /tmp, $FIXTURE_DIR, which only root and the group proxy may enter. There
# each squid's folder is the user proxy's and holds all that squid and its
# helpers read (for Negotiate, copies of the KDC's keytab and krb5.conf,
# the copy named by KRB5_CONFIG in squid's environment); every other
# fixture's folder is root's alone. fixture_stop_all removes it, and keeps
# the logs in the folder that was given to fixture_init. Run by another user
# than root, every fixture runs as that user, squid too, in a folder of mode
# 700 in ${TMPDIR:-/tmp}. A lane killed outright leaves the folder behind.
#
# Each fixture has a folder of its own, $FIXTURE_DIR/NAME, with its port in
# NAME/port. The proxies write NAME/access.log, a line a request:
#
#   GET http://viewer.pano.example/view/sample.html 407 -
#   CONNECT img.pano.example:443 200 Basic
#
# the method, the target, the status, and the scheme that the request's
# Proxy-Authorization header named ("-" for none); never its credentials.
# The sample service writes NAME/requests.log (see RequestLog in
# tools/sample-service/sample_service.h) and its CA to NAME/ca.pem.
#
# The service name that the proxies of the KDC's realm have is
# HTTP/proxy.localhost: a client names the proxy http://proxy.localhost:PORT,
# which libcurl takes for loopback without a look-up. A Windows program under
# Wine finds the ticket through KRB5CCNAME too, and answers NTLM through
# Samba's ntlm_auth (package winbind).

FIXTURE_PACKAGES=(krb5-kdc krb5-admin-server krb5-user squid curl openssl python3)
FIXTURE_REALM=PANOFETCH.TEST
FIXTURE_ORIGINS=(viewer.pano.example img.pano.example img-backup.pano.example)
FIXTURE_PIDS=()

_fixture_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
_fixture_root=$(cd "$_fixture_lib/../.." && pwd)
source "$_fixture_lib/namespaces.sh"

_fixture_fail() {
  echo "proxy fixtures: $*" >&2
  return 1
}

# The user that squid runs as; none where the fixtures run as another user
# than root, who cannot switch.
if [ "$(id -u)" = 0 ]; then FIXTURE_USER=proxy; else FIXTURE_USER=; fi

# fixture_init DIR: a fresh folder for this run's fixtures, as the head of
# this file says; DIR, emptied, gets their logs when they end.
fixture_init() {
  FIXTURE_LOGS=$1
  rm -rf "$FIXTURE_LOGS"
  mkdir -p "$FIXTURE_LOGS"
  FIXTURE_LOGS=$(cd "$FIXTURE_LOGS" && pwd)
  if [ -n "$FIXTURE_USER" ]; then
    FIXTURE_DIR=$(mktemp -d /tmp/panofetch-fixtures.XXXXXX)
    chgrp "$FIXTURE_USER" "$FIXTURE_DIR"
    chmod 710 "$FIXTURE_DIR"
  else
    FIXTURE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/panofetch-fixtures.XXXXXX")
  fi
}

# _fixture_dir NAME: the fixture's folder, which only its owner may enter.
_fixture_dir() {
  mkdir -m 700 "$FIXTURE_DIR/$1"
}

fixture_port() { cat "$FIXTURE_DIR/$1/port"; }
fixture_log() { echo "$FIXTURE_DIR/$1/access.log"; }

# _fixture_start NAME [--as USER] COMMAND...: COMMAND in the background, in
# the fixture's folder, as USER where one is given, killed when this shell
# dies, its output in NAME/output. The signal on the parent's death is set
# after the change of user, which would drop it.
_fixture_start() {
  local name=$1 as=()
  shift
  [ "$1" != --as ] || { [ -z "$2" ] || as=(--reuid "$2" --regid "$2" --clear-groups); shift 2; }
  (cd "$FIXTURE_DIR/$name" && exec setpriv "${as[@]}" --pdeathsig KILL "$@") >"$FIXTURE_DIR/$name/output" 2>&1 &
  FIXTURE_PIDS+=($!)
}

# _fixture_await NAME TEST...: until TEST succeeds, within 10 s, while the
# fixture's process is there.
_fixture_await() {
  local name=$1 pid=${FIXTURE_PIDS[-1]}
  shift
  for _ in $(seq 500); do
    "$@" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  _fixture_fail "$name did not come up: $(tail -n 5 "$FIXTURE_DIR/$name/output" "$FIXTURE_DIR/$name/cache.log" 2>/dev/null)"
}

_fixture_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

_fixture_listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# fixture_stop_all: ends every fixture that this shell started, copies
# their logs and outputs (NAME/*.log, NAME/output) into the folder given to
# fixture_init, and removes $FIXTURE_DIR.
fixture_stop_all() {
  local pid file
  for pid in "${FIXTURE_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    local left=0
    for pid in "${FIXTURE_PIDS[@]}"; do kill -0 "$pid" 2>/dev/null && left=1; done
    ((left)) || break
    sleep 0.02
  done
  for pid in "${FIXTURE_PIDS[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  FIXTURE_PIDS=()
  [ -n "${FIXTURE_DIR:-}" ] && [ -d "$FIXTURE_DIR" ] || return 0
  for file in "$FIXTURE_DIR"/*/*.log "$FIXTURE_DIR"/*/output; do
    [ -f "$file" ] || continue
    mkdir -p "$FIXTURE_LOGS/$(basename "$(dirname "$file")")"
    cp "$file" "$FIXTURE_LOGS/${file#"$FIXTURE_DIR"/}"
  done
  rm -rf "$FIXTURE_DIR"
}

# fixture_trust_ca: the sample service's CA (fixture_sample_service) stands
# in for the CA bundle that libcurl reads, in the lane's own mount namespace
# alone (bind_over).
fixture_trust_ca() {
  bind_over "$FIXTURE_DIR/service/ca.pem" /etc/ssl/certs/ca-certificates.crt
}

# fixture_sample_service NAME [OPTION...]: the sample service of the build
# (build/ci unless FIXTURE_SAMPLE_SERVICE names another), answering https
# too, its CA in NAME/ca.pem and its request log in NAME/requests.log; the
# options go to it as they are (--face-delay MS).
fixture_sample_service() {
  local name=$1 dir=$FIXTURE_DIR/$1
  shift
  _fixture_dir "$name"
  _fixture_start "$name" "${FIXTURE_SAMPLE_SERVICE:-$_fixture_root/build/ci/tools/sample-service/panofetch-sample-service}" \
    --port-file "$dir/port" --tls-ca "$dir/ca.pem" --request-log "$dir/requests.log" "$@"
  _fixture_await "$name" test -s "$dir/port"
}

# fixture_kdc NAME [USER PASSWORD]: an MIT KDC of the realm
# $FIXTURE_REALM, with the user principal (alice, password "kerberos
# password" by default) and HTTP/proxy.localhost, whose key is in
# NAME/http.keytab ($FIXTURE_KEYTAB). Exports KRB5_CONFIG, KRB5_KDC_PROFILE
# and KRB5CCNAME, all inside NAME, for every command from here on; the
# ticket cache is empty until kinit.
fixture_kdc() {
  local name=$1 dir=$FIXTURE_DIR/$1 port
  FIXTURE_KRB5_USER=${2:-alice}
  FIXTURE_KRB5_PASSWORD=${3:-kerberos password}
  _fixture_dir "$name"
  port=$(_fixture_free_port)
  cat >"$dir/krb5.conf" <<END
[libdefaults]
    default_realm = $FIXTURE_REALM
    dns_canonicalize_hostname = false
    rdns = false
    dns_lookup_kdc = false
    dns_lookup_realm = false
    udp_preference_limit = 1
[realms]
    $FIXTURE_REALM = {
        kdc = 127.0.0.1:$port
    }
[domain_realm]
    localhost = $FIXTURE_REALM
    .localhost = $FIXTURE_REALM
END
  cat >"$dir/kdc.conf" <<END
[kdcdefaults]
    kdc_listen = 127.0.0.1:$port
    kdc_tcp_listen = 127.0.0.1:$port
[realms]
    $FIXTURE_REALM = {
        database_name = $dir/principal
        key_stash_file = $dir/stash
        acl_file = $dir/kadm5.acl
    }
[logging]
    kdc = FILE:$dir/kdc.log
END
  echo "$port" >"$dir/port"
  export KRB5_CONFIG=$dir/krb5.conf KRB5_KDC_PROFILE=$dir/kdc.conf KRB5CCNAME=FILE:$dir/ccache
  FIXTURE_KEYTAB=$dir/http.keytab
  kdb5_util create -s -r "$FIXTURE_REALM" -P "master $RANDOM$RANDOM" >"$dir/output" 2>&1 ||
    _fixture_fail "kdb5_util: $(cat "$dir/output")" || return
  printf '%s\n' "addprinc -pw \"$FIXTURE_KRB5_PASSWORD\" $FIXTURE_KRB5_USER" \
    "addprinc -randkey HTTP/proxy.localhost" "ktadd -k $FIXTURE_KEYTAB HTTP/proxy.localhost" |
    kadmin.local -r "$FIXTURE_REALM" >>"$dir/output" 2>&1 ||
    _fixture_fail "kadmin.local: $(cat "$dir/output")" || return
  _fixture_start "$name" krb5kdc -n -r "$FIXTURE_REALM"
  _fixture_await "$name" _fixture_listening "$port"
}

# fixture_kinit: a ticket for the KDC's user in $KRB5CCNAME, the password
# given on standard input; fixture_kdestroy throws it away.
fixture_kinit() {
  printf '%s\n' "$FIXTURE_KRB5_PASSWORD" | kinit "$FIXTURE_KRB5_USER" >/dev/null ||
    _fixture_fail "kinit $FIXTURE_KRB5_USER failed"
}
fixture_kdestroy() { kdestroy -q 2>/dev/null || true; }

# fixture_squid NAME SCHEME PARENT_PORT [user=USER password=PASSWORD] [only=images]:
# squid on a port of its own, asking for SCHEME (none, basic, digest or
# negotiate; negotiate takes the KDC's keytab) and sending every request,
# CONNECT included, on to the parent proxy on 127.0.0.1:PARENT_PORT. With
# only=images it asks only for requests to the image hosts, so that the
# scene page passes and its faces are refused. Nothing is cached.
fixture_squid() {
  local name=$1 scheme=$2 parent=$3 dir=$FIXTURE_DIR/$1 user= password= only= arg port
  shift 3
  for arg; do
    case $arg in
      user=*) user=${arg#user=} ;;
      password=*) password=${arg#password=} ;;
      only=images) only=images ;;
      *) _fixture_fail "fixture_squid: $arg?" || return ;;
    esac
  done
  _fixture_dir "$name"
  port=$(_fixture_free_port)
  echo "127.0.0.1 ${FIXTURE_ORIGINS[*]}" >"$dir/hosts"
  local auth krb5=()
  case $scheme in
    none) auth= ;;
    basic)
      printf '%s:%s\n' "$user" "$(printf '%s' "$password" | openssl passwd -apr1 -stdin)" >"$dir/passwd"
      auth="auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/passwd
auth_param basic realm panofetch proxy"
      ;;
    digest)
      # user:realm:HA1, the MD5 of user:realm:password.
      printf '%s:panofetch proxy:%s\n' "$user" \
        "$(printf '%s' "$user:panofetch proxy:$password" | openssl md5 -r | cut -d' ' -f1)" >"$dir/passwd"
      auth="auth_param digest program /usr/lib/squid/digest_file_auth -c $dir/passwd
auth_param digest realm panofetch proxy"
      ;;
    negotiate)
      cp "$FIXTURE_KEYTAB" "$dir/http.keytab"
      cp "$KRB5_CONFIG" "$dir/krb5.conf"
      krb5=("KRB5_CONFIG=$dir/krb5.conf")
      auth="auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth -k $dir/http.keytab -s HTTP/proxy.localhost@$FIXTURE_REALM -t none
auth_param negotiate keep_alive on"
      ;;
    *) _fixture_fail "fixture_squid: no scheme $scheme" || return ;;
  esac
  local access="http_access allow all"
  if [ -n "$auth" ]; then
    access="$auth
auth_param $scheme children 2 startup=1
acl authenticated proxy_auth REQUIRED"
    [ -z "$only" ] || access+="
acl image_hosts dstdomain ${FIXTURE_ORIGINS[*]:1}
http_access allow !image_hosts"
    access+="
http_access allow authenticated
http_access deny all"
  fi
  cat >"$dir/squid.conf" <<END
http_port 127.0.0.1:$port
pid_filename none
cache_log $dir/cache.log
coredump_dir $dir
netdb_filename none
pinger_enable off
shutdown_lifetime 0 seconds
cache deny all
cache_mem 8 MB
dns_nameservers 127.0.0.1
hosts_file $dir/hosts
cache_peer 127.0.0.1 parent $parent 0 no-query no-digest no-netdb-exchange default name=sample
never_direct allow all
$access
acl sent_basic req_header Proxy-Authorization ^Basic[[:space:]]
acl sent_digest req_header Proxy-Authorization ^Digest[[:space:]]
acl sent_negotiate req_header Proxy-Authorization ^Negotiate[[:space:]]
acl sent_ntlm req_header Proxy-Authorization ^NTLM[[:space:]]
acl sent_any req_header Proxy-Authorization .
note scheme Basic sent_basic
note scheme Digest sent_digest
note scheme Negotiate sent_negotiate
note scheme NTLM sent_ntlm
note scheme other sent_any !sent_basic !sent_digest !sent_negotiate !sent_ntlm
logformat fixture %rm %ru %>Hs %{scheme}note
access_log stdio:$dir/access.log fixture
END
  : >"$dir/access.log"
  : >"$dir/cache.log"
  [ -z "$FIXTURE_USER" ] || chown -R "$FIXTURE_USER:$FIXTURE_USER" "$dir"
  echo "$port" >"$dir/port"
  # As the user that squid would switch to, so that it need not switch.
  _fixture_start "$name" --as "$FIXTURE_USER" env "${krb5[@]}" squid -N -f "$dir/squid.conf"
  _fixture_await "$name" grep -q "Accepting HTTP Socket connections" "$dir/cache.log"
}

# fixture_ntlm_proxy NAME PARENT_PORT 'DOMAIN\USER' PASSWORD: the NTLM proxy
# of testing/proxy_auth/ntlm_proxy.py, which checks NTLMv2 against PASSWORD.
fixture_ntlm_proxy() {
  local name=$1 dir=$FIXTURE_DIR/$1
  _fixture_dir "$name"
  printf '%s\n' "$4" >"$dir/password"
  : >"$dir/access.log"
  _fixture_start "$name" python3 "$_fixture_root/testing/proxy_auth/ntlm_proxy.py" --parent "$2" \
    --user "$3" --password-file "$dir/password" --port-file "$dir/port" --log "$dir/access.log"
  _fixture_await "$name" test -s "$dir/port"
}

# fixture_seen LOG: the statuses and schemes of a proxy's log with their
# counts, in the order they first came ("407 - x8, 200 Basic x7").
fixture_seen() {
  awk '{ k = $3 " " $4; if (!(k in n)) order[++m] = k; n[k]++ }
    END { for (i = 1; i <= m; i++) printf "%s%s x%d", (i > 1 ? ", " : ""), order[i], n[order[i]] }' "$1"
}

# fixture_await_output EXPECTED COMMAND...: until COMMAND prints the text
# EXPECTED, within 5 s: a proxy writes a request's line once the request is
# over, and a tunnel's once it closes, which may be after the client has
# ended. Prints the difference and fails otherwise.
fixture_await_output() {
  local expected=$1 got
  shift
  for _ in $(seq 250); do
    got=$("$@") || true
    [ "$got" = "$expected" ] && return 0
    sleep 0.02
  done
  diff <(echo "$expected") <(echo "$got") >&2
  return 1
}
