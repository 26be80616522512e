// The proxy variables (HTTP_PROXY, HTTPS_PROXY and NO_PROXY, in either
// spelling), read and applied as libcurl reads and applies them, and the host
// of an address as libcurl names it when it connects and when it matches
// NO_PROXY.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

// `text` as an IPv4 address in four decimals, as CurlHostOf writes one and as
// libcurl's check of NO_PROXY reads one (inet_pton): no leading zeros, each
// part up to 255; none where it is not one.
std::optional<std::uint32_t> Ipv4Address(std::string_view text);

}  // namespace panofetch
