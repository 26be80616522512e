#include "net/proxy_auth.h"

#include <curl/curl.h>

namespace panofetch {
namespace {

// The schemes by name, in the order in which libcurl picks among those that
// a proxy offers.
constexpr struct {
  unsigned long scheme;
  const char* name;
} kSchemes[] = {
    {CURLAUTH_NEGOTIATE, "Negotiate"}, {CURLAUTH_BEARER, "Bearer"}, {CURLAUTH_DIGEST, "Digest"},
    {CURLAUTH_NTLM, "NTLM"},           {CURLAUTH_BASIC, "Basic"},
};

// The scheme that libcurl picks of `schemes`; 0 for none.
unsigned long Strongest(unsigned long schemes) {
  for (const auto& s : kSchemes) {
    if ((schemes & s.scheme) != 0) return s.scheme;
  }
  return 0;
}

// `schemes` for CURLOPT_PROXYAUTH: libcurl sends a single scheme unasked,
// so it is told to wait for the proxy to ask.
unsigned long Asked(unsigned long schemes) {
  if (schemes == 0) return 0;
  return (schemes & (schemes - 1)) == 0 ? schemes | CURLAUTH_ONLY : schemes;
}

// Where a user who has a name and password for the proxy writes `them`, and
// how.
std::string Give(const ProxyAddress& proxy, std::string_view them) {
  std::string example = proxy.shown;
  example.insert(example.find("://") + 3, "user:password@");
  return "give " + std::string(them) + " in HTTP_PROXY and HTTPS_PROXY as " + example +
         ", with @ : / % written %40 %3A %2F %25";
}

}  // namespace

ProxyAuth ProxyAuthFor(const ProxyAddress& proxy, const ProxyLogons& logons) {
  ProxyAuth auth;
  if (proxy.credentials &&
      !(proxy.credentials->user.empty() && proxy.credentials->password.empty())) {
    auth.given = true;
    auth.credentials = *proxy.credentials;
    if (proxy.SpeaksHttp()) auth.schemes = Asked(logons.passwordSchemes);
    return auth;
  }
  if (proxy.SpeaksHttp() && logons.logonSchemes != 0) {
    auth.logon = true;
    auth.schemes = Asked(logons.logonSchemes);
  }
  return auth;
}

std::string SchemeNames(unsigned long schemes) {
  std::string names;
  for (const auto& s : kSchemes) {
    if ((schemes & s.scheme) == 0) continue;
    if (!names.empty()) names += ", ";
    names += s.name;
  }
  return names;
}

std::string ProxyRefusal(const ProxyAddress& proxy, std::string_view variable,
                         const ProxyAuth& auth, const ProxyLogons& logons, unsigned long offered) {
  const std::string named = "proxy " + proxy.shown;
  const std::string asks = named + " asks for authentication";
  const unsigned long known = offered & ~CURLAUTH_ONLY;
  const unsigned long tried = Strongest(known & auth.schemes);
  if (known == 0) return asks + " but names no way to give it";
  if (auth.given && tried != 0) {
    return named + " refused the user name and password given in " + std::string(variable) + " (" +
           SchemeNames(tried) + ")";
  }
  if (auth.given) {
    return asks + " (" + SchemeNames(known) + ") that the user name and password given in " +
           std::string(variable) + " cannot answer";
  }
  const unsigned long byPassword = known & logons.passwordSchemes;
  if (auth.logon && tried != 0) {
    std::string refused = asks + " (" + SchemeNames(known) + ") and refused " + logons.logonName;
    if (byPassword != 0) refused += "; or " + Give(proxy, "a user name and password");
    return refused;
  }
  if (byPassword != 0) {
    return named + " asks for a user name and password (" + SchemeNames(known) + "); " +
           Give(proxy, "them");
  }
  return asks + " (" + SchemeNames(known) + ") that panofetch cannot give";
}

}  // namespace panofetch
