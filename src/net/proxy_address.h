// A proxy's address as libcurl reads it, split into where the proxy is and the
// user name and password in it. Those go to the proxy alone, and only once it
// has asked for them; no text ever shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace panofetch {

struct ProxyCredentials {
  std::string user;  // percent-decoded, as the address's user info is read
  std::string password;

  bool operator==(const ProxyCredentials&) const = default;
};

struct ProxyAddress {
  // "scheme://host:port", with the scheme and the port that libcurl fills in
  // where the address leaves them out (http; 1080, or 443 for https). The
  // request goes to this, and texts name the proxy by it.
  std::string shown;
  // Where the address has a user name.
  std::optional<ProxyCredentials> credentials;

  // Whether the proxy speaks HTTP (http:// or https://) and answers for
  // itself, with a 407 of its own; a SOCKS proxy only passes the server's
  // answers on.
  bool SpeaksHttp() const { return shown.starts_with("http://") || shown.starts_with("https://"); }
};

// Reads `proxy` ("[scheme://][user[:password]@]host[:port][/]") as libcurl
// reads a proxy's address. An address that cannot be read fails with a cause
// that does not repeat it, since it may hold a password; so does one whose
// user name or password, decoded, holds a control character (%00, %0A, %7F),
// which no header could carry whole.
Result<ProxyAddress> ReadProxyAddress(std::string_view proxy);

}  // namespace panofetch
