#include "platform/proxy.h"

#include <atomic>
#include <cstdlib>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/url.h"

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
// "http://host:port/") as libcurl takes it, with `kind`'s protocol.
std::string ProxyAddress(std::string_view server, std::string_view kind, int defaultPort) {
  server = SplitScheme(server).second;
  while (server.ends_with('/')) server.remove_suffix(1);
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
  std::string name = LowerAscii(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.ends_with('.')) name.pop_back();
  if (name == "localhost" || name.ends_with(".localhost")) return true;
  if (name == "::1" || name == "0:0:0:0:0:0:0:1") return true;
  // 127.0.0.0/8, also as a system resolver reads a short form such as 127.1.
  const std::vector<std::string_view> parts = Pieces(name, ".");
  if (parts.empty() || parts.size() > 4 || parts.front() != "127" || name.find("..") != name.npos) {
    return false;
  }
  for (const std::string_view part : parts) {
    if (part.find_first_not_of("0123456789") != std::string_view::npos) return false;
  }
  return true;
}

std::string FirstProxyOfAnswer(std::string_view answer) {
  for (const std::string_view entry : Pieces(answer, ";")) {
    const std::vector<std::string_view> words = Pieces(entry, " \t\r\n");
    if (words.empty()) continue;
    const std::string keyword = LowerAscii(words.front());
    if (keyword == "direct") return "";
    if (keyword == "proxy" || keyword == "http") {
      if (words.size() >= 2) return ProxyAddress(words[1], "http", 80);
      continue;
    }
    // SOCKS, HTTPS and the like are not taken; a bare server is the
    // system's list of the PROXY entries.
    if (words.size() == 1 && keyword.find('=') == std::string::npos &&
        (keyword.find(':') != std::string::npos || keyword.find('.') != std::string::npos)) {
      return ProxyAddress(words.front(), "http", 80);
    }
  }
  return "";
}

ProxyRouter::ProxyRouter(ProxySettings environment, std::shared_ptr<SystemProxy> system,
                         std::chrono::milliseconds bound)
    : environment_(std::move(environment)), system_(std::move(system)), bound_(bound) {
  if (!environment_.Empty()) system_.reset();  // the variables alone count
}

ProxyRoute ProxyRouter::RouteFor(std::string_view url) {
  if (system_ == nullptr) {
    return {environment_.ProxyFor(url), environment_.noProxy, "", environment_.VariableFor(url)};
  }
  const Origin origin = OriginOf(url);
  if (IsLoopbackHost(origin.host)) return {};
  const std::string key = origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
  if (const auto known = automatic_.find(key); known != automatic_.end()) return known->second;
  if (std::optional<ProxyRoute> route = AskAutomatic(url)) return automatic_[key] = *route;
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

std::optional<ProxyRoute> ProxyRouter::AskAutomatic(std::string_view url) {
  const SystemProxySettings& settings = system_->Settings();
  if (automaticOff_ || (!settings.autoDetect && settings.scriptUrl.empty())) return std::nullopt;
  const std::string script =
      "the proxy script " + settings.scriptUrl + " in Windows' proxy settings";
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
  route.proxy = FirstProxyOfAnswer(answer.answer);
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
