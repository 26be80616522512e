// The HTTP client's own check of the server behind a TLS connection, made
// after the handshake and before a request goes out on the connection.
//
// POSIX: libcurl's OpenSSL checks the chain against the system's CA bundle,
// and the name, in the handshake itself; nothing is left to check here.
// Windows: libcurl leaves that check to Schannel's automatic validation,
// which the program cannot see and which Wine does not make. So the program
// makes it too, as WinINet and WinHTTP make it: the chain is built against
// the Windows certificate store and judged for the host of the request.
#pragma once

#include <curl/curl.h>

#include "platform/error.h"

namespace panofetch {

// None when the server of the https request that `handle` is about to send
// may have it: its certificate chains to a root that the system trusts, is
// valid now and for server authentication, and names the request's host (the
// host inside the tunnel, with a proxy). Otherwise the cause, in the system's
// words ("A certificate chain could not be built to a trusted root
// authority"). Call it from CURLOPT_PREREQFUNCTION.
Error CheckServerCertificate(CURL* handle);

}  // namespace panofetch
