// Who checks the server behind a TLS connection, and the HTTP client's own
// check of it, made after the handshake and before a request goes out on the
// connection.
//
// POSIX: libcurl's OpenSSL checks the chain against the system's CA bundle,
// and the name, in the handshake itself; nothing is left to check here.
// Windows: the program alone checks the server. OpenSSL, built into the
// program, only makes the handshake; the chain of what the server sent is
// then built against the Windows certificate store and judged for the host
// of the request, as WinINet and WinHTTP judge it, with no revocation check
// online. An https proxy goes through the same check, in the handshake with
// it.
#pragma once

#include <curl/curl.h>

#include <chrono>

#include "platform/error.h"

namespace panofetch {

// Sets the options of `handle` (after each curl_easy_reset) that say what the
// TLS library checks of the server of an https request, and of an https
// proxy, in the handshake. `tlsTimeout` is the handshake's allowance, which
// a check in the handshake has from when the certificates are in.
void SetServerCheckOptions(CURL* handle, std::chrono::milliseconds tlsTimeout);

// None when the server of the https request that `handle` is about to send
// may have it: its certificate chains to a root that the system trusts, is
// valid now and for server authentication, and names the request's host (the
// host inside the tunnel, with a proxy). Otherwise the cause, in the system's
// words ("A certificate chain could not be built to a trusted root
// authority"). Call it from CURLOPT_PREREQFUNCTION.
//
// The check belongs to the handshake's time: where it fetches a certificate
// that the server did not send (an issuer, from the address in the
// certificate), it gives up at `deadline`, and fails.
Error CheckServerCertificate(CURL* handle, std::chrono::steady_clock::time_point deadline);

}  // namespace panofetch
