// Which proxy a request goes through: the usual environment variables, or,
// where none of them is set, the system's own settings (system_proxy.h).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_proxy.h"
#include "platform/url.h"

namespace panofetch {

struct ProxySettings {
  std::string httpProxy;   // HTTP_PROXY, else http_proxy
  std::string httpsProxy;  // HTTPS_PROXY, else https_proxy
  std::string noProxy;     // NO_PROXY, else no_proxy (hosts that go direct)
  // The names of the variables that the two proxies came from, as spelt.
  std::string httpProxyVariable;
  std::string httpsProxyVariable;

  // Reads the variables through `lookup` (nullptr: not set).
  static ProxySettings From(const std::function<const char*(const char*)>& lookup);
  static ProxySettings FromEnvironment();

  // Whether none of the variables is set, or each is set but empty: only
  // then do the system's settings count.
  bool Empty() const { return httpProxy.empty() && httpsProxy.empty() && noProxy.empty(); }

  // The proxy for `url`, or "" for a direct connection. Hosts listed in
  // noProxy are left to the client, which knows its matching rules.
  std::string ProxyFor(std::string_view url) const;
  // The name of the variable that ProxyFor(url) comes from; "" for none.
  std::string VariableFor(std::string_view url) const;
};

// How one request goes out.
struct ProxyRoute {
  std::string proxy;    // as libcurl takes it ("http://host:port"); "" for direct
  std::string noProxy;  // hosts that go direct all the same, by libcurl's rules
  // Where the choice came from, for the error text of a request that fails
  // ("proxy http://p:8080 from Windows' proxy settings"); "" where the proxy
  // variables chose, or nothing needs saying.
  std::string note;
  // The proxy variable that named `proxy` ("HTTPS_PROXY"); "" where the
  // system's settings chose it.
  std::string variable;
};

// The rules of Windows' proxy settings, as its browsers apply them.

// The proxy of a fixed proxy list for `scheme` ("http" or "https"), as
// libcurl takes it, or "" for none. The list is one "host:port" for every
// scheme, or "scheme=host:port" entries separated by ';' (or blanks): the
// scheme's own entry counts first, then one for every scheme, then a SOCKS
// proxy ("socks=host:port", SOCKS4). The "https=" entry names an HTTP proxy
// that tunnels (CONNECT). A port left out is 80, or 1080 for SOCKS.
std::string FixedProxyFor(std::string_view proxyList, std::string_view scheme);

// Whether `host` (with the request's scheme and port) goes direct by the
// bypass list: ';'-separated entries (blanks and commas separate too) that
// are matched without regard to case, with '*' for any run of characters, an
// optional "scheme://" before and ":port" after; "<local>" stands for any
// host without a dot.
bool Bypassed(std::string_view bypassList, std::string_view scheme, std::string_view host,
              int port);

// Whether `host` is this machine's own: "localhost" and its subdomains,
// 127.0.0.0/8, ::1. A request to it never goes through a proxy of the
// system's settings.
bool IsLoopbackHost(std::string_view host);

// The proxy that a proxy script's answer names first, as libcurl takes it;
// "" for DIRECT, or for an answer that names no PROXY. The answer is a list
// of "PROXY host:port", "DIRECT" and other entries, separated by ';', as the
// script returns it, or the system's list of the proxies in it ("host:port;
// host:port").
std::string FirstProxyOfAnswer(std::string_view answer);

// Chooses the route of every request of one client: by the proxy variables
// where any is set, else by the system's settings, else direct. The system's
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
  std::optional<ProxyRoute> AskAutomatic(std::string_view url);
  ProxyRoute Fixed(const Origin& origin) const;

  ProxySettings environment_;
  std::shared_ptr<SystemProxy> system_;
  std::chrono::milliseconds bound_;
  std::map<std::string, ProxyRoute> automatic_;  // by scheme, host and port
  bool automaticOff_ = false;
  std::string automaticFailure_;  // why the automatic settings gave no answer
};

}  // namespace panofetch
