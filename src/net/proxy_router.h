// Which proxy a request goes through: the usual environment variables
// (proxy_variables.h), or, where they name no proxy, the system's own settings
// (system_proxy.h, by the rules of windows_proxy_rules.h), with NO_PROXY's
// hosts direct all the same.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/proxy_variables.h"
#include "net/system_proxy.h"
#include "net/url.h"

namespace panofetch {

// How one request goes out.
struct ProxyRoute {
  // The proxy, as libcurl takes it ("http://host:port"); "" for direct. It
  // is not empty exactly when the request goes through that proxy: a host
  // that NO_PROXY names has "" here, though libcurl is handed `noProxy` too.
  std::string proxy;
  // NO_PROXY as libcurl is handed it where the proxy variables chose; ""
  // where the system's settings did, whose route already has NO_PROXY's hosts
  // direct.
  std::string noProxy;
  // Where the choice came from, for the error text of a request that fails
  // ("proxy http://p:8080 from Windows' proxy settings"); "" where the proxy
  // variables chose, or nothing needs saying. It never holds a user name,
  // password or query.
  std::string note;
  // The proxy variable that named `proxy` ("HTTPS_PROXY"); "" where the
  // system's settings chose it, or the request goes direct.
  std::string variable;
};

// Chooses the route of every request of one client: by the proxy variables
// where they alone count (ProxySettings::VariablesAlone), else by the
// system's settings, else direct. Hosts that NO_PROXY names go direct on top
// of the system's settings, which are not asked about them. The system's
// automatic settings (detection, then the proxy script) count first, then
// the fixed proxy with its bypass list. Each host's automatic answer is kept
// for the run. A look-up runs on a thread of its own and is waited for no
// longer than `bound`; once one has run past it or failed, the automatic
// settings are asked no more, and the fixed proxy or a direct connection
// serve instead.
class ProxyRouter {
 public:
  ProxyRouter(ProxySettings environment, std::shared_ptr<SystemProxy> system,
              std::chrono::milliseconds bound);

  ProxyRoute RouteFor(std::string_view url);

 private:
  // The automatic settings' route for `url`; none once they are asked no
  // more, which the first look-up that fails or runs past the bound brings.
  std::optional<ProxyRoute> AskAutomatic(std::string_view url, std::string_view scheme);
  ProxyRoute Fixed(const Origin& origin) const;

  ProxySettings environment_;
  std::shared_ptr<SystemProxy> system_;
  std::chrono::milliseconds bound_;
  std::map<std::string, ProxyRoute> automatic_;  // by scheme, host and port
  bool automaticOff_ = false;
  std::string automaticFailure_;  // why the automatic settings gave no answer
};

}  // namespace panofetch
