#include "net/proxy.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "net/url.h"

namespace panofetch {
namespace {

// The first of the two spellings that is set and not empty, and its name;
// two empty texts where neither is.
std::pair<std::string, std::string> Either(const std::function<const char*(const char*)>& lookup,
                                           const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = lookup(name);
    if (value != nullptr && *value != '\0') return {value, name};
  }
  return {};
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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
  server = SplitScheme(server).second;
  if (const std::size_t at = server.rfind('@'); at != std::string_view::npos) {
    server.remove_prefix(at + 1);
  }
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
    } else if (p < pattern.size() && LowerChar(pattern[p]) == LowerChar(text[t])) {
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  }
  return true;
}

// `text` as an IPv4 address in four decimals, as libcurl's check of NO_PROXY
// reads one (inet_pton): no leading zeros, each part up to 255.
std::optional<std::uint32_t> Ipv4Address(std::string_view text) {
  std::uint32_t address = 0;
  for (int parts = 1;; ++parts) {
    const std::size_t end = std::min(text.find('.'), text.size());
    const std::string_view part = text.substr(0, end);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) {
      return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 255) return std::nullopt;
    address = address << 8 | value;
    if (end == text.size()) {
      return parts == 4 ? std::optional<std::uint32_t>(address) : std::nullopt;
    }
    if (parts == 4) return std::nullopt;
    text.remove_prefix(end + 1);
  }
}

// `text` as the 16 bytes of an IPv6 address ("::1", "2001:db8::1",
// "::ffff:127.0.0.1"); none where it is not one.
std::optional<std::array<std::uint8_t, 16>> Ipv6Address(std::string_view text) {
  std::array<std::uint16_t, 8> groups{};
  int count = 0;
  int gap = -1;  // where "::" stands, in groups
  if (text.starts_with("::")) {
    gap = 0;
    text.remove_prefix(2);
  }
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(':'), text.size());
    const std::string_view piece = text.substr(0, end);
    if (piece.find('.') != std::string_view::npos) {  // an IPv4 address closes it
      const std::optional<std::uint32_t> v4 = Ipv4Address(piece);
      if (!v4 || end != text.size() || count > 6) return std::nullopt;
      groups[count++] = static_cast<std::uint16_t>(*v4 >> 16);
      groups[count++] = static_cast<std::uint16_t>(*v4 & 0xffff);
      break;
    }
    if (piece.empty() || piece.size() > 4 || count == 8) return std::nullopt;
    std::uint16_t group = 0;
    for (const char c : piece) {
      const char lower = LowerChar(c);
      int digit = -1;
      if (lower >= '0' && lower <= '9') digit = lower - '0';
      if (lower >= 'a' && lower <= 'f') digit = lower - 'a' + 10;
      if (digit < 0) return std::nullopt;
      group = static_cast<std::uint16_t>(group << 4 | digit);
    }
    groups[count++] = group;
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
    if (text.starts_with(':')) {
      if (gap != -1) return std::nullopt;
      gap = count;
      text.remove_prefix(1);
    } else if (text.empty()) {
      return std::nullopt;  // a single ':' at the end
    }
  }
  if (gap == -1 ? count != 8 : count > 7) return std::nullopt;
  std::array<std::uint16_t, 8> full{};
  const int before = gap == -1 ? count : gap;
  for (int i = 0; i < before; ++i) full[i] = groups[i];
  for (int i = before; i < count; ++i) full[8 - (count - i)] = groups[i];
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 8; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(full[i] >> 8);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(full[i] & 0xff);
  }
  return bytes;
}

// The number after a network's '/', as the C library's atoi reads it (white
// space, a sign, digits); a number that is too large for it comes out above
// 32, as does a negative one once libcurl takes it as unsigned.
unsigned int NetworkBits(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned int bits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    bits = std::min(bits * 10 + static_cast<unsigned int>(text[i] - '0'), 1000u);
  }
  return negative && bits != 0 ? 1000u : bits;
}

// Whether a NO_PROXY entry names the IPv4 address `address`.
bool AddressEntryMatches(std::string_view entry, std::uint32_t address) {
  if (entry.size() >= 128) return false;  // libcurl's buffer for it
  unsigned int bits = 0;
  if (const std::size_t slash = entry.find('/'); slash != std::string_view::npos) {
    bits = NetworkBits(entry.substr(slash + 1));
    entry = entry.substr(0, slash);
  }
  const std::optional<std::uint32_t> network = Ipv4Address(entry);
  if (!network || bits > 32) return false;
  if (bits == 0 || bits == 32) return address == *network;
  const std::uint32_t mask = 0xffffffffu << (32 - bits);
  return ((address ^ *network) & mask) == 0;
}

// Whether a NO_PROXY entry names the host `name` (its trailing dot gone) or
// a domain above it.
bool NameEntryMatches(std::string_view entry, std::string_view name) {
  if (entry.ends_with('.')) entry.remove_suffix(1);
  if (entry.starts_with('.')) entry.remove_prefix(1);
  if (entry.size() == name.size()) return EqualsIgnoringCase(entry, name);
  return entry.size() < name.size() && name[name.size() - entry.size() - 1] == '.' &&
         EqualsIgnoringCase(entry, name.substr(name.size() - entry.size()));
}

struct FreeUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

ProxySettings ProxySettings::From(const std::function<const char*(const char*)>& lookup) {
  ProxySettings settings;
  std::tie(settings.httpProxy, settings.httpProxyVariable) =
      Either(lookup, "HTTP_PROXY", "http_proxy");
  std::tie(settings.httpsProxy, settings.httpsProxyVariable) =
      Either(lookup, "HTTPS_PROXY", "https_proxy");
  settings.noProxy = Either(lookup, "NO_PROXY", "no_proxy").first;
  return settings;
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

std::string ProxySettings::VariableFor(std::string_view url) const {
  if (ProxyFor(url).empty()) return "";
  return SchemeOf(url) == "https" ? httpsProxyVariable : httpProxyVariable;
}

std::string CurlHostOf(std::string_view url) {
  const std::unique_ptr<CURLU, FreeUrl> parsed(curl_url());
  const std::string text(url);
  // The flags with which libcurl reads a request's CURLOPT_URL.
  if (parsed == nullptr ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return "";
  }
  // libcurl connects to a name beyond ASCII by its ACE form where it has IDN,
  // and by the name itself where it has none (CURLUE_LACKS_IDN); a name that
  // its IDN cannot convert fails the request (CURLUE_OUT_OF_MEMORY here).
  char* host = nullptr;
  CURLUcode got = curl_url_get(parsed.get(), CURLUPART_HOST, &host, CURLU_PUNYCODE);
  if (got == CURLUE_LACKS_IDN) {
    curl_free(host);
    host = nullptr;
    got = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  }
  if (got != CURLUE_OK) {
    curl_free(host);
    return "";
  }
  std::string name = host != nullptr ? host : "";
  curl_free(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

// libcurl's Curl_check_noproxy, for the host as libcurl hands it over.
bool NoProxyMatches(std::string_view noProxy, std::string_view host) {
  if (host.empty() || noProxy.empty()) return false;
  if (noProxy == "*") return true;
  const std::optional<std::uint32_t> address = Ipv4Address(host);
  std::string_view name = host;
  if (!address && name.ends_with('.')) name.remove_suffix(1);
  std::size_t i = 0;
  while (i < noProxy.size()) {
    while (i < noProxy.size() && IsBlank(noProxy[i])) ++i;
    const std::size_t start = i;
    while (i < noProxy.size() && !IsBlank(noProxy[i]) && noProxy[i] != ',') ++i;
    const std::string_view entry = noProxy.substr(start, i - start);
    if (!entry.empty() &&
        (address ? AddressEntryMatches(entry, *address) : NameEntryMatches(entry, name))) {
      return true;
    }
    while (i < noProxy.size() && IsBlank(noProxy[i])) ++i;
    while (i < noProxy.size() && noProxy[i] == ',') ++i;
  }
  return false;
}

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
  std::string_view rest = address.substr(start);
  // The user information ends at the last '@' before the path: a password
  // may hold '@', '?' or '#' where it was not escaped.
  const std::size_t path = rest.find('/');
  if (const std::size_t at = rest.substr(0, path).rfind('@'); at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  shown += rest.substr(0, rest.find_first_of("?#"));
  return shown;
}

ProxyRouter::ProxyRouter(ProxySettings environment, std::shared_ptr<SystemProxy> system,
                         std::chrono::milliseconds bound)
    : environment_(std::move(environment)), system_(std::move(system)), bound_(bound) {
  if (environment_.VariablesAlone()) system_.reset();
}

ProxyRoute ProxyRouter::RouteFor(std::string_view url) {
  const std::string host = CurlHostOf(url);
  // A request that libcurl refuses before it connects goes nowhere.
  const bool direct = host.empty() || NoProxyMatches(environment_.noProxy, host);
  if (system_ == nullptr) {
    ProxyRoute route;
    route.noProxy = environment_.noProxy;
    if (!direct) route.proxy = environment_.ProxyFor(url);
    if (!route.proxy.empty()) route.variable = environment_.VariableFor(url);
    return route;
  }
  // NO_PROXY's hosts, and this machine's, go direct before anything is asked.
  if (direct || IsLoopbackHost(host)) return {};
  Origin origin = OriginOf(url);
  if (!host.empty()) origin.host = LowerAscii(host);  // where libcurl connects
  const std::string key = origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
  if (const auto known = automatic_.find(key); known != automatic_.end()) return known->second;
  if (std::optional<ProxyRoute> route = AskAutomatic(url, origin.scheme)) {
    return automatic_[key] = *route;
  }
  return Fixed(origin);
}

namespace {

// One look-up of the automatic settings, shared between the router and the
// thread that asks, which may outlive the router's wait.
struct Lookup {
  std::promise<ScriptAnswer> done;
  std::atomic<bool> detecting{false};  // still at automatic detection
  bool detected = false;               // the answer came from the script that detection found
};

// Automatic detection first, then the script at the settings' address.
void RunLookup(SystemProxy& system, const std::string& url, Lookup& lookup) {
  const SystemProxySettings& settings = system.Settings();
  ScriptAnswer answer;
  if (settings.autoDetect) {
    answer = system.Ask(url, true);
    lookup.detected = answer.error.ok();
    lookup.detecting = false;
  }
  if (!lookup.detected && !settings.scriptUrl.empty()) answer = system.Ask(url, false);
  lookup.done.set_value(std::move(answer));
}

}  // namespace

std::optional<ProxyRoute> ProxyRouter::AskAutomatic(std::string_view url, std::string_view scheme) {
  const SystemProxySettings& settings = system_->Settings();
  if (automaticOff_ || (!settings.autoDetect && settings.scriptUrl.empty())) return std::nullopt;
  const std::string script =
      "the proxy script " + ScriptAddressShown(settings.scriptUrl) + " in Windows' proxy settings";
  const std::string detectedScript =
      "the proxy script that Windows' automatic proxy detection found";

  automaticOff_ = true;  // unless an answer comes in time
  auto lookup = std::make_shared<Lookup>();
  lookup->detecting = settings.autoDetect;
  std::future<ScriptAnswer> done = lookup->done.get_future();
  // The thread is detached only once the wait for it is over. Detached at
  // once, the MinGW runtime's threads now and then went unheard of until the
  // bound was spent under Wine (2 test runs in 130; none in 300 since).
  std::thread asker;
  try {
    asker = std::thread([system = system_, lookup, target = std::string(url)] {
      RunLookup(*system, target, *lookup);
    });
  } catch (const std::system_error&) {  // no thread to be had: as a failed look-up
    return std::nullopt;
  }
  if (done.wait_for(bound_) != std::future_status::ready) {
    asker.detach();  // left to end on its own, with what it holds
    automaticFailure_ = (lookup->detecting ? "Windows' automatic proxy detection" : script) +
                        " gave no answer within " + SpanText(bound_);
    return std::nullopt;
  }
  asker.join();
  const ScriptAnswer answer = done.get();
  if (answer.error.failed()) {
    // Detection that finds no script is what most machines give: nothing to
    // say of it.
    if (!answer.nothingFound) {
      automaticFailure_ =
          (settings.scriptUrl.empty() ? detectedScript : script) + " " + answer.error.message();
    }
    return std::nullopt;
  }
  automaticOff_ = false;
  ProxyRoute route;
  route.proxy = FirstProxyOfAnswer(answer.answer, scheme);
  if (!route.proxy.empty()) {
    route.note = "proxy " + route.proxy + " from " + (lookup->detected ? detectedScript : script);
  }
  return route;
}

ProxyRoute ProxyRouter::Fixed(const Origin& origin) const {
  const SystemProxySettings& settings = system_->Settings();
  ProxyRoute route;
  if (!Bypassed(settings.bypass, origin.scheme, origin.host, origin.port)) {
    route.proxy = FixedProxyFor(settings.proxy, origin.scheme);
  }
  if (!route.proxy.empty()) {
    route.note = "proxy " + route.proxy + " from Windows' proxy settings";
    if (!automaticFailure_.empty()) route.note += "; " + automaticFailure_;
  } else if (!automaticFailure_.empty()) {
    route.note = "went direct: " + automaticFailure_;
  }
  return route;
}

}  // namespace panofetch
