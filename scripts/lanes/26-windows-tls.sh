#!/usr/bin/env bash
# Windows TLS lane: the shipped ZIP (built by scripts/lib/windows_e2e.sh when
# the tree has changed since), unpacked into a folder whose path holds a
# space and a Chinese character, under Wine against the sample service:
#  1. over https: refused while the sample service's CA is not trusted, with
#     nothing exported; then, with the CA in the prefix's Root store, the
#     export of a sub-scene;
#  2. the program's own certificate check, the only one (Schannel is asked to
#     validate nothing, and checks no revocation: the credential flags that
#     Wine's secur32 logs show it): each certificate of the sample service's
#     TLS front, straight to it and through its tunnel, refused or accepted,
#     with the exact error text; an issuer fetched from the address in the
#     certificate, one whose address never answers (refused when the TLS
#     allowance is over, not later), and revocation addresses that never
#     answer (accepted at once);
#  3. 1 and 2 once more in a prefix that says it is Windows 10, where libcurl
#     hands Schannel its newer credentials (SCH_CREDENTIALS); Wine 8's own
#     prefixes say Windows 7, where it hands the older SCHANNEL_CRED.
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
  run=$(unpack "$zips/shipped.zip" "flags$1")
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

echo "--- over https, the service's CA not trusted"
https_untrusted untrusted
trust_ca
echo "--- over https, the CA trusted"
https_trusted https
echo "--- the program's own certificate check"
certificate_cases certificates
schannel_flags 4

echo "--- https once more, in a prefix that says it is Windows 10"
use_prefix "$work/wineprefix-win10" win10
https_untrusted untrusted-win10
trust_ca
https_trusted https-win10
certificate_cases certificates-win10
schannel_flags 5

echo "windows tls lane: $((EPOCHSECONDS - started)) s"
