/*
 * Splits an address by hand, as views into the caller's text: SchemeLength finds the scheme, the
 * first '/', '?' or '#' after "//" ends the authority, and HostOf cuts the host out of that.
 * CheckRequestAddress and OriginOf share these steps, so both see the same host. ReferrerOf works
 * on the escaped copy that WireAddress makes, and so needs no escaping of its own.
 */
#include "platform/url.h"

#include <algorithm>
#include <cstdio>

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
  // The last '@' ends the user part: "a@b@host" gives "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // Without a closing ']' find returns npos, and npos + 1 wraps to 0, so "[::1" has an empty
    // host and CheckRequestAddress refuses it.
    return authority.substr(0, authority.find(']') + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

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
    // host points into authority, so the distance between their starts plus the host's length is
    // where a port can begin, past any user name.
    const std::string_view after =
        authority.substr(static_cast<std::size_t>(host.data() - authority.data()) + host.size());
    if (after.starts_with(':')) {
      for (const char c : after.substr(1)) {
        // The bound is tested before each digit is added, so the value never exceeds 655359 and
        // cannot overflow.
        if (c < '0' || c > '9' || origin.port > 65535) break;
        origin.port = origin.port * 10 + (c - '0');
      }
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    origin.host = LowerAscii(host);
  }
  // 0 means that no port was read, so "host:" and "host:0" get the default too.
  if (origin.port == 0) origin.port = origin.scheme == "https" ? 443 : 80;
  return origin;
}

std::string WireAddress(std::string_view url) {
  std::string wire;
  wire.reserve(url.size());
  for (char c : url) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the <= 0x20 test
    // without this cast.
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

std::string ReferrerOf(std::string_view url) {
  std::string referrer = WireAddress(url.substr(0, url.find('#')));
  const std::size_t scheme = SchemeLength(referrer);
  if (scheme == 0 || referrer.compare(scheme, 3, "://") != 0) return referrer;
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(referrer.find_first_of("/?", start), referrer.size());
  const std::size_t at = referrer.rfind('@', end - 1);
  if (at != std::string::npos && at >= start && at < end) referrer.erase(start, at + 1 - start);
  return referrer;
}

}  // namespace panofetch
