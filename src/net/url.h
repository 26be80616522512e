// Addresses as the HTTP client takes them: which it requests at all, and how
// one goes on the wire.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace panofetch {

// The scheme of `url` in lower case: what stands before the first ':' when
// that is a scheme name (a letter, then letters, digits, '+', '-' or '.');
// "" when there is none.
std::string SchemeOf(std::string_view url);

// None when `url` is one the client requests: scheme http or https, in any
// letter case, then "//" and a host. Otherwise the cause, in plain words
// ("the address has no scheme …", "unsupported scheme …", "the address has no
// host"); nothing is then sent.
Error CheckRequestAddress(std::string_view url);

// `text` with its ASCII letters in lower case, as schemes and host names
// compare; every other byte stays as it is.
std::string LowerAscii(std::string_view text);
char LowerAscii(char c);

// Where a request to `url` goes: its scheme and host in lower case (an IPv6
// address without its brackets) and its port, the scheme's own (80, 443)
// where the address gives none. Empty host for an address without one.
struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
};
Origin OriginOf(std::string_view url);

// `url` as it goes on the wire, and as everything that decides where it goes
// takes it (the proxy's route, NO_PROXY, the name that the server's
// certificate must hold): unchanged, but for
// - a host name beyond ASCII, written as it is or in percent escapes of
//   UTF-8, which is in its ASCII form (IdnaToAscii):
//   "http://例子.测试:8080/a" is "http://xn--fsqu00a.xn--0zwm56d:8080/a";
// - the characters that can never stand raw in an HTTP request (space, the
//   control characters), which are percent-encoded.
// Nothing else is added, removed or encoded: an ASCII host name stays as it
// is written, escapes and letter case included, and so does an address in
// brackets; bytes beyond ASCII elsewhere go as they are. Fails where the host
// name cannot be converted, and nothing is to be sent then: `the host name
// "例子-.测试" cannot be converted to its ASCII form (IDNA): <why>`, the
// name as the address writes it.
Result<std::string> WireAddress(std::string_view url);

// `rest`, what follows the "scheme://" of an address, from its host on:
// without the user name and password before the host, which end at the last
// '@' ahead of the first of `authorityEnds` (the last '@' of all, for "").
// Each caller ends the authority where a password that was not escaped
// cannot reach past: "u:p@ss@host/a@b" is "host/a@b" with "/", "b" with "".
std::string_view WithoutUserInfo(std::string_view rest, std::string_view authorityEnds);

// What a request made to follow a redirect from `url` names as its referrer:
// the address as it went on the wire (WireAddress), without the user name,
// the password and the fragment, which are never sent to another server.
std::string ReferrerOf(std::string_view url);

}  // namespace panofetch
