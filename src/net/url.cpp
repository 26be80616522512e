#include "net/url.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "net/idna.h"
#include "platform/utf8.h"

namespace panofetch {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of the scheme name at the start of `url` (followed by ':'), or 0.
std::size_t SchemeLength(std::string_view url) {
  if (url.empty() || !IsAsciiLetter(url[0])) return 0;
  std::size_t i = 1;
  while (i < url.size() && IsSchemeChar(url[i])) ++i;
  return i < url.size() && url[i] == ':' ? i : 0;
}

// The host of an authority "user@host:port", "[v6]:port".
std::string_view HostOf(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    return authority.substr(0, authority.find(']') + 1);
  }
  return authority.substr(0, authority.find(':'));
}

// Where the host of `url` stands in it: its offset and length. None for an
// address without "scheme://".
std::optional<std::pair<std::size_t, std::size_t>> HostSpan(std::string_view url) {
  const std::size_t scheme = SchemeLength(url);
  if (scheme == 0 || url.compare(scheme, 3, "://") != 0) return std::nullopt;
  const std::size_t start = scheme + 3;
  const std::string_view authority =
      url.substr(start, std::min(url.find_first_of("/?#", start), url.size()) - start);
  const std::string_view host = HostOf(authority);  // a view into authority
  return std::pair{start + static_cast<std::size_t>(host.data() - authority.data()), host.size()};
}

// `text` with the characters that can never stand raw in an HTTP request
// percent-encoded.
std::string EncodedForTheWire(std::string_view text) {
  std::string wire;
  wire.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      wire += escaped;
    } else {
      wire += c;
    }
  }
  return wire;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with its percent escapes undone; a '%' without two hex digits
// after it stays as it is.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsWellFormedUtf8(std::string_view text) {
  char32_t codePoint;
  while (!text.empty()) {
    const std::size_t length = Utf8Sequence(text, codePoint);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// The ASCII characters that a host name of ours may hold: letters, digits,
// '-', '.' and '_'. The others would end the host in an address ("/", ":",
// "@"), or stand in none.
bool IsHostNameChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// The first ASCII character of `name` that a host name cannot hold, as a
// text shows it ("/", or "%20" for a space or a control character); "" when
// there is none.
std::string ForeignCharOf(std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || IsHostNameChar(c)) continue;
    return Quoted(byte <= 0x20 || byte == 0x7F ? EncodedForTheWire(std::string(1, c))
                                               : std::string(1, c));
  }
  return "";
}

// The host of an address, `host` as the address writes it, as it goes on the
// wire: a name beyond ASCII in its ASCII form, anything else as it is.
Result<std::string> WireHost(std::string_view host) {
  if (host.starts_with('[')) return {std::string(host), {}};  // an address, not a name
  const std::string name = PercentDecoded(host);
  // libcurl undoes the escapes of an ASCII name by itself.
  if (IsAscii(name)) return {std::string(host), {}};
  const auto refused = [&](const std::string& why) -> Result<std::string> {
    return {{},
            Error::Fail("the host name " + Quoted(host) +
                        " cannot be converted to its ASCII form (IDNA): " + why)};
  };
  if (!IsWellFormedUtf8(name)) return refused("it is not UTF-8");
  if (const std::string foreign = ForeignCharOf(name); !foreign.empty()) {
    return refused("it holds " + foreign + ", which a host name cannot hold");
  }
  Result<std::string> ascii = IdnaToAscii(name);
  if (ascii.error.failed()) return refused(ascii.error.message());
  // The rules of some systems let ASCII through that they map to ("／" is
  // "/").
  if (const std::string foreign = ForeignCharOf(ascii.value); !foreign.empty()) {
    return refused("its ASCII form " + Quoted(ascii.value) + " holds " + foreign +
                   ", which a host name cannot hold");
  }
  return ascii;
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string SchemeOf(std::string_view url) { return LowerAscii(url.substr(0, SchemeLength(url))); }

Error CheckRequestAddress(std::string_view url) {
  const std::string scheme = SchemeOf(url);
  if (scheme.empty()) {
    return Error::Fail("the address has no scheme; it must begin with http:// or https://");
  }
  if (scheme != "http" && scheme != "https") {
    return Error::Fail("unsupported scheme " + Quoted(scheme) +
                       "; only http and https are fetched");
  }
  std::string_view rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return Error::Fail("the address has no host");
  rest.remove_prefix(2);
  if (HostOf(rest.substr(0, rest.find_first_of("/?#"))).empty()) {
    return Error::Fail("the address has no host");
  }
  return {};
}

Origin OriginOf(std::string_view url) {
  Origin origin{SchemeOf(url), "", 0};
  std::string_view rest = url.substr(origin.scheme.size() + (origin.scheme.empty() ? 0 : 1));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    std::string_view host = HostOf(authority);  // a view into authority
    const std::string_view after =
        authority.substr(static_cast<std::size_t>(host.data() - authority.data()) + host.size());
    if (after.starts_with(':')) {
      for (const char c : after.substr(1)) {
        if (c < '0' || c > '9' || origin.port > 65535) break;
        origin.port = origin.port * 10 + (c - '0');
      }
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    origin.host = LowerAscii(host);
  }
  if (origin.port == 0) origin.port = origin.scheme == "https" ? 443 : 80;
  return origin;
}

Result<std::string> WireAddress(std::string_view url) {
  std::string address(url);
  if (const auto span = HostSpan(url)) {
    Result<std::string> host = WireHost(url.substr(span->first, span->second));
    if (host.error.failed()) return {{}, std::move(host.error)};
    address.replace(span->first, span->second, host.value);
  }
  return {EncodedForTheWire(address), {}};
}

std::string_view WithoutUserInfo(std::string_view rest, std::string_view authorityEnds) {
  const std::size_t end = rest.find_first_of(authorityEnds);
  if (const std::size_t at = rest.substr(0, end).rfind('@'); at != std::string_view::npos) {
    rest.remove_prefix(at + 1);
  }
  return rest;
}

std::string ReferrerOf(std::string_view url) {
  const std::string_view kept = url.substr(0, url.find('#'));
  // The address was requested, so its host name was converted.
  Result<std::string> wire = WireAddress(kept);
  std::string referrer = wire.error.ok() ? std::move(wire.value) : EncodedForTheWire(kept);
  const std::size_t scheme = SchemeLength(referrer);
  if (scheme == 0 || referrer.compare(scheme, 3, "://") != 0) return referrer;
  const std::size_t start = scheme + 3;
  std::string shown = referrer.substr(0, start);
  shown += WithoutUserInfo(std::string_view(referrer).substr(start), "/?");
  return shown;
}

}  // namespace panofetch
