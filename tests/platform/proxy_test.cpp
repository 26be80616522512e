// Which proxy a request goes through: the proxy variables, or where none is
// set, the rules of Windows' proxy settings, which are plain text and hold on
// every host.
#include "platform/proxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/proxy_address.h"
#include "testing/fake_system_proxy.h"

namespace panofetch {
namespace {

using namespace std::chrono_literals;
using testing::Answered;
using testing::FakeSystemProxy;
using testing::NotHad;
using testing::NothingFound;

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
    // An IPv6 host comes without brackets, though the list entry may carry them. It has no dot
    // either, so <local> cannot mean just "no dot in the name": 2001:db8::1 must not count as
    // local.
    std::string host;
    // The port the request really uses, with the scheme's default filled in, so that an entry for
    // :8080 can be told from a request on port 80.
    int port;
    // Entries are parted by semicolons or commas, with or without a space, and one match is
    // enough: b.example is found behind a.example. An empty list bypasses nothing.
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

// Names compare without case and may end in a dot, and a name below localhost counts as well.
// Addresses count for the whole 127 block, also in the short form 127.1, and ::1 counts with or
// without its brackets.
TEST(IsLoopbackHostTest, LocalhostAndItsNamesAnd127And1) {
  for (const char* host : {"localhost", "LOCALHOST", "localhost.", "trusted.localhost", "127.0.0.1",
                           "127.1.2.3", "127.1", "::1", "[::1]"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  // These look like loopback but are not. A plain prefix test for "127." would wrongly take
  // 127.0.0.1.example and the malformed 127..1, and a plain suffix test for "localhost" would take
  // mylocalhost.
  for (const char* host : {"", "localhost.example", "mylocalhost", "128.0.0.1", "10.0.0.1",
                           "0.0.0.0", "127.0.0.1.example", "127.0.0.1x", "::2", "127..1"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

// The entries are read from left to right, and the first PROXY or DIRECT decides. Other kinds are
// passed over: "SOCKS socks.corp:1080; PROXY gate.corp:3128" gives the gate, while "DIRECT; PROXY
// gate.corp:3128" gives no proxy, because DIRECT stands first.
TEST(FirstProxyOfAnswerTest, TheFirstProxyOrDirect) {
  const struct {
    std::string answer;
    // Empty stands for a direct connection. An answer that holds only kinds that are passed over,
    // such as a lone SOCKS5 entry, comes out the same way, so the caller cannot tell the two
    // apart.
    std::string proxy;
  } cases[] = {
      {"PROXY gate.corp:3128; DIRECT", "http://gate.corp:3128"},
      {"proxy gate.corp:3128", "http://gate.corp:3128"},
      {"  PROXY   gate.corp:3128  ", "http://gate.corp:3128"},
      {"PROXY gate.corp", "http://gate.corp:80"},
      {"PROXY first:1; PROXY second:2", "http://first:1"},
      {"DIRECT", ""},
      {"DIRECT; PROXY gate.corp:3128", ""},
      {"SOCKS socks.corp:1080; PROXY gate.corp:3128", "http://gate.corp:3128"},
      {"HTTPS tls.corp:443; PROXY gate.corp:3128", "http://gate.corp:3128"},
      {"SOCKS5 socks.corp:1080; DIRECT", ""},
      {"SOCKS5 socks.corp:1080", ""},
      // What WinHTTP makes of the script's answer: the proxies alone.
      {"gate.corp:3128", "http://gate.corp:3128"},
      {"gate.corp:3128;other.corp:3128", "http://gate.corp:3128"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstProxyOfAnswer(c.answer), c.proxy) << c.answer;
}

// The proxy variables, where any of them is set and not empty, leave the
// system's settings out.
TEST(ProxyRouterTest, AnyProxyVariableKeepsTheSystemsSettingsOut) {
  const struct {
    // A name missing from the map reads as unset, while one mapped to "" reads as set but empty.
    // The first two rows show that both let the system's proxy through.
    std::map<std::string, std::string> variables;
    // With HTTPS_PROXY alone this is empty, not windows.corp: the variable does not serve an http
    // address, yet its presence is enough to shut the system's settings out.
    std::string proxy;    // for http://viewer.pano.example/
    std::string noProxy;  // handed to the client
  } cases[] = {
      {{}, "http://windows.corp:8080", ""},
      {{{"HTTP_PROXY", ""}, {"https_proxy", ""}, {"NO_PROXY", ""}}, "http://windows.corp:8080", ""},
      {{{"HTTP_PROXY", "http://env:1"}}, "http://env:1", ""},
      {{{"http_proxy", "http://env:1"}}, "http://env:1", ""},
      {{{"HTTPS_PROXY", "http://env:2"}}, "", ""},
      {{{"https_proxy", "http://env:2"}}, "", ""},
      {{{"NO_PROXY", "*"}}, "", "*"},
      {{{"no_proxy", "intranet"}}, "", "intranet"},
  };
  for (const auto& c : cases) {
    // The settings name a fixed proxy and neither detection nor a script, so windows.corp in a
    // route can only have come from the system's settings.
    auto system = std::make_shared<FakeSystemProxy>(
        SystemProxySettings{
            .autoDetect = false, .scriptUrl = "", .proxy = "windows.corp:8080", .bypass = ""},
        [](const std::string&, bool) { return Answered("DIRECT"); });
    // Reading through a lookup function keeps the variables of the machine that runs the test out
    // of the result. The pointer handed back points into the row's own map, which outlives the
    // router.
    const ProxySettings environment = ProxySettings::From([&](const char* name) -> const char* {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    ProxyRouter router(environment, system, 1s);
    const ProxyRoute route = router.RouteFor("http://viewer.pano.example/view/k.html");
    EXPECT_EQ(route.proxy, c.proxy) << ::testing::PrintToString(c.variables);
    EXPECT_EQ(route.noProxy, c.noProxy) << ::testing::PrintToString(c.variables);
  }
}

// One request's route by the system's settings: automatic detection, then
// the proxy script, then the fixed proxy with its bypass list, then direct.
TEST(ProxyRouterTest, AutomaticSettingsFirstThenTheFixedProxy) {
  const struct {
    const char* what;
    SystemProxySettings settings;
    // Rows leave this or the script's answer as {} where the settings do not call for that
    // look-up.
    ScriptAnswer detected;  // what detection gives
    ScriptAnswer script;    // what the script at the settings' address gives
    std::string url;
    std::string proxy;
    // Tells where the proxy came from. It is empty for a direct route with nothing to explain,
    // such as a bypassed host, a script that says DIRECT or a detection that finds nothing. A
    // look-up that failed is always told: after "went direct: " where no proxy is left, or behind
    // a semicolon after the fixed proxy that took over.
    std::string note;
  } cases[] = {
      {"the fixed proxy",
       {.autoDetect = false, .scriptUrl = "", .proxy = "gate.corp:3128", .bypass = ""},
       {},
       {},
       "http://img.pano.example/f.jpg",
       "http://gate.corp:3128",
       "proxy http://gate.corp:3128 from Windows' proxy settings"},
      {"a bypassed host",
       {.autoDetect = false,
        .scriptUrl = "",
        .proxy = "gate.corp:3128",
        .bypass = "<local>;*.pano.example"},
       {},
       {},
       "http://img.pano.example/f.jpg",
       "",
       ""},
      {"loopback, never through the proxy",
       {.autoDetect = false, .scriptUrl = "", .proxy = "gate.corp:3128", .bypass = ""},
       {},
       {},
       "http://127.0.0.1:8080/x",
       "",
       ""},
      {"the script's proxy",
       {.autoDetect = false,
        .scriptUrl = "http://wpad.corp/proxy.pac",
        .proxy = "gate.corp:3128",
        .bypass = ""},
       {},
       Answered("PROXY script.corp:8080; DIRECT"),
       "https://img.pano.example/f.jpg",
       "http://script.corp:8080",
       "proxy http://script.corp:8080 from the proxy script http://wpad.corp/proxy.pac in "
       "Windows' proxy settings"},
      {"the script says direct: no fixed proxy",
       {.autoDetect = false,
        .scriptUrl = "http://wpad.corp/proxy.pac",
        .proxy = "gate.corp:3128",
        .bypass = ""},
       {},
       Answered("DIRECT"),
       "http://img.pano.example/f.jpg",
       "",
       ""},
      {"detection before the script",
       {.autoDetect = true, .scriptUrl = "http://wpad.corp/proxy.pac", .proxy = "", .bypass = ""},
       Answered("PROXY detected.corp:8080"),
       Answered("PROXY script.corp:8080"),
       "http://img.pano.example/f.jpg",
       "http://detected.corp:8080",
       "proxy http://detected.corp:8080 from the proxy script that Windows' automatic proxy "
       "detection found"},
      {"detection finds nothing: the script",
       {.autoDetect = true, .scriptUrl = "http://wpad.corp/proxy.pac", .proxy = "", .bypass = ""},
       NothingFound(),
       Answered("PROXY script.corp:8080"),
       "http://img.pano.example/f.jpg",
       "http://script.corp:8080",
       "proxy http://script.corp:8080 from the proxy script http://wpad.corp/proxy.pac in "
       "Windows' proxy settings"},
      {"detection finds nothing, as on most machines: direct, nothing to say",
       {.autoDetect = true, .scriptUrl = "", .proxy = "", .bypass = ""},
       NothingFound(),
       {},
       "http://img.pano.example/f.jpg",
       "",
       ""},
      {"detection finds nothing: the fixed proxy",
       {.autoDetect = true, .scriptUrl = "", .proxy = "gate.corp:3128", .bypass = ""},
       NothingFound(),
       {},
       "http://img.pano.example/f.jpg",
       "http://gate.corp:3128",
       "proxy http://gate.corp:3128 from Windows' proxy settings"},
      {"the script cannot be had: direct",
       {.autoDetect = false,
        .scriptUrl = "http://127.0.0.1:1/proxy.pac",
        .proxy = "",
        .bypass = ""},
       {},
       NotHad("could not be downloaded"),
       "http://img.pano.example/f.jpg",
       "",
       "went direct: the proxy script http://127.0.0.1:1/proxy.pac in Windows' proxy settings "
       "could not be downloaded"},
      {"the script cannot be had: the fixed proxy",
       {.autoDetect = false,
        .scriptUrl = "http://127.0.0.1:1/proxy.pac",
        .proxy = "gate.corp:3128",
        .bypass = ""},
       {},
       NotHad("could not be downloaded"),
       "http://img.pano.example/f.jpg",
       "http://gate.corp:3128",
       "proxy http://gate.corp:3128 from Windows' proxy settings; the proxy script "
       "http://127.0.0.1:1/proxy.pac in Windows' proxy settings could not be downloaded"},
      {"the detected script cannot be had",
       {.autoDetect = true, .scriptUrl = "", .proxy = "", .bypass = ""},
       NotHad("could not be run"),
       {},
       "http://img.pano.example/f.jpg",
       "",
       "went direct: the proxy script that Windows' automatic proxy detection found could not "
       "be run"},
  };
  for (const auto& c : cases) {
    // The flag tells the two look-ups apart: true for automatic detection, false for the script at
    // the configured address. In the row with both, detection's answer must win although the
    // script has one too.
    auto system = std::make_shared<FakeSystemProxy>(
        c.settings,
        [&c](const std::string&, bool detect) { return detect ? c.detected : c.script; });
    // Empty proxy variables put the system's settings in charge. The bound of 10 s is wide, so
    // that these rows test the order of the sources and not the time limit.
    ProxyRouter router({}, system, 10s);
    const ProxyRoute route = router.RouteFor(c.url);
    EXPECT_EQ(route.proxy, c.proxy) << c.what;
    EXPECT_EQ(route.note, c.note) << c.what;
    // The system's bypass list is applied by the router itself and shows as an empty proxy; it is
    // not handed on as a no-proxy list.
    EXPECT_EQ(route.noProxy, "") << c.what;
  }
}

// An answer is kept per scheme and host, not per address. Five requests therefore lead to three
// look-ups: the loopback one needs none, and the second http image takes the answer of the first.
TEST(ProxyRouterTest, EachHostIsAskedOnceAndLoopbackNever) {
  auto system = std::make_shared<FakeSystemProxy>(
      SystemProxySettings{.autoDetect = false,
                          .scriptUrl = "http://wpad.corp/proxy.pac",
                          .proxy = "",
                          .bypass = ""},
      [](const std::string& url, bool) {
        // The answer depends on the host, so an answer reused for the wrong host would show up as
        // a wrong proxy.
        return Answered(url.find("img.") != std::string::npos ? "PROXY images:1" : "DIRECT");
      });
  ProxyRouter router({}, system, 10s);
  // The proxy would be empty here in any case, since the script answers DIRECT for this address.
  // That the script was not asked shows only in the list of look-ups at the end.
  EXPECT_EQ(router.RouteFor("http://localhost:8080/x").proxy, "");
  EXPECT_EQ(router.RouteFor("http://img.pano.example/b/l1_b_1_1.jpg").proxy, "http://images:1");
  EXPECT_EQ(router.RouteFor("http://img.pano.example/d/l1_d_1_1.jpg").proxy, "http://images:1");
  EXPECT_EQ(router.RouteFor("http://viewer.pano.example/view/k.html").proxy, "");
  // The same host as before but under https, which counts as a new question and appears as the
  // third look-up.
  EXPECT_EQ(router.RouteFor("https://img.pano.example/b/l1_b_1_1.jpg").proxy, "http://images:1");
  // Each pair is the full address that was asked about and the detection flag, which stays false
  // because the settings name only a script. The order counts in the comparison.
  const std::vector<std::pair<std::string, bool>> asked = {
      {"http://img.pano.example/b/l1_b_1_1.jpg", false},
      {"http://viewer.pano.example/view/k.html", false},
      {"https://img.pano.example/b/l1_b_1_1.jpg", false},
  };
  EXPECT_EQ(system->Asked(), asked);
}

// A look-up that takes too long is waited for no longer than the bound, and
// once one has, or one has failed, the automatic settings are asked no more.
TEST(ProxyRouterTest, TheAutomaticSettingsAreGivenUpOnceTheBoundIsSpentOrALookUpFails) {
  const struct {
    const char* what;
    SystemProxySettings settings;
    bool hold;  // the answer never comes in time
    std::string note;
  } cases[] = {
      {"detection without an answer",
       {.autoDetect = true,
        .scriptUrl = "http://wpad.corp/proxy.pac",
        .proxy = "gate.corp:1",
        .bypass = ""},
       true,
       "proxy http://gate.corp:1 from Windows' proxy settings; Windows' automatic proxy "
       "detection gave no answer within 200 ms"},
      {"a script without an answer",
       {.autoDetect = false, .scriptUrl = "http://wpad.corp/proxy.pac", .proxy = "", .bypass = ""},
       true,
       "went direct: the proxy script http://wpad.corp/proxy.pac in Windows' proxy settings "
       "gave no answer within 200 ms"},
      {"a script that cannot be had",
       {.autoDetect = false, .scriptUrl = "http://wpad.corp/proxy.pac", .proxy = "", .bypass = ""},
       false,
       "went direct: the proxy script http://wpad.corp/proxy.pac in Windows' proxy settings "
       "could not be downloaded"},
  };
  for (const auto& c : cases) {
    // This answer decides only the row that is not held; in the held rows the bound runs out
    // first.
    auto system = std::make_shared<FakeSystemProxy>(
        c.settings, [](const std::string&, bool) { return NotHad("could not be downloaded"); });
    // The hold must be in place before the first request, or the look-up could answer within the
    // bound.
    if (c.hold) system->Hold();
    // The bound is quoted in the expected notes as "200 ms", so the two must change together.
    ProxyRouter router({}, system, 200ms);
    EXPECT_EQ(router.RouteFor("http://viewer.pano.example/view/k.html").note, c.note) << c.what;
    // A second host, for which no answer is kept yet. It still gets the same note, because the
    // router remembers that the automatic settings failed and repeats the reason.
    EXPECT_EQ(router.RouteFor("http://img.pano.example/f.jpg").note, c.note) << c.what;
    // One look-up for two hosts. In the detection row it also shows that the script is not tried
    // once detection has used up the bound, for that would make two.
    EXPECT_EQ(system->Asked().size(), 1u) << c.what;
    system->Release();
  }
}

}  // namespace
}  // namespace panofetch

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

TEST(ReadProxyAddressTest, AnAddressThatCannotBeReadIsNotRepeated) {
  const Result<ProxyAddress> read = ReadProxyAddress("http://user:secret@pro xy:80:80");
  EXPECT_EQ(read.error.message(), "the proxy's address cannot be read");
}

}  // namespace
}  // namespace panofetch
