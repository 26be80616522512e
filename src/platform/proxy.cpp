#include "platform/proxy.h"

#include "platform/url.h"

#include <cstdlib>

namespace panofetch {
namespace {

// The first of the two spellings that is set and not empty.
std::string Either(const std::function<const char*(const char*)>& lookup, const char* upper,
                   const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = lookup(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

ProxySettings ProxySettings::From(const std::function<const char*(const char*)>& lookup) {
  return {Either(lookup, "HTTP_PROXY", "http_proxy"), Either(lookup, "HTTPS_PROXY", "https_proxy"),
          Either(lookup, "NO_PROXY", "no_proxy")};
}

ProxySettings ProxySettings::FromEnvironment() {
  return From([](const char* name) { return std::getenv(name); });
}

std::string ProxySettings::ProxyFor(std::string_view url) const {
  const std::string scheme = SchemeOf(url);
  if (scheme == "http") return httpProxy;
  if (scheme == "https") return httpsProxy;
  return "";
}

}  // namespace panofetch
