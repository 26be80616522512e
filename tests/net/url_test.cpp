#include "net/url.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host.h"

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
    EXPECT_EQ(wire.error.message(), "") << c.url;
    EXPECT_EQ(wire.value, c.wire) << c.url;
  }
}

// A host name beyond ASCII, written as it is or in percent escapes, is in
// its ASCII form; nothing else of the address changes. A name that cannot be
// converted is named as the address writes it.
TEST(WireAddressTest, AHostNameBeyondAsciiIsInItsAsciiForm) {
  const std::string cannot = "cannot be converted to its ASCII form (IDNA): ";
  const struct {
    std::string url;
    std::string wire = {};   // empty: refused
    std::string error = {};  // on both builds, unless `windowsError` says otherwise
    std::string windowsError = {};
  } cases[] = {
      {.url = "http://例子.测试/view/a.html", .wire = "http://xn--fsqu00a.xn--0zwm56d/view/a.html"},
      {.url = "HTTPS://用户:密码@例子.测试:8443/全景/a b?q=例子.测试#例子",
       .wire = "HTTPS://用户:密码@xn--fsqu00a.xn--0zwm56d:8443/全景/a%20b?q=例子.测试#例子"},
      {.url = "http://例子.测试", .wire = "http://xn--fsqu00a.xn--0zwm56d"},
      {.url = "http://例子.测试?x#y", .wire = "http://xn--fsqu00a.xn--0zwm56d?x#y"},
      {.url = "http://BÜCHER.example./", .wire = "http://xn--bcher-kva.example./"},
      {.url = "http://%E4%BE%8B%E5%AD%90.%e6%b5%8b%e8%af%95/x",
       .wire = "http://xn--fsqu00a.xn--0zwm56d/x"},
      {.url = "http://%E4%BE%8B%E5%AD%90.测试:80/x", .wire = "http://xn--fsqu00a.xn--0zwm56d:80/x"},
      // Full-width digits are digits: an address, which libcurl then reads.
      {.url = "http://１２７.０.０.１:8080/", .wire = "http://127.0.0.1:8080/"},
      // ASCII names and addresses stay exactly as written; libcurl reads them.
      {.url = "http://Viewer.Pano.Example/全景", .wire = "http://Viewer.Pano.Example/全景"},
      {.url = "http://a%2eexample/", .wire = "http://a%2eexample/"},
      {.url = "http://xn--fsqu00a.xn--0zwm56d/", .wire = "http://xn--fsqu00a.xn--0zwm56d/"},
      {.url = "http://[::1]:8080/例子", .wire = "http://[::1]:8080/例子"},
      {.url = "http://[fe80::1%25eth0]/", .wire = "http://[fe80::1%25eth0]/"},
      {.url = "http://[例子]/", .wire = "http://[例子]/"},
      {.url = "http://用户@/x", .wire = "http://用户@/x"},
      // Refused before the rules are asked, the same on both builds.
      {.url = "http://%FF.example/",
       .error = "the host name \"%FF.example\" " + cannot + "it is not UTF-8"},
      {.url = "http://例子%2F.测试/x",
       .error = "the host name \"例子%2F.测试\" " + cannot +
                "it holds \"/\", which a host name cannot hold"},
      {.url = "http://例子%40evil.example/",
       .error = "the host name \"例子%40evil.example\" " + cannot +
                "it holds \"@\", which a host name cannot hold"},
      {.url = "http://例子%20x.测试/",
       .error = "the host name \"例子%20x.测试\" " + cannot +
                "it holds \"%20\", which a host name cannot hold"},
      {.url = "http://例子%00.evil.example/",
       .error = "the host name \"例子%00.evil.example\" " + cannot +
                "it holds \"%00\", which a host name cannot hold"},
      // Refused by the rules, or mapped by them to ASCII that no host name
      // holds ("／" is "/").
      {.url = "http://例子／x.测试/",
       .error = "the host name \"例子／x.测试\" " + cannot + "A-label roundtrip failed",
       .windowsError = "the host name \"例子／x.测试\" " + cannot +
                       "its ASCII form \"xn--/x-pt3ck06b.xn--0zwm56d\" holds \"/\", which a "
                       "host name cannot hold"},
  };
  const bool windows = ThisHost() == HostKind::kWindows;
  for (const auto& c : cases) {
    const Result<std::string> wire = WireAddress(c.url);
    const std::string& error = windows && !c.windowsError.empty() ? c.windowsError : c.error;
    EXPECT_EQ(wire.value, c.wire) << c.url;
    EXPECT_EQ(wire.error.message(), error) << c.url;
  }
}

TEST(ReferrerOfTest, TheAddressWithoutCredentialsAndFragment) {
  const struct {
    std::string url;
    std::string referrer;
  } cases[] = {
      {"http://127.0.0.1:8080/r/2", "http://127.0.0.1:8080/r/2"},
      {"https://user:secret@h/x?q=a@b#top", "https://h/x?q=a@b"},
      {"http://user@h", "http://h"},
      {"http://h?q=a@b", "http://h?q=a@b"},
      {"http://h/p#frag@x", "http://h/p"},
      {"http://h/a b/?k=v w", "http://h/a%20b/?k=v%20w"},
      {"http://h/x\r\nSet-Cookie: a=b"s, "http://h/x%0D%0ASet-Cookie:%20a=b"},
      {"HTTP://h/./x/../y", "HTTP://h/./x/../y"},
      {"http://用户@例子.测试:8080/全景#例子", "http://xn--fsqu00a.xn--0zwm56d:8080/全景"},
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
