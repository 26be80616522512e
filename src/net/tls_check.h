// Who checks the server behind a TLS connection, and the HTTP client's own
// check of it, made after the handshake and before a request goes out on the
// connection.
//
// On every host OpenSSL makes the handshakes, by the program's own rules
// (tls_rules.h): the suites and groups it offers, its security level, and
// what a verified chain and the names in it must hold.
// POSIX: libcurl's OpenSSL, the system's, checks the chain against the
// system's CA bundle in the handshake, under the system's configuration as
// far as it is stricter; the program's rules are checked in the same
// handshake, and libcurl checks the name. Nothing is left to check after it.
// Windows: the program alone checks the server. OpenSSL, built into the
// program, only makes the handshake; the chain of what the server sent is
// then built against the Windows certificate store and judged as WinINet and
// WinHTTP judge it, with no revocation check online, then by the program's
// rules, and the host of the request is looked for among its names. An https
// proxy goes through the same check, in the handshake with it.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <optional>

#include "platform/error.h"

namespace panofetch {

// Readies libcurl and its TLS library for the run. Call it once, before
// anything else uses either. No TLS secret of the run goes to a file,
// whatever SSLKEYLOGFILE says: libcurl, which would open that file here and
// append each handshake's secrets to it, does not see the variable (the
// environment is left as it was, for the programs that the run starts).
// Windows: OpenSSL reads no configuration.
void InitTlsLibrary();

// What the checks in the TLS handshakes of one request share with the
// request. The HTTP client owns it and renews it for each request; it must
// stay where it is while the request runs.
struct HandshakeChecks {
  CURL* handle = nullptr;
  // The handshake's allowance, from when the connection was made; a check in
  // the handshake has what is left of it.
  std::chrono::milliseconds allowance{};
  // When the request's connection was made; where it is not yet known, a
  // check in a handshake takes the time it starts for it, so that the
  // request and every check in it go by one deadline.
  std::optional<std::chrono::steady_clock::time_point>* connected = nullptr;
  // Why a check in a handshake refused the server or the proxy, where
  // libcurl's words for the handshake's failure would say less or nothing
  // ("SSL certificate problem: application verification failure"): the
  // rules' refusals, a proxy's check that ended without a verdict, and on
  // POSIX OpenSSL's verdict on the chain, in libcurl's words for it. Empty
  // where the refusal is libcurl's to word (on Windows, a proxy that
  // Windows' verdict refuses, in OpenSSL's nearest words).
  Error refusal;

  // The deadline of the request's handshakes; sets `*connected` to now where
  // it is not known yet.
  std::chrono::steady_clock::time_point Deadline() {
    if (!connected->has_value()) *connected = std::chrono::steady_clock::now();
    return **connected + allowance;
  }
};

// Sets the options of `handle` (after each curl_easy_reset) that say what the
// TLS library checks of the server of an https request, and of an https
// proxy, in the handshake, with the program's rules. `checks` is the
// request's.
void SetServerCheckOptions(CURL* handle, HandshakeChecks* checks);

// None when the server of the https request that `handle` is about to send
// may have it: its certificate chains to a root that the system trusts, is
// valid now and for server authentication, passes the program's rules, and
// names the request's host (the host inside the tunnel, with a proxy).
// Otherwise the cause, in the system's words ("A certificate chain could not
// be built to a trusted root authority") or the rules'. Call it from
// CURLOPT_PREREQFUNCTION.
//
// The check belongs to the handshake's time: where it fetches a certificate
// that the server did not send (an issuer, from the address in the
// certificate), it gives up at `deadline`, and fails.
Error CheckServerCertificate(CURL* handle, std::chrono::steady_clock::time_point deadline);

}  // namespace panofetch
