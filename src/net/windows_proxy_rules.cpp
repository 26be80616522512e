#include "net/windows_proxy_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "net/proxy_variables.h"
#include "net/url.h"
#include "platform/socket.h"

namespace panofetch {
namespace {

// The non-empty pieces of `text` between any of `separators`.
std::vector<std::string_view> Pieces(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(separators);
    if (end != 0) pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return pieces;
}

// Splits "scheme://rest" into its scheme (in lower case) and the rest; ""
// and `text` where there is no "://".
std::pair<std::string, std::string_view> SplitScheme(std::string_view text) {
  const std::size_t marker = text.find("://");
  if (marker == std::string_view::npos) return {"", text};
  return {LowerAscii(text.substr(0, marker)), text.substr(marker + 3)};
}

// Where the port of "host:port" or "[v6]:port" begins (at its ':'); npos
// when there is none. A bare IPv6 address has none.
std::size_t PortStart(std::string_view server) {
  const std::size_t colon = server.rfind(':');
  if (colon == std::string_view::npos) return colon;
  if (server.front() == '[') return colon > server.find(']') ? colon : std::string_view::npos;
  return server.find(':') == colon ? colon : std::string_view::npos;
}

// A proxy server of Windows' settings ("host", "host:port", possibly written
// "http://host:port/", "user:secret@host:port") as libcurl takes it, with
// `kind`'s protocol. A user name and password are dropped: up to the last
// '@', since a password written into the settings by hand may hold one.
std::string ProxyAddress(std::string_view server, std::string_view kind, int defaultPort) {
  server = WithoutUserInfo(SplitScheme(server).second, "");
  server = server.substr(0, server.find('/'));
  if (server.empty()) return "";
  std::string address(kind);
  address += "://";
  address += server;
  if (PortStart(server) == std::string_view::npos) {
    address += ':';
    address += std::to_string(defaultPort);
  }
  return address;
}

// Whether `text` matches `pattern`, in which '*' stands for any run of
// characters; without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && LowerAscii(pattern[p]) == LowerAscii(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// What a bypass entry says of one host: whether it names it.
bool BypassEntryMatches(std::string_view entry, std::string_view scheme, std::string_view host,
                        int port) {
  if (LowerAscii(entry) == "<local>") {
    return host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
  }
  const auto [entryScheme, rest] = SplitScheme(entry);
  if (!entryScheme.empty() && entryScheme != scheme) return false;
  std::string_view pattern = rest;
  if (const std::size_t colon = PortStart(pattern); colon != std::string_view::npos) {
    if (pattern.substr(colon + 1) != std::to_string(port)) return false;
    pattern = pattern.substr(0, colon);
  }
  if (pattern.size() >= 2 && pattern.front() == '[' && pattern.back() == ']') {
    pattern = pattern.substr(1, pattern.size() - 2);
  }
  return WildcardMatch(pattern, host);
}

}  // namespace

std::string FixedProxyFor(std::string_view proxyList, std::string_view scheme) {
  std::string_view forAll, forScheme, socks;
  for (const std::string_view entry : Pieces(proxyList, "; \t\r\n")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (forAll.empty()) forAll = entry;
      continue;
    }
    const std::string key = LowerAscii(entry.substr(0, equals));
    const std::string_view server = entry.substr(equals + 1);
    if (key == scheme && forScheme.empty()) forScheme = server;
    if (key == "socks" && socks.empty()) socks = server;
  }
  if (!forScheme.empty()) return ProxyAddress(forScheme, "http", 80);
  if (!forAll.empty()) return ProxyAddress(forAll, "http", 80);
  if (!socks.empty()) return ProxyAddress(socks, "socks4", 1080);
  return "";
}

bool Bypassed(std::string_view bypassList, std::string_view scheme, std::string_view host,
              int port) {
  for (const std::string_view entry : Pieces(bypassList, "; ,\t\r\n")) {
    if (BypassEntryMatches(entry, scheme, host, port)) return true;
  }
  return false;
}

bool IsLoopbackHost(std::string_view host) {
  if (host.empty() || host.find_first_of("/?#@") != std::string_view::npos) return false;
  // As libcurl reads it in an address: every form of an IPv4 number becomes
  // four decimals.
  std::string url = "http://";
  const bool bare6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  // Appended piece by piece: GCC 12 sees a false overlap in "[" + host at -O3.
  if (bare6) url += '[';
  url += host;
  if (bare6) url += ']';
  url += '/';
  std::string name = LowerAscii(CurlHostOf(url));
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  if (const std::optional<std::uint32_t> v4 = Ipv4Address(name)) return *v4 >> 24 == 127;
  const std::optional<std::array<std::uint8_t, 16>> v6 = Ipv6Address(name);
  if (!v6) return false;
  const auto zeros = [&](int from, int to) {
    return std::all_of(v6->begin() + from, v6->begin() + to, [](std::uint8_t b) { return b == 0; });
  };
  if (zeros(0, 15) && (*v6)[15] == 1) return true;  // ::1
  // An IPv4-mapped address (::ffff:127.0.0.1) reaches IPv4's loopback.
  return zeros(0, 10) && (*v6)[10] == 0xff && (*v6)[11] == 0xff && (*v6)[12] == 127;
}

namespace {

bool IsScriptKeyword(std::string_view word) {
  const std::string lower = LowerAscii(word);
  return lower == "direct" || lower == "proxy" || lower == "http" || lower == "https" ||
         lower == "socks" || lower == "socks4" || lower == "socks5";
}

}  // namespace

std::string FirstProxyOfAnswer(std::string_view answer, std::string_view scheme) {
  const std::vector<std::string_view> words = Pieces(answer, "; \t\r\n");
  if (words.empty()) return "";
  // The system's list of the script's proxies, or a list in the script's
  // answer, without keywords.
  if (!IsScriptKeyword(words.front())) return FixedProxyFor(answer, scheme);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string keyword = LowerAscii(words[i]);
    if (keyword == "direct") return "";
    // The server after a keyword; a keyword that another keyword follows has
    // none. A word that is neither is passed over.
    if (!IsScriptKeyword(keyword) || i + 1 == words.size() || IsScriptKeyword(words[i + 1])) {
      continue;
    }
    const std::string_view server = words[++i];
    // SOCKS and HTTPS (TLS to the proxy) are not taken.
    if (keyword == "proxy" || keyword == "http") return ProxyAddress(server, "http", 80);
  }
  return "";
}

std::string ScriptAddressShown(std::string_view address) {
  const std::size_t marker = address.find("://");
  const std::size_t start = marker == std::string_view::npos ? 0 : marker + 3;
  std::string shown(address.substr(0, start));
  // The user information ends at the last '@' before the path: a password
  // may hold '@', '?' or '#' where it was not escaped.
  const std::string_view rest = WithoutUserInfo(address.substr(start), "/");
  shown += rest.substr(0, rest.find_first_of("?#"));
  return shown;
}

}  // namespace panofetch
