// The proxy variables, and NO_PROXY by libcurl's rules, for the host as
// libcurl names it.
#include "net/proxy_variables.h"

#include <gtest/gtest.h>

#include <string>

namespace panofetch {
namespace {

TEST(ProxySettingsTest, PicksTheVariableOfTheScheme) {
  ProxySettings s = ProxySettings::From([](const char* name) -> const char* {
    std::string n = name;
    if (n == "http_proxy") return "http://lower:1";
    if (n == "HTTPS_PROXY") return "http://upper:2";
    if (n == "https_proxy") return "http://lower:3";
    return nullptr;
  });
  EXPECT_EQ(s.ProxyFor("http://a/b"), "http://lower:1");
  EXPECT_EQ(s.ProxyFor("HTTPS://a/b"), "http://upper:2");
  EXPECT_EQ(s.ProxyFor("ftp://a/b"), "");
  EXPECT_EQ(s.noProxy, "");
}

// The host that libcurl connects to and holds against NO_PROXY.
TEST(CurlHostOfTest, TheHostAsLibcurlReadsTheAddress) {
  const struct {
    std::string url;
    std::string host;
  } cases[] = {
      {"http://viewer.pano.example/view/k.html", "viewer.pano.example"},
      {"http://user:secret@Viewer.Pano.Example:8080/x", "Viewer.Pano.Example"},
      {"http://2130706433/", "127.0.0.1"},
      {"http://0x7f.1:8080/x", "127.0.0.1"},
      {"http://0177.0.0.1/", "127.0.0.1"},
      {"http://127.1/", "127.0.0.1"},
      {"http://a%2eexample/", "a.example"},
      {"http://www.example.com./", "www.example.com."},
      {"http://[0:0:0:0:0:0:0:1]/", "::1"},
      {"http://[::ffff:7f00:1]/", "::ffff:7f00:1"},  // not shortened: no shorter
      {"http://[fe80::1%25eth0]/", "fe80::1"},
      {"http://bad%20host/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CurlHostOf(c.url), c.host) << c.url;
}

// libcurl 7.88's rules for NO_PROXY, for hosts as CurlHostOf gives them.
TEST(NoProxyMatchesTest, LibcurlsRules) {
  const struct {
    std::string noProxy;
    std::string host;
    bool matches;
  } cases[] = {
      {"*", "anything.example", true},
      {"*", "127.0.0.1", true},
      {" *", "anything.example", false},
      {"*,other.example", "anything.example", false},
      {"example.com", "example.com", true},
      {"example.com", "www.example.com", true},
      {"example.com", "notexample.com", false},
      {"ample.com", "example.com", false},
      {"www.example.com", "example.com", false},
      {"EXAMPLE.Com", "www.example.COM", true},
      {".example.com", "example.com", true},
      {".example.com", "www.example.com", true},
      {"example.com.", "www.example.com", true},
      {"example.com", "www.example.com.", true},
      {"*.example.com", "www.example.com", false},
      {"a.example, b.example", "b.example", true},
      {"a.example b.example", "b.example", true},
      {"a.example\tb.example", "b.example", true},
      {",,a.example,, ,b.example,", "b.example", true},
      {"a.example;b.example", "b.example", false},
      {"", "example.com", false},
      {"example.com", "", false},
      // IPv4: the address itself, or a network.
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"127.0.0.2/31", "127.0.0.3", true},
      {"127.0.0.2/32", "127.0.0.3", false},
      {"127.0.0.0/0", "127.0.0.1", false},  // no bits: the whole address
      {"127.0.0.1/abc", "127.0.0.1", true},
      {"127.0.0.1/33", "127.0.0.1", false},
      {"127.0.0.1/-8", "127.0.0.1", false},
      {"127.1", "127.0.0.1", false},
      {"127.000.0.1", "127.0.0.1", false},
      {"127.0.0.1.", "127.0.0.1", false},
      {"0.0.1", "127.0.0.1", false},  // no tail matching of addresses
      {"localhost", "127.0.0.1", false},
      // IPv6: compared as a name, without brackets.
      {"::1", "::1", true},
      {"[::1]", "::1", false},
      {"::1/128", "::1", false},
      {"::/0", "::1", false},
      {"0:0::1", "::1", false},
      {"FE80::1", "fe80::1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoProxyMatches(c.noProxy, c.host), c.matches) << c.noProxy << " for " << c.host;
  }
}
}  // namespace
}  // namespace panofetch
