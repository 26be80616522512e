// A proxy's address, split into where the proxy is and the credentials in it.
#include "net/proxy_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace panofetch {
namespace {

TEST(ReadProxyAddressTest, WhereTheProxyIsAndTheCredentialsApart) {
  const struct {
    std::string proxy;
    std::string shown;
    std::optional<ProxyCredentials> credentials;
  } cases[] = {
      {"http://proxy.corp:8080", "http://proxy.corp:8080", std::nullopt},
      {"proxy.corp:8080", "http://proxy.corp:8080", std::nullopt},
      {"proxy.corp", "http://proxy.corp:1080", std::nullopt},
      {"https://proxy.corp", "https://proxy.corp:443", std::nullopt},
      {"HTTP://Proxy.Corp:3128/", "http://Proxy.Corp:3128", std::nullopt},
      {"socks5h://s.corp", "socks5h://s.corp:1080", std::nullopt},
      {"http://[2001:db8::1]:3128", "http://[2001:db8::1]:3128", std::nullopt},
      {"http://user:secret@proxy.corp:8080", "http://proxy.corp:8080",
       ProxyCredentials{"user", "secret"}},
      {"user:secret@proxy.corp:8080", "http://proxy.corp:8080", ProxyCredentials{"user", "secret"}},
      {"http://CORP%5Cuser:p%40ss%3Aw%2Fo%25rd@p:1", "http://p:1",
       ProxyCredentials{"CORP\\user", "p@ss:w/o%rd"}},
      {"http://user@p:1", "http://p:1", ProxyCredentials{"user", ""}},
      {"http://:@p:1", "http://p:1", ProxyCredentials{"", ""}},
      // A space and a tilde are no control characters.
      {"http://a%20b:p%7Ew@p:1", "http://p:1", ProxyCredentials{"a b", "p~w"}},
  };
  for (const auto& c : cases) {
    const Result<ProxyAddress> read = ReadProxyAddress(c.proxy);
    ASSERT_TRUE(read.error.ok()) << c.proxy << ": " << read.error.message();
    EXPECT_EQ(read.value.shown, c.shown) << c.proxy;
    EXPECT_EQ(read.value.credentials.has_value(), c.credentials.has_value()) << c.proxy;
    if (read.value.credentials && c.credentials) {
      EXPECT_EQ(read.value.credentials->user, c.credentials->user) << c.proxy;
      EXPECT_EQ(read.value.credentials->password, c.credentials->password) << c.proxy;
    }
  }
}

// Neither an address that libcurl cannot read nor one whose user name or
// password holds a control character once decoded.
TEST(ReadProxyAddressTest, AnAddressThatCannotBeReadIsNotRepeated) {
  for (const char* proxy :
       {"http://user:secret@pro xy:80:80", "http://us%00er:secret@p:1", "http://user:sec%0Aret@p:1",
        "http://user%1F:secret@p:1", "http://user:secret%7F@p:1", "http://%09@p:1"}) {
    const Result<ProxyAddress> read = ReadProxyAddress(proxy);
    EXPECT_EQ(read.error.message(), "the proxy's address cannot be read") << proxy;
  }
}

}  // namespace
}  // namespace panofetch
