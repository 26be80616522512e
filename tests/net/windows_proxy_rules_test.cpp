// The rules of Windows' proxy settings, which are plain text and hold on
// every host.
#include "net/windows_proxy_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace panofetch {
namespace {

TEST(FixedProxyForTest, TheSchemesOwnEntryThenOneForAllThenSocks) {
  const struct {
    std::string list;
    std::string scheme;
    std::string proxy;
  } cases[] = {
      {"proxy.corp:8080", "http", "http://proxy.corp:8080"},
      {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
      {"proxy.corp", "http", "http://proxy.corp:80"},
      {"http=web:3128;https=tunnel:3129", "http", "http://web:3128"},
      // An HTTP proxy that tunnels, not TLS to the proxy.
      {"http=web:3128;https=tunnel:3129", "https", "http://tunnel:3129"},
      {"HTTPS=tunnel:3129", "https", "http://tunnel:3129"},
      {"https=https://tunnel:443/", "https", "http://tunnel:443"},
      {"http=web:3128", "https", ""},
      {"ftp=files:21;socks=socks.corp", "https", "socks4://socks.corp:1080"},
      {"http=web:3128;socks=socks.corp:9050", "https", "socks4://socks.corp:9050"},
      {"http=web:3128;socks=socks.corp:9050", "http", "http://web:3128"},
      {"http://proxy.corp:8080/", "http", "http://proxy.corp:8080"},
      {"[2001:db8::1]:8080", "http", "http://[2001:db8::1]:8080"},
      {"  first:1 ; second:2 ", "http", "http://first:1"},
      // A user name and password are dropped, however the password is written.
      {"user:secret@gate.corp:8080", "http", "http://gate.corp:8080"},
      {"http://user:secret@gate.corp:8080/", "https", "http://gate.corp:8080"},
      {"http=user:s@c/r:t@web:3128;https=tunnel:3129", "http", "http://web:3128"},
      {"socks=user:secret@socks.corp", "https", "socks4://socks.corp:1080"},
      {"user:secret@", "http", ""},
      {"", "http", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FixedProxyFor(c.list, c.scheme), c.proxy) << c.list << " for " << c.scheme;
  }
}

TEST(BypassedTest, EntriesWithWildcardsSchemesPortsAndLocal) {
  const struct {
    std::string list;
    std::string scheme;
    std::string host;
    int port;
    bool bypassed;
  } cases[] = {
      {"<local>", "http", "intranet", 80, true},
      {"<LOCAL>", "http", "intranet", 80, true},
      {"<local>", "http", "intranet.corp", 80, false},
      {"<local>", "http", "2001:db8::1", 80, false},
      {"*.corp.example", "https", "files.corp.example", 443, true},
      {"*.corp.example", "https", "corp.example", 443, false},
      {"10.*", "http", "10.1.2.3", 80, true},
      {"10.*", "http", "110.1.2.3", 80, false},
      {"VIEWER.pano.example", "http", "viewer.pano.example", 80, true},
      {"viewer.pano.example", "http", "img.pano.example", 80, false},
      {"viewer.pano.example:8080", "http", "viewer.pano.example", 80, false},
      {"viewer.pano.example:8080", "http", "viewer.pano.example", 8080, true},
      {"https://viewer.pano.example", "http", "viewer.pano.example", 80, false},
      {"https://viewer.pano.example", "https", "viewer.pano.example", 443, true},
      {"a.example; b.example", "http", "b.example", 80, true},
      {"a.example,b.example", "http", "b.example", 80, true},
      {"*", "http", "anything.example", 80, true},
      {"[2001:db8::1]", "http", "2001:db8::1", 80, true},
      {"", "http", "viewer.pano.example", 80, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bypassed(c.list, c.scheme, c.host, c.port), c.bypassed)
        << c.list << " for " << c.scheme << "://" << c.host << ":" << c.port;
  }
}

// Every spelling that libcurl connects to as 127.0.0.0/8 or ::1.
TEST(IsLoopbackHostTest, LocalhostAndEverySpellingOf127And1) {
  for (const char* host : {"localhost",
                           "LOCALHOST",
                           "localhost.",
                           "trusted.localhost",
                           "127.0.0.1",
                           "127.1.2.3",
                           "127.1",
                           "127.255.255.255",
                           "2130706433",
                           "0x7f.1",
                           "0x7F000001",
                           "0177.0.0.1",
                           "017700000001",
                           "0x7f.0.0.1",
                           "%31%32%37.0.0.1",
                           "::1",
                           "[::1]",
                           "[0:0:0:0:0:0:0:1]",
                           "[::ffff:127.0.0.1]",
                           "[::FFFF:127.9.8.7]",
                           "::ffff:7f00:1",
                           "[0:0::ffff:7f00:2]"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host :
       {"", "localhost.example", "mylocalhost", "128.0.0.1", "10.0.0.1", "0.0.0.0",
        "127.0.0.1.example", "127.0.0.1x", "::2", "127..1", "2130706431", "0x80.1", "4294967296",
        "0x17f000001", "[::ffff:128.0.0.1]", "[::127.0.0.1]", "[::1:0]", "user@127.0.0.1",
        "127.0.0.1/x"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

TEST(FirstProxyOfAnswerTest, TheFirstProxyOrDirect) {
  const struct {
    std::string answer;
    std::string scheme;
    std::string proxy;
  } cases[] = {
      {"PROXY gate.corp:3128; DIRECT", "http", "http://gate.corp:3128"},
      {"proxy gate.corp:3128", "http", "http://gate.corp:3128"},
      {"  PROXY   gate.corp:3128  ", "http", "http://gate.corp:3128"},
      {"PROXY gate.corp", "http", "http://gate.corp:80"},
      {"PROXY gate", "https", "http://gate:80"},
      {"PROXY first:1; PROXY second:2", "http", "http://first:1"},
      {"PROXY user:secret@gate.corp:3128", "http", "http://gate.corp:3128"},
      {"DIRECT", "http", ""},
      {"DIRECT; PROXY gate.corp:3128", "http", ""},
      {"SOCKS socks.corp:1080; PROXY gate.corp:3128", "http", "http://gate.corp:3128"},
      {"HTTPS tls.corp:443; PROXY gate.corp:3128", "http", "http://gate.corp:3128"},
      {"SOCKS5 socks.corp:1080; DIRECT", "http", ""},
      {"SOCKS5 socks.corp:1080", "http", ""},
      {"PROXY; DIRECT", "http", ""},
      // Blanks separate entries as well as ';'.
      {"PROXY first:1 PROXY second:2", "http", "http://first:1"},
      {"DIRECT PROXY gate.corp:3128", "http", ""},
      {"SOCKS socks.corp:1080 PROXY gate.corp:3128", "http", "http://gate.corp:3128"},
      // What WinHTTP makes of the script's answer: the proxies alone, read as
      // a fixed proxy list.
      {"gate.corp:3128", "http", "http://gate.corp:3128"},
      {"gate.corp:3128;other.corp:3128", "http", "http://gate.corp:3128"},
      {"gate.corp:3128 other.corp:3128", "http", "http://gate.corp:3128"},
      {"gate", "http", "http://gate:80"},
      {"http=web:3128;https=tunnel:3129", "http", "http://web:3128"},
      {"http=web:3128 https=tunnel:3129", "https", "http://tunnel:3129"},
      {"http=web:3128", "https", ""},
      {"user:secret@gate.corp:3128", "https", "http://gate.corp:3128"},
      {"", "http", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstProxyOfAnswer(c.answer, c.scheme), c.proxy) << c.answer << " for " << c.scheme;
  }
}

TEST(ScriptAddressShownTest, WithoutUserNamePasswordQueryAndFragment) {
  const struct {
    std::string address;
    std::string shown;
  } cases[] = {
      {"http://wpad.corp/proxy.pac", "http://wpad.corp/proxy.pac"},
      {"http://user:secret@wpad.corp:8080/proxy.pac", "http://wpad.corp:8080/proxy.pac"},
      {"http://wpad.corp/proxy.pac?token=secret", "http://wpad.corp/proxy.pac"},
      {"http://wpad.corp/proxy.pac#secret", "http://wpad.corp/proxy.pac"},
      {"http://us@r:s?c#r@t@wpad.corp/proxy.pac?k=v#f", "http://wpad.corp/proxy.pac"},
      {"http://user:secret@wpad.corp?token=secret", "http://wpad.corp"},
      {"https://wpad.corp/get?a@b", "https://wpad.corp/get"},
      {"wpad.corp/proxy.pac?token=secret", "wpad.corp/proxy.pac"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptAddressShown(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace panofetch
