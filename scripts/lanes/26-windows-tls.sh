#!/usr/bin/env bash
# Windows TLS lane: the shipped ZIP (built by scripts/lib/windows_e2e.sh when
# the tree has changed since), unpacked into a folder whose path holds a
# space and a Chinese character, under Wine against the sample service. The
# program makes its handshakes with the OpenSSL built into it, and judges
# every server itself against the prefix's Windows store:
#  1. over https: refused while the sample service's CA is not trusted, with
#     nothing exported; then, with the CA in the prefix's Root store, the
#     export of a sub-scene;
#  2. the program's own certificate check, the only one: each certificate of
#     the sample service's TLS front, straight to it and through its tunnel
#     (the front as a TLS-inspecting proxy, whose CA is in the Root store),
#     refused or accepted, with the exact error text; an issuer fetched from
#     the address in the certificate, one whose address never answers
#     (refused when the TLS allowance is over, not later), and revocation
#     addresses that never answer (accepted at once); servers that speak
#     TLS 1.3 alone, TLS 1.2 with ECDHE-RSA and AES-GCM alone (both
#     accepted), and TLS 1.0 and 1.1 alone (refused, in libcurl's words);
#  3. an https proxy, checked in the handshake against the same store: the
#     front itself, trusted, for an http page and for an https one, and
#     refused where its certificate is self-signed;
#  4. the handshakes are OpenSSL's: Schannel makes none (Wine's secur32 logs
#     no call of it) where the TLS 1.3-only server is reached, which
#     Schannel under Wine cannot do, and OpenSSL seeds its random numbers
#     from CryptGenRandom;
#  5. no OpenSSL configuration is read: an openssl.cnf that allows TLS 1.3
#     alone, which breaks the TLS 1.2 server for OpenSSL's own client, at
#     \usr\local\ssl of the program's drive (the folder that a Linux-built
#     OpenSSL would take for its own) and named by OPENSSL_CONF, changes
#     nothing;
#  6. all of it once more in a prefix that says it is Windows 10; Wine 8's
#     own prefixes say Windows 7.
# Once the packages are built, the lane runs in a network namespace of its
# own, where there is nothing but loopback.
set -euo pipefail
source "$(dirname "$0")/../lib/wine.sh" "$@"
cd "$(dirname "$0")/../.."
source scripts/lib/windows_e2e.sh
e2e_start "windows tls lane" tls "$@"

use_prefix "$work/wineprefix"
start_service
expect_backup_face
# libcurl names the TLS library and its version in the handshake errors
# that it words itself: the version of Debian's source package built in.
openssl_version=$(sed -n 's/^source openssl \(.*:\)\{0,1\}\([^-]*\)-.*/\2/p' \
  "$(bash scripts/windows-deps.sh 2>/dev/null)/manifest.txt")
[ -n "$openssl_version" ] || fail "the library prefix's manifest names no OpenSSL"
protocol_refused="OpenSSL/$openssl_version: error:0A00042E:SSL routines::tlsv1 alert protocol version"

# https_untrusted NAME: the scene page over https through the proxy, in a
# fresh unpacking, while the sample service's CA is not trusted.
https_untrusted() {
  local run
  run=$(unpack "$zips/shipped.zip" "$1")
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

# https_trusted NAME: the second sub-scene over https, the CA trusted.
https_trusted() {
  local run
  run=$(unpack "$zips/shipped.zip" "$1")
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
  run=$(unpack "$zips/shipped.zip" "$1")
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
  done <<END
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
tls13-only.localhost|
tls13-only.pano.example|
tls12-ecdhe-rsa-gcm.localhost|
tls12-ecdhe-rsa-gcm.pano.example|
tls10-tls11.localhost|$protocol_refused
tls10-tls11.pano.example|$protocol_refused
END
  [ "$checked" = 26 ] || fail "$checked certificate cases ran, not 26"
  [ -z "$(ls -A "$run/output")" ] || fail "the certificate cases left something in output"
  echo "ok: a trusted certificate accepted; self-signed, unknown issuer (with and without its root), expired and another host's refused, straight and through the TLS-inspecting proxy"
  echo "ok: an intermediate sent and one fetched from the address in the certificate accepted; an issuer address that never answers refused when the TLS allowance is over; revocation addresses that never answer not waited for:$times"
  echo "ok: TLS 1.3 alone and TLS 1.2 with ECDHE-RSA-AES-GCM alone accepted; TLS 1.0 and 1.1 alone refused: $protocol_refused"
}

# https_proxy NAME: the front as an https proxy (TLS to it, the requests
# inside), which the program checks in the handshake with it: trusted, it
# carries an http page and the tunnel of an https one; self-signed, it is
# refused before any request goes to it.
https_proxy() {
  local run scheme page cause
  run=$(unpack "$zips/shipped.zip" "$1")
  for proxy_host in trusted self-signed; do
    for scheme in http https; do
      page="$scheme://viewer.pano.example/view/sample.html"
      run_in "$run" https-proxy "$page"$'\n2\n\n' "https://$proxy_host.localhost:$port" \
        "https://$proxy_host.localhost:$port"
      if [ "$proxy_host" = trusted ]; then
        # The shipped program's example and image hosts are https ones;
        # through this proxy it reaches them inside its tunnel.
        [ "$status" = 0 ] || fail "exit status $status through the https proxy for $page: $(cat "$work/https-proxy.err")"
        cmp -s "$work/expected.out" "$work/https-proxy.out" ||
          fail "standard output through the https proxy for $page:$(diff "$work/expected.out" "$work/https-proxy.out")"
        check_scene "$run" 花园
        rm -rf "$run/output/"*
        continue
      fi
      cause="SSL certificate problem: certificate not trusted"
      { shipped_prompt; echo "Get \"$page\": $cause"; } >"$work/expected.err"
      [ "$status" = 2 ] || fail "exit status $status through a self-signed https proxy for $page"
      cmp -s "$work/expected.err" "$work/https-proxy.err" ||
        fail "standard error through a self-signed https proxy:$(diff "$work/expected.err" "$work/https-proxy.err")"
    done
  done
  [ -z "$(ls -A "$run/output")" ] || fail "a refused https proxy left something in output"
  echo "ok: a trusted https proxy carries an export over http and over https; a self-signed one is refused: $cause"
}

# openssl_handshakes: a page of the TLS 1.3-only server, which Schannel
# under Wine cannot reach, with secur32's and CryptoAPI's logs on: accepted,
# with no call of Schannel's in secur32's log (libcurl's SSPI, for the
# proxy's authentication, loads secur32 all the same), and OpenSSL's seed
# from CryptGenRandom in CryptoAPI's.
openssl_handshakes() {
  local run url schannel
  run=$(unpack "$zips/shipped.zip" openssl)
  url="https://tls13-only.localhost:$port/view/sample.html"
  WINEDEBUG=+secur32,+crypt run_in "$run" openssl "$url"$'\n\n' "" ""
  # The logs come on standard error, amid the program's words.
  grep -v ':trace:' "$work/openssl.err" >"$work/openssl.said" || true
  [ "$status" = 0 ] || fail "exit status $status for $url with the logs on: $(cat "$work/openssl.said")"
  grep -qF '没有找到场景！' "$work/openssl.said" ||
    fail "the page of $url was not read with the logs on: $(cat "$work/openssl.said")"
  grep -q ':trace:secur32:' "$work/openssl.err" || fail "secur32 logged nothing: the log is not on"
  schannel=$(grep -o ':trace:secur32:schan_[A-Za-z]*' "$work/openssl.err" | sort -u | tr '\n' ' ' || true)
  [ -z "$schannel" ] || fail "Schannel was called: $schannel"
  grep -q ':trace:crypt:CryptGenRandom' "$work/openssl.err" || fail "CryptGenRandom was never called"
  echo "ok: TLS 1.3 alone reached through OpenSSL; Schannel never called, CryptGenRandom seeded OpenSSL"
}

# planted_configuration: an openssl.cnf that allows TLS 1.3 alone, at
# C:\usr\local\ssl, where a Linux-built OpenSSL looks for it from a program
# on drive C:, and named by OPENSSL_CONF: the TLS 1.2 server is reached all
# the same. OpenSSL's own client, which reads it, cannot reach that server.
planted_configuration() {
  local run url conf settings
  mkdir -p "$WINEPREFIX/drive_c/usr/local/ssl"
  cat >"$WINEPREFIX/drive_c/usr/local/ssl/openssl.cnf" <<'END'
openssl_conf = openssl_init

[openssl_init]
ssl_conf = ssl_configuration

[ssl_configuration]
system_default = tls_system_default

[tls_system_default]
MinProtocol = TLSv1.3
END
  echo | OPENSSL_CONF="$WINEPREFIX/drive_c/usr/local/ssl/openssl.cnf" timeout 10 openssl s_client \
    -connect "127.0.0.1:$port" -servername tls12-ecdhe-rsa-gcm.localhost >"$work/s_client.out" 2>&1 &&
    fail "OpenSSL's own client reached the TLS 1.2 server with the planted openssl.cnf"
  grep -qF 'alert protocol version' "$work/s_client.out" ||
    fail "OpenSSL's own client failed otherwise than on the protocol: $(tail -n 3 "$work/s_client.out")"
  # On drive C: of the prefix.
  mkdir -p "$WINEPREFIX/drive_c/planted 全景"
  unzip -q "$zips/shipped.zip" -d "$WINEPREFIX/drive_c/planted 全景"
  run="$WINEPREFIX/drive_c/planted 全景/$folder"
  url="https://tls12-ecdhe-rsa-gcm.localhost:$port/view/sample.html"
  {
    shipped_prompt
    printf '没有找到场景！\n请到如下地址进行全景图预览：\nhttps://preview.pano.example/\n'
  } >"$work/expected.err"
  for conf in "" 'C:\usr\local\ssl\openssl.cnf'; do
    settings=()
    [ -z "$conf" ] || settings=(OPENSSL_CONF="$conf")
    run_with "$run" planted "$url"$'\n\n' "${settings[@]}"
    [ "$status" = 0 ] || fail "exit status $status with the planted openssl.cnf (OPENSSL_CONF=$conf): $(cat "$work/planted.err")"
    cmp -s "$work/expected.err" "$work/planted.err" ||
      fail "standard error with the planted openssl.cnf (OPENSSL_CONF=$conf):$(diff "$work/expected.err" "$work/planted.err")"
  done
  rm -r "$WINEPREFIX/drive_c/usr/local/ssl/openssl.cnf"
  echo "ok: an openssl.cnf for TLS 1.3 alone at C:\\usr\\local\\ssl, and named by OPENSSL_CONF, changes nothing: TLS 1.2 as before"
}

echo "--- over https, the service's CA not trusted"
https_untrusted untrusted
trust_ca
echo "--- over https, the CA trusted"
https_trusted https
echo "--- the program's own certificate check"
certificate_cases certificates
echo "--- an https proxy"
https_proxy https-proxy
echo "--- OpenSSL's handshakes, and no configuration of its own"
openssl_handshakes
planted_configuration

echo "--- https once more, in a prefix that says it is Windows 10"
use_prefix "$work/wineprefix-win10" win10
https_untrusted untrusted-win10
trust_ca
https_trusted https-win10
certificate_cases certificates-win10
https_proxy https-proxy-win10
openssl_handshakes
planted_configuration

echo "windows tls lane: $((EPOCHSECONDS - started)) s"
