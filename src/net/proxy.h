// Which proxy a request goes through: the usual environment variables, or,
// where they name no proxy, the system's own settings (system_proxy.h), with
// NO_PROXY's hosts direct all the same.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/system_proxy.h"
#include "net/url.h"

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

  // Whether the variables alone choose every request's route, and the
  // system's settings are not even opened: HTTP_PROXY or HTTPS_PROXY (either
  // spelling) set and not empty, or NO_PROXY "*", which sends every host
  // direct. Where NO_PROXY names only some hosts, the system's settings
  // still choose for the others.
  bool VariablesAlone() const {
    return !httpProxy.empty() || !httpsProxy.empty() || noProxy == "*";
  }

  // The proxy variable's proxy for `url`'s scheme, or "" for none. NO_PROXY
  // is not applied here; ProxyRouter applies it (NoProxyMatches).
  std::string ProxyFor(std::string_view url) const;
  // The name of the variable that ProxyFor(url) comes from; "" for none.
  std::string VariableFor(std::string_view url) const;
};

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

// The host of `url` as libcurl names it when it connects and when it matches
// NO_PROXY: an IPv4 address in any form that libcurl reads ("2130706433",
// "0x7f.1", "0177.0.0.1") as four decimals, percent escapes undone, an IPv6
// address without its brackets (shortened where libcurl shortens it). ""
// where libcurl refuses the request before it connects: it cannot read the
// address. The client hands libcurl, and this, the address as it goes on
// the wire, whose host name is in ASCII (WireAddress).
std::string CurlHostOf(std::string_view url);

// Whether a request to `host` (as CurlHostOf gives it) goes direct by the
// NO_PROXY list `noProxy`, by libcurl 7.88's own rules:
// - "*" alone (nothing else in the list) sends every host direct; "*" as one
//   entry among others names only a host called "*".
// - Entries are separated by commas, spaces and tabs.
// - A host name matches an entry that names it or a domain above it
//   ("example.com" names "example.com" and "www.example.com", never
//   "notexample.com"), without regard to ASCII case; a leading dot of the
//   entry, and a trailing dot of the entry and of the host, are ignored.
//   There are no wildcards.
// - An IPv4 address matches an entry that is the same address in four
//   decimals, or a network "a.b.c.d/bits"; "/0" (or no number) compares the
//   whole address, more than 32 bits match nothing. An address entry in
//   another form ("127.1", leading zeros) matches nothing.
// - An IPv6 address is compared as a name: libcurl hands its check the host
//   without brackets, so that "::1" matches a request to [::1], while "[::1]"
//   and networks ("::1/128") never match.
bool NoProxyMatches(std::string_view noProxy, std::string_view host);

// The rules of Windows' proxy settings, as its browsers apply them.

// The proxy of a fixed proxy list for `scheme` ("http" or "https"), as
// libcurl takes it, or "" for none. The list is one "host:port" for every
// scheme, or "scheme=host:port" entries separated by ';' (or blanks): the
// scheme's own entry counts first, then one for every scheme, then a SOCKS
// proxy ("socks=host:port", SOCKS4). The "https=" entry names an HTTP proxy
// that tunnels (CONNECT). A port left out is 80, or 1080 for SOCKS. A user
// name and password in an entry ("user:secret@gate:8080") are dropped: the
// system's settings hold none for the program to use.
std::string FixedProxyFor(std::string_view proxyList, std::string_view scheme);

// Whether `host` (with the request's scheme and port) goes direct by the
// bypass list: ';'-separated entries (blanks and commas separate too) that
// are matched without regard to case, with '*' for any run of characters, an
// optional "scheme://" before and ":port" after; "<local>" stands for any
// host without a dot.
bool Bypassed(std::string_view bypassList, std::string_view scheme, std::string_view host,
              int port);

// Whether `host`, as an address writes it (with or without the brackets of
// IPv6), is this machine's own: "localhost" and its subdomains, and every
// spelling of an address in 127.0.0.0/8 or of ::1 that libcurl connects to
// as such: 2130706433, 0x7f.1, 0177.0.0.1, 127.1, [::ffff:127.0.0.1],
// [0:0:0:0:0:0:0:1]. A request to it never goes through a proxy of the
// system's settings.
bool IsLoopbackHost(std::string_view host);

// The proxy that a proxy script's answer names first for a request of
// `scheme`, as libcurl takes it; "" for DIRECT, or for an answer that names
// no HTTP proxy. The answer is either the script's own, "PROXY host:port",
// "DIRECT" and other entries (SOCKS, HTTPS, which are passed over), or the
// system's list of the proxies in it, read as a fixed proxy list is
// (FixedProxyFor, "host:port" or "scheme=host:port" entries). Entries are
// separated by ';' or blanks. A proxy without a port is on port 80.
std::string FirstProxyOfAnswer(std::string_view answer, std::string_view scheme);

// How a note names a proxy script: its address without the user name and
// password, the query and the fragment, which may hold secrets.
std::string ScriptAddressShown(std::string_view address);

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
