/*
 * Tables of literal addresses pin how an address is accepted, encoded for the wire, turned into a
 * referrer and split into an origin. The rows are independent, and the EXPECT checks let the loop
 * go on after a mismatch, so one run reports every failing row, named by its address.
 */
#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>

namespace panofetch {
namespace {

using std::string_literals::operator""s;

TEST(CheckRequestAddressTest, OnlyHttpAndHttpsWithAHostAreRequested) {
  const struct {
    std::string url;
    std::string cause;  // empty: requested
  } cases[] = {
      {"http://127.0.0.1:8080/view/x.html", ""},
      {"HTTPS://viewer.example/view/x.html", ""},
      {"hTtP://h", ""},
      {"http://user@h:1/x", ""},
      {"http://[::1]:8080/", ""},
      {"127.0.0.1:8080/view/x.html",
       "the address has no scheme; it must begin with http:// or https://"},
      {"viewer.example/view/x.html",
       "the address has no scheme; it must begin with http:// or https://"},
      {"/view/x.html", "the address has no scheme; it must begin with http:// or https://"},
      {"", "the address has no scheme; it must begin with http:// or https://"},
      {"http:/127.0.0.1:8080/view/x.html", "the address has no host"},
      {"http:127.0.0.1/x", "the address has no host"},
      {"http://", "the address has no host"},
      {"https:///view/x.html", "the address has no host"},
      {"http://:8080/x", "the address has no host"},
      {"http://user@/x", "the address has no host"},
      {"ftp://example.invalid/x", "unsupported scheme \"ftp\"; only http and https are fetched"},
      {"FILE:///etc/passwd", "unsupported scheme \"file\"; only http and https are fetched"},
      {"httpx://h/", "unsupported scheme \"httpx\"; only http and https are fetched"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckRequestAddress(c.url).message(), c.cause) << c.url;
  }
}

// Spaces and control bytes become uppercase %XX, while dot segments, double slashes, non-ASCII
// text and existing escapes stay: %41 must not turn into %2541. The s suffix keeps the byte after
// \0, where a plain literal would end the string.
TEST(WireAddressTest, EncodesOnlyWhatCanNeverStandRawInARequest) {
  const struct {
    std::string url;
    std::string wire;
  } cases[] = {
      {"http://h/x/./y/../b/l1_b_1_1.jpg", "http://h/x/./y/../b/l1_b_1_1.jpg"},
      {"http://h/my pano/b/l1_b_1_1.jpg", "http://h/my%20pano/b/l1_b_1_1.jpg"},
      {"http://h/a\tb\x7f\x01"s, "http://h/a%09b%7F%01"},
      {"http://h/a\0b"s, "http://h/a%00b"},
      {"http://h/全景/%41?q=1&r=a+b", "http://h/全景/%41?q=1&r=a+b"},
      {"http://h//double//slash", "http://h//double//slash"},
  };
  for (const auto& c : cases) {
    const Result<std::string> wire = WireAddress(c.url);
    // Comparing the message, not just a flag, puts the cause of a failure in the test output.
    EXPECT_EQ(wire.error.message(), "") << c.url;
    EXPECT_EQ(wire.value, c.wire) << c.url;
  }
}

// Only an @ inside the authority ends credentials; one in the query or fragment does not. CR and
// LF come out as %0D%0A, so the value cannot start another header line.
TEST(ReferrerOfTest, TheAddressWithoutCredentialsAndFragment) {
  const struct {
    std::string url;
    std::string referrer;
  } cases[] = {
      {"http://127.0.0.1:8080/r/2", "http://127.0.0.1:8080/r/2"},
      {"https://user:secret@h/x?q=a@b#top", "https://h/x?q=a@b"},
      {"http://user@h", "http://h"},
      {"http://h/p#frag@x", "http://h/p"},
      {"http://h/a b/?k=v w", "http://h/a%20b/?k=v%20w"},
      {"http://h/x\r\nSet-Cookie: a=b"s, "http://h/x%0D%0ASet-Cookie:%20a=b"},
      {"HTTP://h/./x/../y", "HTTP://h/./x/../y"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReferrerOf(c.url), c.referrer) << c.url;
}

TEST(OriginOfTest, SchemeHostAndPortAsTheRequestGoes) {
  const struct {
    std::string url;
    std::string scheme;
    std::string host;
    int port;
  } cases[] = {
      {"http://viewer.pano.example/view/k.html", "http", "viewer.pano.example", 80},
      {"HTTPS://IMG.Pano.Example/f.jpg", "https", "img.pano.example", 443},
      {"http://viewer.pano.example:8080", "http", "viewer.pano.example", 8080},
      {"https://user:pw@h.example:8443/x?y#z", "https", "h.example", 8443},
      {"http://h.example@real.example/x", "http", "real.example", 80},
      {"http://[::1]:8080/", "http", "::1", 8080},
      {"https://[2001:db8::1]/", "https", "2001:db8::1", 443},
      {"http://h.example?q=a:1", "http", "h.example", 80},
      {"http:///x", "http", "", 80},
  };
  for (const auto& c : cases) {
    const Origin origin = OriginOf(c.url);
    EXPECT_EQ(origin.scheme, c.scheme) << c.url;
    EXPECT_EQ(origin.host, c.host) << c.url;
    EXPECT_EQ(origin.port, c.port) << c.url;
  }
}

}  // namespace
}  // namespace panofetch
