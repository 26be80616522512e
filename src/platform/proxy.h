// Which proxy a request goes through, from the usual environment variables.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace panofetch {

struct ProxySettings {
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy (hosts that go direct)

  // Reads the variables through `lookup` (nullptr: not set).
  static ProxySettings From(const std::function<const char*(const char*)>& lookup);
  static ProxySettings FromEnvironment();

  // The proxy for `url`, or "" for a direct connection. Hosts listed in
  // noProxy are left to the client, which knows its matching rules.
  std::string ProxyFor(std::string_view url) const;
};

}  // namespace panofetch
