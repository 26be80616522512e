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
#     servers as current ones are (TLS 1.2 with ECDHE-ECDSA and ECDHE-RSA,
#     each with AES-GCM, ChaCha20 and AES-CBC, and with plain RSA key
#     exchange; RSA keys of 4096 and 8192 bits, P-384, SHA-384 and SHA-512
#     signatures, 1,000 names, an empty subject), all accepted; and weak
#     ones (MD5 and SHA-1 signatures, a SHA-1 intermediate, RSA keys of 1024
#     and 512 bits, a host in the Common Name alone or only there), refused
#     in the program's words, the same as the Linux build's; servers of DHE
#     alone, where the machine's OpenSSL can serve them;
#  3. an https proxy, checked in the handshake against the same store and by
#     the same rules: the front itself, trusted, for an http page and for an
#     https one, and refused where its certificate is self-signed, weak or
#     names its host in the Common Name alone, or where its issuer's address
#     never answers (when the handshake's 10 s are over); and a forged
#     server behind the trusted one, refused;
#  4. the handshakes are OpenSSL's: Schannel makes none (Wine's secur32 logs
#     no call of it) where the TLS 1.3-only server is reached, which
#     Schannel under Wine cannot do, and OpenSSL seeds its random numbers
#     from CryptGenRandom;
#  5. no OpenSSL configuration is read: an openssl.cnf that allows TLS 1.3
#     alone, which breaks the TLS 1.2 server for OpenSSL's own client, and
#     one that would let any client take SHA-1 and older protocols, at
#     \usr\local\ssl of the program's drive (the folder that a Linux-built
#     OpenSSL would take for its own) and named by OPENSSL_CONF, change
#     nothing; and no TLS secret goes to the file that SSLKEYLOGFILE names,
#     which is never made;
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
handshake_refused="OpenSSL/$openssl_version: error:0A000410:SSL routines::sslv3 alert handshake failure"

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

# https_trusted NAME: the second sub-scene over https, the CA trusted, with
# SSLKEYLOGFILE naming a file on drive C:, which no secret, nor anything
# else, gets into: it is never made.
https_trusted() {
  local run keys="$WINEPREFIX/drive_c/panofetch-keys.log"
  run=$(unpack "$zips/shipped.zip" "$1")
  rm -f "$keys"
  run_with "$run" "$1" $'https://viewer.pano.example/view/sample.html\n2\n\n' \
    HTTP_PROXY="$proxy" HTTPS_PROXY="$proxy" NO_PROXY= 'SSLKEYLOGFILE=C:\panofetch-keys.log'
  [ "$status" = 0 ] || fail "exit status $status over https: $(cat "$work/$1.err")"
  cmp "$work/expected.out" "$work/$1.out" || fail "standard output over https:$(diff "$work/expected.out" "$work/$1.out")"
  check_scene "$run" 花园
  [ ! -e "$keys" ] || fail "SSLKEYLOGFILE's file was made ($(wc -c <"$keys") bytes)"
  echo "ok: the second sub-scene over https, with its backup face; no file where SSLKEYLOGFILE points"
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
tls12-ecdhe-ecdsa-gcm.localhost|
tls12-ecdhe-ecdsa-gcm.pano.example|
tls12-ecdhe-ecdsa-chacha20.localhost|
tls12-ecdhe-ecdsa-chacha20.pano.example|
tls12-ecdhe-ecdsa-cbc.localhost|
tls12-ecdhe-ecdsa-cbc.pano.example|
tls12-ecdhe-rsa-chacha20.localhost|
tls12-ecdhe-rsa-chacha20.pano.example|
tls12-ecdhe-rsa-cbc.localhost|
tls12-ecdhe-rsa-cbc.pano.example|
tls12-rsa-kx.localhost|
tls12-rsa-kx.pano.example|
rsa-4096.localhost|
rsa-4096.pano.example|
rsa-8192.localhost|
rsa-8192.pano.example|
p-384.localhost|
p-384.pano.example|
sha384.localhost|
sha384.pano.example|
sha512.localhost|
sha512.pano.example|
many-names.localhost|
many-names.pano.example|
empty-subject.localhost|
empty-subject.pano.example|
md5.localhost|the server's certificate is signed with MD5, too weak a signature
md5.pano.example|the server's certificate is signed with MD5, too weak a signature
sha1.localhost|the server's certificate is signed with SHA-1, too weak a signature
sha1.pano.example|the server's certificate is signed with SHA-1, too weak a signature
sha1-intermediate.localhost|the certificate "CN=panofetch sample intermediate CA for sha1-intermediate" in the server's chain is signed with SHA-1, too weak a signature
sha1-intermediate.pano.example|the certificate "CN=panofetch sample intermediate CA for sha1-intermediate" in the server's chain is signed with SHA-1, too weak a signature
rsa-1024.localhost|the server's certificate has a 1024-bit RSA key, too short a key (at least 2048 bits)
rsa-1024.pano.example|the server's certificate has a 1024-bit RSA key, too short a key (at least 2048 bits)
rsa-512.localhost|the server's certificate has a 512-bit RSA key, too short a key (at least 2048 bits)
rsa-512.pano.example|the server's certificate has a 512-bit RSA key, too short a key (at least 2048 bits)
cn-only.localhost|the server's certificate names no host in a subjectAltName, and its Common Name does not count
cn-only.pano.example|the server's certificate names no host in a subjectAltName, and its Common Name does not count
cn-not-san.localhost|The certificate's CN name does not match the passed value
cn-not-san.pano.example|The certificate's CN name does not match the passed value
END
  [ "$checked" = 66 ] || fail "$checked certificate cases ran, not 66"
  [ -z "$(ls -A "$run/output")" ] || fail "the certificate cases left something in output"
  echo "ok: a trusted certificate accepted; self-signed, unknown issuer (with and without its root), expired and another host's refused, straight and through the TLS-inspecting proxy"
  echo "ok: an intermediate sent and one fetched from the address in the certificate accepted; an issuer address that never answers refused when the TLS allowance is over; revocation addresses that never answer not waited for:$times"
  echo "ok: TLS 1.3 alone and TLS 1.2 with ECDHE-RSA-AES-GCM alone accepted; TLS 1.0 and 1.1 alone refused: $protocol_refused"
  echo "ok: ECDHE-ECDSA and ECDHE-RSA with AES-GCM, ChaCha20 and AES-CBC, RSA key exchange, RSA 4096 and 8192, P-384, SHA-384 and SHA-512, 1,000 names and an empty subject accepted; MD5, SHA-1 (the server's and an intermediate's), RSA 1024 and 512, the host in the Common Name alone or only there refused, in the program's words"
  dhe_cases
}

# dhe_cases: the front's servers of DHE alone (a 1024-bit group, ffdhe2048,
# and TLS 1.3 with ffdhe2048 alone), refused in libcurl's words, where the
# machine's OpenSSL, which the front is built on, can serve DHE at all; the
# Windows tests (tests/win32/tls_win32_test.cpp) show the same refusals
# against servers of the Windows build's own OpenSSL in any case.
dhe_cases() {
  local run host url
  if ! echo | timeout 10 openssl s_client -connect "127.0.0.1:$port" -servername dhe-2048.localhost \
    -cipher 'DHE-RSA-AES128-GCM-SHA256:@SECLEVEL=0' -tls1_2 >"$work/dhe.out" 2>&1; then
    echo "skipped: the servers of DHE alone, which this machine's OpenSSL does not serve: $(grep -m1 -o 'error:[^:]*:[^:]*:[^:]*:[^:]*' "$work/dhe.out" || true)"
    return
  fi
  run=$(unpack "$zips/shipped.zip" dhe)
  for host in dhe-1024.localhost dhe-2048.localhost tls13-ffdhe.localhost; do
    url="https://$host:$port/view/sample.html"
    run_in "$run" dhe "$url"$'\n\n' "" ""
    { shipped_prompt; echo "Get \"$url\": $handshake_refused"; } >"$work/expected.err"
    [ "$status" = 2 ] || fail "exit status $status for $url: $(cat "$work/dhe.err")"
    cmp -s "$work/expected.err" "$work/dhe.err" || fail "standard error for $url:$(diff "$work/expected.err" "$work/dhe.err")"
  done
  echo "ok: servers of DHE alone (a 1024-bit group, ffdhe2048, TLS 1.3 with ffdhe2048) refused: $handshake_refused"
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
  # Weak proxies, one whose check ends without a verdict, and a forged
  # server behind a trusted one, for an https page; HTTP_PROXY is left
  # empty, as for the certificate cases.
  local proxy_host within times=
  while IFS='|' read -r proxy_host page cause within; do
    run_in "$run" https-proxy "$page"$'\n\n' "https://$proxy_host.localhost:$port" ""
    { shipped_prompt; echo "Get \"$page\": $cause"; } >"$work/expected.err"
    [ "$status" = 2 ] || fail "exit status $status through the https proxy $proxy_host for $page"
    cmp -s "$work/expected.err" "$work/https-proxy.err" ||
      fail "standard error through the https proxy $proxy_host:$(diff "$work/expected.err" "$work/https-proxy.err")"
    if [ -n "$within" ]; then
      awk -v t="$took" -v limit="$within" 'BEGIN { exit !(t < limit) }' ||
        fail "the https proxy $proxy_host took $took s, not less than $within s"
      times+=" $proxy_host $took s"
    fi
  done <<END
trusted|https://self-signed.pano.example/view/sample.html|A certificate chain processed, but terminated in a root certificate which is not trusted by the trust provider
sha1|https://viewer.pano.example/view/sample.html|the proxy's certificate is signed with SHA-1, too weak a signature
rsa-1024|https://viewer.pano.example/view/sample.html|the proxy's certificate has a 1024-bit RSA key, too short a key (at least 2048 bits)
cn-only|https://viewer.pano.example/view/sample.html|the proxy's certificate names no host in a subjectAltName, and its Common Name does not count
aia-silent|https://viewer.pano.example/view/sample.html|TLS handshake not done within 10 s|13
END
  echo "ok: through a trusted https proxy a forged server is refused; proxies signed with SHA-1, with a 1024-bit key or named in the Common Name alone are refused in the program's words, one whose issuer never comes when the 10 s are over:$times"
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

# planted_runs RUN URL STATUS WHAT: the program in RUN on URL, with the
# openssl.cnf at C:\usr\local\ssl (WHAT, in the errors) where OpenSSL would
# look by itself, then named by OPENSSL_CONF; each ends with STATUS and
# writes what $work/expected.err holds to standard error.
planted_runs() {
  local conf settings
  for conf in "" 'C:\usr\local\ssl\openssl.cnf'; do
    settings=()
    [ -z "$conf" ] || settings=(OPENSSL_CONF="$conf")
    run_with "$1" planted "$2"$'\n\n' "${settings[@]}"
    [ "$status" = "$3" ] || fail "exit status $status with $4 (OPENSSL_CONF=$conf): $(cat "$work/planted.err")"
    cmp -s "$work/expected.err" "$work/planted.err" ||
      fail "standard error with $4 (OPENSSL_CONF=$conf):$(diff "$work/expected.err" "$work/planted.err")"
  done
}

# planted_configuration: an openssl.cnf that allows TLS 1.3 alone, at
# C:\usr\local\ssl, where a Linux-built OpenSSL looks for it from a program
# on drive C:, and named by OPENSSL_CONF: the TLS 1.2 server is reached all
# the same. OpenSSL's own client, which reads it, cannot reach that server.
planted_configuration() {
  local run url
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
  planted_runs "$run" "$url" 0 "the planted openssl.cnf"
  # One that would weaken every client that reads it: the server signed
  # with SHA-1 is refused as before.
  cat >"$WINEPREFIX/drive_c/usr/local/ssl/openssl.cnf" <<'END'
openssl_conf = openssl_init

[openssl_init]
ssl_conf = ssl_configuration

[ssl_configuration]
system_default = tls_system_default

[tls_system_default]
MinProtocol = TLSv1
CipherString = DEFAULT:@SECLEVEL=0
Groups = ffdhe2048:X25519
END
  url="https://sha1.localhost:$port/view/sample.html"
  {
    shipped_prompt
    echo "Get \"$url\": the server's certificate is signed with SHA-1, too weak a signature"
  } >"$work/expected.err"
  planted_runs "$run" "$url" 2 "the weak openssl.cnf"
  rm -r "$WINEPREFIX/drive_c/usr/local/ssl/openssl.cnf"
  echo "ok: an openssl.cnf for TLS 1.3 alone, and one for security level 0, at C:\\usr\\local\\ssl and named by OPENSSL_CONF, change nothing: TLS 1.2 reached and SHA-1 refused as before"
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
