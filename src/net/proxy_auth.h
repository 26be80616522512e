// What a request says to a proxy that asks who the user is (407), and what
// the user is told when the proxy refuses. Credentials go to the proxy alone,
// in Proxy-Authorization, and only once it has asked: the first request to
// it carries none. A proxy that has asked for Basic and taken the user name
// and password gets them at once with the later requests of the run, as
// browsers answer it (the HTTP client keeps which did); should it refuse
// them then, it is asked afresh, once.
#pragma once

#include <string>
#include <string_view>

#include "net/proxy_address.h"
#include "net/proxy_logon.h"

namespace panofetch {

struct ProxyAuth {
  // CURLOPT_PROXYAUTH: the schemes that may answer, with CURLAUTH_ONLY where
  // there is one, so that libcurl waits for the proxy's 407 before it sends
  // any; 0 where nothing can answer.
  unsigned long schemes = 0;
  bool given = false;            // the user name and password of the proxy's address
  bool logon = false;            // the user's own logon, without a password
  ProxyCredentials credentials;  // for `given`
};

// Who a request through `proxy` says it is: the user name and password in
// the address where it has them (an empty name and password count as none),
// else the logon. A SOCKS proxy gets the user name and password alone.
ProxyAuth ProxyAuthFor(const ProxyAddress& proxy, const ProxyLogons& logons);

// The schemes of `schemes` (CURLAUTH_* bits), strongest first, as a text:
// "Negotiate, NTLM".
std::string SchemeNames(unsigned long schemes);

// Why a request failed that `proxy` refused with 407, having offered
// `offered` (CURLINFO_PROXYAUTH_AVAIL), after `auth` answered what it could;
// `variable` is the proxy variable that named the proxy ("" for the system's
// settings). It names the proxy without its user info, says what it asked
// for and what was tried, and what the user can do.
std::string ProxyRefusal(const ProxyAddress& proxy, std::string_view variable,
                         const ProxyAuth& auth, const ProxyLogons& logons, unsigned long offered);

}  // namespace panofetch
