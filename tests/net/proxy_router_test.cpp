// Which proxy a request goes through: the proxy variables, or where they
// name none, the system's settings, asked on a thread of their own; and
// NO_PROXY by libcurl's rules, held against libcurl.
#include "net/proxy_router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "net/http.h"
#include "net/url.h"
#include "testing/environment.h"
#include "testing/fake_system_proxy.h"
#include "testing/http_server.h"

namespace panofetch {
namespace {

using namespace std::chrono_literals;
using testing::Answered;
using testing::FakeSystemProxy;
using testing::NotHad;
using testing::NothingFound;

// HTTP_PROXY or HTTPS_PROXY set and not empty, or NO_PROXY=*, leave the
// system's settings out. NO_PROXY that names hosts sends them direct, and
// leaves the system's settings to choose for the others.
TEST(ProxyRouterTest, AProxyVariableOrNoProxyStarKeepsTheSystemsSettingsOut) {
  const struct {
    std::map<std::string, std::string> variables;
    std::string url;
    std::string proxy;
    std::string noProxy;   // handed to the client
    std::string variable;  // that named the proxy
    bool asked;            // the system's automatic settings
  } cases[] = {
      {{}, "http://viewer.pano.example/", "http://script.corp:8080", "", "", true},
      {{{"HTTP_PROXY", ""}, {"https_proxy", ""}, {"NO_PROXY", ""}},
       "http://viewer.pano.example/",
       "http://script.corp:8080",
       "",
       "",
       true},
      {{{"HTTP_PROXY", "http://env:1"}},
       "http://viewer.pano.example/",
       "http://env:1",
       "",
       "HTTP_PROXY",
       false},
      {{{"http_proxy", "http://env:1"}},
       "http://viewer.pano.example/",
       "http://env:1",
       "",
       "http_proxy",
       false},
      {{{"HTTPS_PROXY", "http://env:2"}}, "http://viewer.pano.example/", "", "", "", false},
      {{{"https_proxy", "http://env:2"}},
       "https://viewer.pano.example/",
       "http://env:2",
       "",
       "https_proxy",
       false},
      {{{"NO_PROXY", "*"}}, "http://viewer.pano.example/", "", "*", "", false},
      {{{"HTTP_PROXY", "http://env:1"}, {"NO_PROXY", "pano.example"}},
       "http://viewer.pano.example/",
       "",
       "pano.example",
       "",
       false},
      {{{"HTTP_PROXY", "http://env:1"}, {"NO_PROXY", "pano.example"}},
       "http://other.example/",
       "http://env:1",
       "pano.example",
       "HTTP_PROXY",
       false},
      // NO_PROXY alone: its hosts go direct, unasked; the others as Windows'
      // settings say.
      {{{"no_proxy", "intranet"}},
       "http://viewer.pano.example/",
       "http://script.corp:8080",
       "",
       "",
       true},
      {{{"NO_PROXY", "pano.example"}}, "http://viewer.pano.example/", "", "", "", false},
      {{{"NO_PROXY", "intranet, .PANO.example."}},
       "https://img.pano.example/f.jpg",
       "",
       "",
       "",
       false},
      {{{"NO_PROXY", "127.0.0.0/8"}}, "http://2130706433/x", "", "", "", false},
      {{{"NO_PROXY", " *"}},
       "http://viewer.pano.example/",
       "http://script.corp:8080",
       "",
       "",
       true},
  };
  for (const auto& c : cases) {
    auto system = std::make_shared<FakeSystemProxy>(
        SystemProxySettings{.autoDetect = false,
                            .scriptUrl = "http://wpad.corp/proxy.pac",
                            .proxy = "windows.corp:8080",
                            .bypass = ""},
        [](const std::string&, bool) { return Answered("PROXY script.corp:8080"); });
    const ProxySettings environment = ProxySettings::From([&](const char* name) -> const char* {
      const auto found = c.variables.find(name);
      return found == c.variables.end() ? nullptr : found->second.c_str();
    });
    ProxyRouter router(environment, system, 10s);
    const ProxyRoute route = router.RouteFor(c.url);
    const std::string what = ::testing::PrintToString(c.variables) + " for " + c.url;
    EXPECT_EQ(route.proxy, c.proxy) << what;
    EXPECT_EQ(route.noProxy, c.noProxy) << what;
    EXPECT_EQ(route.variable, c.variable) << what;
    EXPECT_EQ(route.note, c.asked ? "proxy http://script.corp:8080 from the proxy script "
                                    "http://wpad.corp/proxy.pac in Windows' proxy settings"
                                  : "")
        << what;
    EXPECT_EQ(system->Asked().size(), c.asked ? 1u : 0u) << what;
  }
}

// One request's route by the system's settings: automatic detection, then
// the proxy script, then the fixed proxy with its bypass list, then direct.
TEST(ProxyRouterTest, AutomaticSettingsFirstThenTheFixedProxy) {
  const struct {
    const char* what;
    SystemProxySettings settings;
    ScriptAnswer detected;  // what detection gives
    ScriptAnswer script;    // what the script at the settings' address gives
    std::string url;
    std::string proxy;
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
      {"the system's list of the script's proxies, for http",
       {.autoDetect = false, .scriptUrl = "http://wpad.corp/proxy.pac", .proxy = "", .bypass = ""},
       {},
       Answered("http=web.corp:3128 https=tunnel.corp:3129"),
       "http://img.pano.example/f.jpg",
       "http://web.corp:3128",
       "proxy http://web.corp:3128 from the proxy script http://wpad.corp/proxy.pac in Windows' "
       "proxy settings"},
      {"the system's list of the script's proxies, for https",
       {.autoDetect = false, .scriptUrl = "http://wpad.corp/proxy.pac", .proxy = "", .bypass = ""},
       {},
       Answered("http=web.corp:3128 https=tunnel.corp:3129"),
       "https://img.pano.example/f.jpg",
       "http://tunnel.corp:3129",
       "proxy http://tunnel.corp:3129 from the proxy script http://wpad.corp/proxy.pac in "
       "Windows' proxy settings"},
      {"a one-label proxy without a port",
       {.autoDetect = false, .scriptUrl = "http://wpad.corp/proxy.pac", .proxy = "", .bypass = ""},
       {},
       Answered("gate"),
       "http://img.pano.example/f.jpg",
       "http://gate:80",
       "proxy http://gate:80 from the proxy script http://wpad.corp/proxy.pac in Windows' proxy "
       "settings"},
      // No user name, password or query part in any note.
      {"a script's address and proxy with secrets",
       {.autoDetect = false,
        .scriptUrl = "http://user:secret@wpad.corp/proxy.pac?token=secret#secret",
        .proxy = "",
        .bypass = ""},
       {},
       Answered("PROXY user:secret@script.corp:8080"),
       "http://img.pano.example/f.jpg",
       "http://script.corp:8080",
       "proxy http://script.corp:8080 from the proxy script http://wpad.corp/proxy.pac in "
       "Windows' proxy settings"},
      {"a fixed proxy with secrets, after a script with secrets",
       {.autoDetect = false,
        .scriptUrl = "http://user:secret@wpad.corp/proxy.pac?token=secret",
        .proxy = "user:secret@gate.corp:3128",
        .bypass = ""},
       {},
       NotHad("could not be downloaded"),
       "http://img.pano.example/f.jpg",
       "http://gate.corp:3128",
       "proxy http://gate.corp:3128 from Windows' proxy settings; the proxy script "
       "http://wpad.corp/proxy.pac in Windows' proxy settings could not be downloaded"},
      {"the fixed proxy for an address that libcurl reads as 10.0.0.1, bypassed",
       {.autoDetect = false, .scriptUrl = "", .proxy = "gate.corp:3128", .bypass = "10.*"},
       {},
       {},
       "http://167772161/f.jpg",
       "",
       ""},
  };
  for (const auto& c : cases) {
    auto system = std::make_shared<FakeSystemProxy>(
        c.settings,
        [&c](const std::string&, bool detect) { return detect ? c.detected : c.script; });
    ProxyRouter router({}, system, 10s);
    const ProxyRoute route = router.RouteFor(c.url);
    EXPECT_EQ(route.proxy, c.proxy) << c.what;
    EXPECT_EQ(route.note, c.note) << c.what;
    EXPECT_EQ(route.noProxy, "") << c.what;
  }
}

TEST(ProxyRouterTest, EachHostIsAskedOnceAndLoopbackNever) {
  auto system = std::make_shared<FakeSystemProxy>(
      SystemProxySettings{.autoDetect = false,
                          .scriptUrl = "http://wpad.corp/proxy.pac",
                          .proxy = "",
                          .bypass = ""},
      [](const std::string& url, bool) {
        return Answered(url.find("img.") != std::string::npos ? "PROXY images:1" : "DIRECT");
      });
  ProxyRouter router({}, system, 10s);
  for (const char* loopback : {"http://localhost:8080/x", "http://2130706433:8080/x",
                               "http://0x7f.1/x", "http://[::ffff:127.0.0.1]:8080/x"}) {
    EXPECT_EQ(router.RouteFor(loopback).proxy, "") << loopback;
  }
  EXPECT_EQ(router.RouteFor("http://img.pano.example/b/l1_b_1_1.jpg").proxy, "http://images:1");
  EXPECT_EQ(router.RouteFor("http://img.pano.example/d/l1_d_1_1.jpg").proxy, "http://images:1");
  EXPECT_EQ(router.RouteFor("http://viewer.pano.example/view/k.html").proxy, "");
  EXPECT_EQ(router.RouteFor("https://img.pano.example/b/l1_b_1_1.jpg").proxy, "http://images:1");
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
    auto system = std::make_shared<FakeSystemProxy>(
        c.settings, [](const std::string&, bool) { return NotHad("could not be downloaded"); });
    if (c.hold) system->Hold();
    ProxyRouter router({}, system, 200ms);
    EXPECT_EQ(router.RouteFor("http://viewer.pano.example/view/k.html").note, c.note) << c.what;
    EXPECT_EQ(router.RouteFor("http://img.pano.example/f.jpg").note, c.note) << c.what;
    EXPECT_EQ(system->Asked().size(), 1u) << c.what;
    system->Release();
  }
}

// A route's proxy is the truth: the real client, handed the same NO_PROXY,
// goes through the proxy exactly where the router names it. Every address is
// on loopback, port 1, where nothing listens: a request that goes direct fails
// at once, one through the proxy is answered by it.
TEST(ProxyRouteTest, TheRoutesProxyIsWhereLibcurlSendsTheRequest) {
  testing::HttpServer proxy([](const testing::HttpRequest&) {
    testing::HttpReply reply;
    reply.body = "via proxy";
    return reply;
  });
  const struct {
    std::string noProxy;
    std::string url;
    bool direct;
  } cases[] = {
      {"img.localhost", "http://img.localhost:1/", true},
      {"localhost", "http://IMG.LocalHost:1/", true},
      {".localhost.", "http://img.localhost:1/", true},
      {"mg.localhost", "http://img.localhost:1/", false},
      {"a.localhost", "http://a%2elocalhost:1/", true},
      {"a b,, img.localhost", "http://img.localhost:1/", true},
      {"a;img.localhost", "http://img.localhost:1/", false},
      {"*", "http://img.localhost:1/", true},
      {" *", "http://img.localhost:1/", false},
      {"*,other.localhost", "http://img.localhost:1/", false},
      {"127.0.0.0/8", "http://2130706433:1/", true},
      {"127.0.0.1", "http://0x7f.1:1/", true},
      {"127.1", "http://127.0.0.1:1/", false},
      {"127.0.0.1/33", "http://127.0.0.1:1/", false},
      {"127.0.0.2/31", "http://127.0.0.3:1/", true},
      {"::1", "http://[::1]:1/", true},
      {"::1/128", "http://[::1]:1/", false},
      {"[::1]", "http://[::1]:1/", false},
      // A name beyond ASCII by its ASCII form, on both builds.
      {"xn--bcher-kva.localhost", "http://bücher.localhost:1/", true},
      {"xn--bcher-kva.localhost", "http://b%C3%BCcher.localhost:1/", true},
      {"bücher.localhost", "http://bücher.localhost:1/", false},
  };
  static constexpr const char* kVariables[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",
                                               "https_proxy", "NO_PROXY",   "no_proxy"};
  for (const auto& c : cases) {
    const std::string what = "NO_PROXY=" + c.noProxy + " for " + c.url;
    for (const char* name : kVariables) testing::SetEnvironment(name, std::nullopt);
    testing::SetEnvironment("HTTP_PROXY", proxy.ProxyAddress());
    testing::SetEnvironment("NO_PROXY", c.noProxy);
    ProxyRouter router(ProxySettings::FromEnvironment(), nullptr, 1s);
    const ProxyRoute route = router.RouteFor(WireAddress(c.url).value);
    const std::size_t before = proxy.Requests().size();
    const Result<HttpResponse> got = NewHttpClient()->Get(c.url);
    const bool proxied = proxy.Requests().size() > before;
    EXPECT_EQ(route.proxy.empty(), !proxied) << what << ": " << got.error.message();
    EXPECT_EQ(route.proxy, proxied ? proxy.ProxyAddress() : "") << what;
    EXPECT_EQ(!proxied, c.direct) << what;
  }
  for (const char* name : kVariables) testing::SetEnvironment(name, std::nullopt);
}

}  // namespace
}  // namespace panofetch
