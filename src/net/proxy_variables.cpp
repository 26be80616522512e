#include "net/proxy_variables.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <utility>

#include "net/curl_url.h"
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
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

}  // namespace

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
  // The flags with which libcurl reads a request's CURLOPT_URL.
  const CurlUrl parsed =
      ParseCurlUrl(url, CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (parsed == nullptr) return "";
  // libcurl connects to a name beyond ASCII by its ACE form where it has IDN,
  // and by the name itself where it has none (CURLUE_LACKS_IDN); a name that
  // its IDN cannot convert fails the request (CURLUE_OUT_OF_MEMORY here).
  CURLUcode got = CURLUE_OK;
  std::optional<std::string> host = CurlUrlPart(parsed.get(), CURLUPART_HOST, CURLU_PUNYCODE, &got);
  if (got == CURLUE_LACKS_IDN) host = CurlUrlPart(parsed.get(), CURLUPART_HOST);
  std::string name = host.value_or("");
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

}  // namespace panofetch
