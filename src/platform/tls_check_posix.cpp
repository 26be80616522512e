#include "platform/tls_check.h"

namespace panofetch {

// libcurl's defaults: OpenSSL checks the chain and the name in the handshake.
void SetServerCheckOptions(CURL*, std::chrono::milliseconds) {}

// OpenSSL has checked the chain and the name in the handshake already: a
// connection that got this far passed them.
Error CheckServerCertificate(CURL*, std::chrono::steady_clock::time_point) { return {}; }

}  // namespace panofetch
