#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "net/http.h"
#include "platform/host.h"
#include "testing/certificates.h"
#include "testing/environment.h"
#include "testing/fake_system_proxy.h"
#include "testing/http_server.h"
#include "testing/proxy_server.h"
#include "testing/temp_dir.h"
#include "testing/trusted_root.h"

namespace panofetch {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;
using testing::SetEnvironment;

// Runs a test body with the proxy variables cleared and restored afterwards.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) SetEnvironment(name, std::nullopt);
  }
  void TearDown() override { SetUp(); }

  static constexpr const char* kProxyVariables[] = {"HTTP_PROXY",  "http_proxy", "HTTPS_PROXY",
                                                    "https_proxy", "NO_PROXY",   "no_proxy"};
};

TEST_F(HttpClientTest, GzipBodyEqualsPlainBodyAndAsksForGzip) {
  const std::string page(5000, 'x');
  HttpServer server([&](const HttpRequest& r) {
    HttpReply reply;
    reply.body = page;
    reply.gzip = r.path == "/gz";
    return reply;
  });
  auto http = NewHttpClient();
  Result<HttpResponse> plain = http->Get(server.BaseUrl() + "/plain");
  Result<HttpResponse> gzip = http->Get(server.BaseUrl() + "/gz");
  ASSERT_TRUE(plain.error.ok()) << plain.error.message();
  ASSERT_TRUE(gzip.error.ok()) << gzip.error.message();
  EXPECT_EQ(gzip.value.body, page);
  EXPECT_EQ(plain.value.body, page);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].headers["accept-encoding"].find("gzip"), std::string::npos);
  EXPECT_EQ(requests[0].headers.count("cookie"), 0u);
  EXPECT_EQ(requests[0].headers.count("referer"), 0u);
}

TEST_F(HttpClientTest, ErrorStatusBodyIsReturnedAsIs) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.status = 404;
    reply.body = "<html>not here</html>";
    return reply;
  });
  Result<HttpResponse> got = NewHttpClient()->Get(server.BaseUrl() + "/missing");
  ASSERT_TRUE(got.error.ok()) << got.error.message();
  EXPECT_EQ(got.value.status, 404);
  EXPECT_EQ(got.value.body, "<html>not here</html>");
}

// /r/N redirects to /r/N-1 (a relative target), /r/0 is the page.
HttpReply RedirectChain(const HttpRequest& r) {
  int left = std::stoi(r.path.substr(3));
  if (left == 0) {
    HttpReply page;
    page.body = "arrived";
    return page;
  }
  static const int kStatuses[] = {301, 302, 303, 307, 308};
  return testing::Redirect("/r/" + std::to_string(left - 1), kStatuses[left % 5]);
}

TEST_F(HttpClientTest, NineRedirectsAreFollowedTheTenthStops) {
  HttpServer server(RedirectChain);
  auto http = NewHttpClient();
  Result<HttpResponse> nine = http->Get(server.BaseUrl() + "/r/9");
  ASSERT_TRUE(nine.error.ok()) << nine.error.message();
  EXPECT_EQ(nine.value.body, "arrived");

  Result<HttpResponse> ten = http->Get(server.BaseUrl() + "/r/10");
  EXPECT_EQ(ten.error.message(),
            "Get \"" + server.BaseUrl() + "/r/0\": stopped after 10 redirects");
  EXPECT_EQ(server.Requests().size(), 10u + 10u);
}

TEST_F(HttpClientTest, ARedirectedRequestNamesTheAddressThatRedirectedIt) {
  HttpServer server(RedirectChain);
  Result<HttpResponse> got = NewHttpClient()->Get(server.BaseUrl() + "/r/2");
  ASSERT_TRUE(got.error.ok()) << got.error.message();
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].headers.count("referer"), 0u);
  EXPECT_EQ(requests[1].headers.count("referer"), 1u);
  EXPECT_EQ(requests[1].headers.at("referer"), server.BaseUrl() + "/r/2");
  EXPECT_EQ(requests[2].headers.count("referer"), 1u);
  EXPECT_EQ(requests[2].headers.at("referer"), server.BaseUrl() + "/r/1");

  // The next Get starts afresh, with no referrer.
  ASSERT_TRUE(NewHttpClient()->Get(server.BaseUrl() + "/r/0").error.ok());
  EXPECT_EQ(server.Requests().back().headers.count("referer"), 0u);
}

TEST_F(HttpClientTest, UnreachableAddressNamesOperationAddressAndCause) {
  int closedPort;
  {
    HttpServer gone([](const HttpRequest&) { return HttpReply{}; });
    closedPort = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/page.html";
  Result<HttpResponse> got = NewHttpClient()->Get(url);
  ASSERT_TRUE(got.error.failed());
  EXPECT_EQ(got.error.message().rfind("Get \"" + url + "\": ", 0), 0u) << got.error.message();
}

TEST_F(HttpClientTest, AddressesWithoutAnHttpSchemeAndHostAreNeverSent) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  // The proxy would see any request that got out.
  SetEnvironment("HTTP_PROXY", server.ProxyAddress());
  const struct {
    std::string url;
    std::string cause;
  } cases[] = {
      {hostPort + "/view/x.html",
       "the address has no scheme; it must begin with http:// or https://"},
      {"http:/" + hostPort + "/view/x.html", "the address has no host"},
      {"ftp://" + hostPort + "/x", "unsupported scheme \"ftp\"; only http and https are fetched"},
      {"not a url", "the address has no scheme; it must begin with http:// or https://"},
      {"", "the address has no scheme; it must begin with http:// or https://"},
      {"http://例子%2F.测试/view/a.html",
       "the host name \"例子%2F.测试\" cannot be converted to its ASCII form (IDNA): it holds "
       "\"/\", which a host name cannot hold"},
      {"https://%FF.example/",
       "the host name \"%FF.example\" cannot be converted to its ASCII form (IDNA): it is not "
       "UTF-8"},
  };
  auto http = NewHttpClient();
  for (const auto& c : cases) {
    EXPECT_EQ(http->Get(c.url).error.message(), "Get \"" + c.url + "\": " + c.cause);
  }
  EXPECT_EQ(server.Requests().size(), 0u);
  EXPECT_TRUE(http->Get("HTTP://" + hostPort + "/upper").error.ok());
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpClientTest, AddressesGoOutAsTheyStand) {
  HttpServer server([](const HttpRequest&) { return HttpReply{}; });
  const struct {
    std::string path;
    std::string target;
  } cases[] = {
      {"/x/./y/../b/l1_b_1_1.jpg", "/x/./y/../b/l1_b_1_1.jpg"},
      {"//p/b/l1_b_1_1.jpg", "//p/b/l1_b_1_1.jpg"},
      {"/my pano/b/l1_b_1_1.jpg", "/my%20pano/b/l1_b_1_1.jpg"},
      // Bytes beyond ASCII are encoded by libcurl, as they always were.
      {"/全景/%7e/b", "/%e5%85%a8%e6%99%af/%7e/b"},
  };
  auto http = NewHttpClient();
  for (const auto& c : cases) {
    Result<HttpResponse> got = http->Get(server.BaseUrl() + c.path);
    EXPECT_TRUE(got.error.ok()) << c.path << ": " << got.error.message();
  }
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].target, cases[i].target);
  }

  // Through a proxy the whole address is the target, kept as it stands too.
  SetEnvironment("HTTP_PROXY", server.ProxyAddress());
  Result<HttpResponse> proxied = NewHttpClient()->Get("http://img.pano.example/a/../b c/thumb.jpg");
  ASSERT_TRUE(proxied.error.ok()) << proxied.error.message();
  EXPECT_EQ(server.Requests().back().target, "http://img.pano.example/a/../b%20c/thumb.jpg");
}

TEST_F(HttpClientTest, OnlyGzipIsAskedForAndUndone) {
  const std::string page = "<html>scene page</html>";
  HttpServer server([&](const HttpRequest& r) {
    HttpReply reply;
    reply.body = page;
    const std::string coding = r.path.substr(1);
    if (coding == "gzip-member") {
      reply.gzip = true;
    } else if (coding == "x-gzip" || coding == "GZIP") {
      reply.body = testing::Gzip(page);
      reply.headers.emplace_back("Content-Encoding", coding);
    } else if (!coding.empty()) {
      reply.headers.emplace_back("Content-Encoding", coding);
    }
    return reply;
  });
  auto http = NewHttpClient();
  for (const char* coding : {"gzip-member", "x-gzip", "GZIP", "", "identity"}) {
    Result<HttpResponse> got = http->Get(server.BaseUrl() + "/" + coding);
    ASSERT_TRUE(got.error.ok()) << coding << ": " << got.error.message();
    EXPECT_EQ(got.value.body, page) << coding;
  }
  // Any other coding: the body as it arrives, undecoded.
  for (const char* coding : {"br", "deflate", "zstd", "compress", "made-up", "gzip, br"}) {
    Result<HttpResponse> got = http->Get(server.BaseUrl() + "/" + coding);
    ASSERT_TRUE(got.error.ok()) << coding << ": " << got.error.message();
    EXPECT_EQ(got.value.body, page) << coding;
  }
  for (const HttpRequest& r : server.Requests()) EXPECT_EQ(r.headers.at("accept-encoding"), "gzip");
}

TEST_F(HttpClientTest, TheTlsHandshakeHasALimitOfItsOwn) {
  // The server takes the connection, then reads the client's hello for ever,
  // waiting for an HTTP request head that never comes.
  HttpServer silent([](const HttpRequest&) { return HttpReply{}; });
  HttpOptions options;
  options.connectTimeout = std::chrono::milliseconds(20000);
  options.tlsTimeout = std::chrono::milliseconds(1000);
  const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  Result<HttpResponse> got = NewHttpClient(options)->Get(url);
  EXPECT_EQ(got.error.message(), "Get \"" + url + "\": TLS handshake not done within 1 s");
}

TEST_F(HttpClientTest, ProxyVariableIsHonouredInEitherSpelling) {
  HttpServer proxy([](const HttpRequest& r) {
    HttpReply reply;
    reply.body = "via proxy: " + r.Url();
    return reply;
  });
  struct Case {
    std::map<std::string, std::string> variables;
    bool differentVariables;  // the spellings name two variables: not on Windows
  };
  const Case cases[] = {
      {{{"HTTP_PROXY", proxy.ProxyAddress()}}, false},
      {{{"http_proxy", proxy.ProxyAddress()}}, false},
      // The upper-case spelling wins.
      {{{"HTTP_PROXY", proxy.ProxyAddress()}, {"http_proxy", "http://127.0.0.1:1"}}, true},
  };
  std::size_t requests = 0;
  for (const Case& c : cases) {
    if (c.differentVariables && ThisHost() == HostKind::kWindows) continue;
    SetUp();
    for (const auto& [name, value] : c.variables) SetEnvironment(name, value);
    Result<HttpResponse> got = NewHttpClient()->Get("http://viewer.pano.example/view/k.html");
    ASSERT_TRUE(got.error.ok()) << got.error.message();
    EXPECT_EQ(got.value.body, "via proxy: http://viewer.pano.example/view/k.html");
    ASSERT_EQ(proxy.Requests().size(), ++requests);
    EXPECT_TRUE(proxy.Requests().back().proxied());
  }
}

// Through a proxy an https address needs a tunnel to its host and port,
// asked for before any TLS; a proxy that refuses it fails the request.
TEST_F(HttpClientTest, AnHttpsAddressAsksTheProxyForATunnelToItsHost) {
  HttpServer proxy([](const HttpRequest&) {
    HttpReply reply;
    reply.status = 403;
    reply.body = "no tunnels here";
    return reply;
  });
  SetEnvironment("HTTPS_PROXY", proxy.ProxyAddress());
  const struct {
    std::string url;
    std::string tunnel;
  } cases[] = {
      {"https://img.pano.example/panos/1001/f/l1_f_1_1.jpg", "img.pano.example:443"},
      {"HTTPS://viewer.pano.example:8443/view/k.html", "viewer.pano.example:8443"},
  };
  auto http = NewHttpClient();
  for (const auto& c : cases) {
    const Result<HttpResponse> got = http->Get(c.url);
    ASSERT_TRUE(got.error.failed()) << c.url;
    EXPECT_EQ(got.error.message().rfind("Get \"" + c.url + "\": ", 0), 0u) << got.error.message();
    ASSERT_FALSE(proxy.Requests().empty());
    EXPECT_EQ(proxy.Requests().back().method, "CONNECT");
    EXPECT_EQ(proxy.Requests().back().target, c.tunnel);
  }
  EXPECT_EQ(proxy.Requests().size(), 2u);
}

// A host name beyond ASCII goes out in its ASCII form: in the Host header, to
// the proxy (the request's target, the tunnel's CONNECT), against NO_PROXY
// (which names it so) and to the system's proxy settings. libcurl takes every
// *.localhost for loopback, so nothing is looked up.
TEST_F(HttpClientTest, AHostNameBeyondAsciiGoesOutInItsAsciiForm) {
  HttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    reply.status = r.method == "CONNECT" ? 403 : 200;  // no tunnels here
    return reply;
  });
  const std::string port = std::to_string(server.port());
  const std::string here = "xn--fsqu00a.localhost:" + port;
  const struct {
    std::string url;
    std::map<std::string, std::string> variables;
    std::string method;  // of the request that reached the server
    std::string target;
    std::string host;
  } cases[] = {
      {"http://例子.localhost:" + port + "/view/a.html", {}, "GET", "/view/a.html", here},
      {"http://%E4%BE%8B%E5%AD%90.localhost:" + port + "/a", {}, "GET", "/a", here},
      {"http://例子.测试/view/a.html",
       {{"HTTP_PROXY", server.ProxyAddress()}},
       "GET",
       "http://xn--fsqu00a.xn--0zwm56d/view/a.html",
       "xn--fsqu00a.xn--0zwm56d"},
      {"http://BÜCHER.example:8080/x",
       {{"HTTP_PROXY", server.ProxyAddress()}},
       "GET",
       "http://xn--bcher-kva.example:8080/x",
       "xn--bcher-kva.example:8080"},
      {"https://例子.测试/view/a.html",
       {{"HTTPS_PROXY", server.ProxyAddress()}},
       "CONNECT",
       "xn--fsqu00a.xn--0zwm56d:443",
       "xn--fsqu00a.xn--0zwm56d:443"},
      // NO_PROXY names the host by its ASCII form, as libcurl compares it;
      // nothing listens at the proxy's port 1.
      {"http://例子.localhost:" + port + "/b",
       {{"HTTP_PROXY", "http://127.0.0.1:1"}, {"NO_PROXY", "xn--fsqu00a.localhost"}},
       "GET",
       "/b",
       here},
      {"http://例子.localhost:" + port + "/c",
       {{"HTTP_PROXY", server.ProxyAddress()}, {"NO_PROXY", "例子.localhost"}},
       "GET",
       "http://" + here + "/c",
       here},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [name, value] : c.variables) SetEnvironment(name, value);
    const std::size_t before = server.Requests().size();
    const Result<HttpResponse> got = NewHttpClient()->Get(c.url);
    EXPECT_EQ(got.error.ok(), c.method == "GET") << c.url << ": " << got.error.message();
    if (got.error.failed()) {
      EXPECT_EQ(got.error.message().rfind("Get \"" + c.url + "\": ", 0), 0u) << got.error.message();
    }
    const std::vector<HttpRequest> requests = server.Requests();
    ASSERT_EQ(requests.size(), before + 1) << c.url;
    EXPECT_EQ(requests.back().method, c.method) << c.url;
    EXPECT_EQ(requests.back().target, c.target) << c.url;
    EXPECT_EQ(requests.back().host, c.host) << c.url;
  }

  // The system's proxy settings are asked about the address in that form,
  // and a redirect's referrer names it so.
  SetUp();
  HttpServer redirecting([](const HttpRequest& r) {
    return r.path == "/from" ? testing::Redirect("/to", 302) : HttpReply{};
  });
  auto system = std::make_shared<testing::FakeSystemProxy>(
      SystemProxySettings{.autoDetect = false,
                          .scriptUrl = "http://wpad.test/proxy.pac",
                          .proxy = "",
                          .bypass = ""},
      [&](const std::string&, bool) {
        return testing::Answered("PROXY " + redirecting.ProxyAddress().substr(7));
      });
  HttpOptions options;
  options.systemProxy = system;
  const Result<HttpResponse> got = NewHttpClient(options)->Get("http://例子.测试/from");
  EXPECT_TRUE(got.error.ok()) << got.error.message();
  const std::vector<HttpRequest> requests = redirecting.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "http://xn--fsqu00a.xn--0zwm56d/to");
  ASSERT_EQ(requests[1].headers.count("referer"), 1u);
  EXPECT_EQ(requests[1].headers.at("referer"), "http://xn--fsqu00a.xn--0zwm56d/from");
  const std::vector<std::pair<std::string, bool>> asked = system->Asked();
  ASSERT_EQ(asked.size(), 1u);  // one answer for the host, kept for the run
  EXPECT_EQ(asked[0].first, "http://xn--fsqu00a.xn--0zwm56d/from");
}

TEST_F(HttpClientTest, NoProxyHostsGoDirect) {
  HttpServer origin([](const HttpRequest&) {
    HttpReply reply;
    reply.body = "direct";
    return reply;
  });
  SetEnvironment("http_proxy", "http://127.0.0.1:1");
  SetEnvironment("NO_PROXY", "127.0.0.1");
  Result<HttpResponse> got = NewHttpClient()->Get(origin.BaseUrl() + "/");
  ASSERT_TRUE(got.error.ok()) << got.error.message();
  EXPECT_EQ(got.value.body, "direct");
}

// Where no proxy variable is set, the system's settings choose (on Windows,
// its own; here a stand-in): each request goes through the proxy they name
// for its host, and a failed request says so. Nothing is looked up beyond
// loopback: the proxies resolve the host.
TEST_F(HttpClientTest, WithoutProxyVariablesTheSystemsSettingsChooseAndTheErrorSaysSo) {
  HttpServer proxy([](const HttpRequest& r) {
    HttpReply reply;
    reply.body = "via proxy: " + r.Url();
    return reply;
  });
  const std::string refusing = "127.0.0.1:1";  // nothing listens there
  const struct {
    const char* what;
    SystemProxySettings settings;
    ScriptAnswer script;
    std::string body;  // empty: the request fails
    std::string cause;
  } cases[] = {
      {"the fixed proxy",
       {.autoDetect = false,
        .scriptUrl = "",
        .proxy = "http=" + proxy.ProxyAddress().substr(7) + ";https=" + refusing,
        .bypass = ""},
       {},
       "via proxy: http://viewer.pano.example/view/k.html",
       ""},
      {"the script's proxy",
       {.autoDetect = false,
        .scriptUrl = "http://wpad.test/proxy.pac",
        .proxy = refusing,
        .bypass = ""},
       testing::Answered("PROXY " + proxy.ProxyAddress().substr(7) + "; DIRECT"),
       "via proxy: http://viewer.pano.example/view/k.html",
       ""},
      {"a fixed proxy that refuses",
       {.autoDetect = false, .scriptUrl = "", .proxy = refusing, .bypass = ""},
       {},
       "",
       "(proxy http://127.0.0.1:1 from Windows' proxy settings)"},
      {"a script that cannot be had, then a fixed proxy that refuses",
       {.autoDetect = false,
        .scriptUrl = "http://wpad.test/proxy.pac",
        .proxy = refusing,
        .bypass = ""},
       testing::NotHad("could not be downloaded"),
       "",
       "(proxy http://127.0.0.1:1 from Windows' proxy settings; the proxy script "
       "http://wpad.test/proxy.pac in Windows' proxy settings could not be downloaded)"},
  };
  for (const auto& c : cases) {
    HttpOptions options;
    options.systemProxy = std::make_shared<testing::FakeSystemProxy>(
        c.settings, [&c](const std::string&, bool) { return c.script; });
    const std::string url = "http://viewer.pano.example/view/k.html";
    const Result<HttpResponse> got = NewHttpClient(options)->Get(url);
    if (c.body.empty()) {
      const std::string& message = got.error.message();
      EXPECT_EQ(message.rfind("Get \"" + url + "\": ", 0), 0u) << c.what << ": " << message;
      EXPECT_TRUE(message.ends_with(c.cause)) << c.what << ": " << message;
    } else {
      EXPECT_EQ(got.value.body, c.body) << c.what << ": " << got.error.message();
    }
  }
}

// A proxy variable, set and not empty, wins over the system's settings.
TEST_F(HttpClientTest, AProxyVariableWinsOverTheSystemsSettings) {
  HttpServer proxy([](const HttpRequest& r) {
    HttpReply reply;
    reply.body = "via proxy: " + r.Url();
    return reply;
  });
  SetEnvironment("HTTP_PROXY", proxy.ProxyAddress());
  HttpOptions options;
  options.systemProxy = std::make_shared<testing::FakeSystemProxy>(
      SystemProxySettings{
          .autoDetect = false, .scriptUrl = "", .proxy = "127.0.0.1:1", .bypass = ""},
      [](const std::string&, bool) { return testing::Answered("DIRECT"); });
  const Result<HttpResponse> got = NewHttpClient(options)->Get("http://viewer.pano.example/k");
  EXPECT_EQ(got.value.body, "via proxy: http://viewer.pano.example/k") << got.error.message();
}

// A proxy that asks who the user is: 407 with `offers` as its
// Proxy-Authenticate headers, until a request carries one of `accepted` as
// its Proxy-Authorization; then it answers for the origin.
testing::Handler AskingProxy(std::vector<std::string> offers, std::vector<std::string> accepted) {
  return [offers = std::move(offers), accepted = std::move(accepted)](const HttpRequest& r) {
    HttpReply reply;
    const auto given = r.headers.find("proxy-authorization");
    if (given != r.headers.end() &&
        std::find(accepted.begin(), accepted.end(), given->second) != accepted.end()) {
      reply.body = "via proxy: " + r.Url();
      return reply;
    }
    reply.status = 407;
    for (const std::string& offer : offers) reply.headers.emplace_back("Proxy-Authenticate", offer);
    reply.body = "<html>407 Proxy Authentication Required</html>";
    return reply;
  };
}

// Whether each request that reached `server` carried a Proxy-Authorization
// header; none carries Authorization, which would be for the origin.
std::vector<bool> ProxyCredentialsSent(const HttpServer& server) {
  std::vector<bool> sent;
  for (const HttpRequest& r : server.Requests()) {
    EXPECT_EQ(r.headers.count("authorization"), 0u) << r.target;
    sent.push_back(r.headers.count("proxy-authorization") != 0);
  }
  return sent;
}

// The user name and password in the proxy's address, percent-decoded, go to
// the proxy once it has asked, and only then; a redirect to another host
// goes through the same proxy, which has asked for Basic and taken it, so
// it carries Basic at once. The origin never hears of them.
TEST_F(HttpClientTest, TheProxysUserNameAndPasswordGoToItOnlyOnceItAsks) {
  HttpServer proxy([](const HttpRequest& r) {
    if (r.path == "/moved" && r.headers.count("proxy-authorization") != 0) {
      return testing::Redirect("http://img.pano.example/b/l1_b_1_1.jpg");
    }
    return AskingProxy({"Basic realm=\"corp\""}, {"Basic Q09SUFx1c2VyOnBAc3M6dy9vJXJk"})(r);
  });
  SetEnvironment("HTTP_PROXY", "http://CORP%5Cuser:p%40ss%3Aw%2Fo%25rd@127.0.0.1:" +
                                   std::to_string(proxy.port()));
  const Result<HttpResponse> got = NewHttpClient()->Get("http://viewer.pano.example/moved");
  ASSERT_TRUE(got.error.ok()) << got.error.message();
  EXPECT_EQ(got.value.body, "via proxy: http://img.pano.example/b/l1_b_1_1.jpg");
  EXPECT_EQ(ProxyCredentialsSent(proxy), (std::vector<bool>{false, true, true}));
}

// The strongest scheme that the proxy offers is used: no Basic goes to a
// proxy that takes Digest.
TEST_F(HttpClientTest, AProxyThatOffersDigestGetsNoBasic) {
  if (ThisHost() == HostKind::kWindows) {
    // Digest goes through SSPI's WDigest there, which Wine lacks: libcurl
    // does not count an offer that it cannot answer.
    GTEST_SKIP() << "no WDigest";
  }
  HttpServer proxy([](const HttpRequest& r) {
    const auto given = r.headers.find("proxy-authorization");
    if (given != r.headers.end() && given->second.starts_with("Digest username=\"user\"")) {
      HttpReply reply;
      reply.body = "digest";
      return reply;
    }
    return AskingProxy(
        {"Digest realm=\"corp\", nonce=\"abc\", qop=\"auth\"", "Basic realm=\"corp\""}, {})(r);
  });
  SetEnvironment("HTTP_PROXY", "http://user:secret@127.0.0.1:" + std::to_string(proxy.port()));
  const Result<HttpResponse> got = NewHttpClient()->Get("http://viewer.pano.example/k.html");
  ASSERT_TRUE(got.error.ok()) << got.error.message();
  EXPECT_EQ(got.value.body, "digest");
  ASSERT_EQ(proxy.Requests().size(), 2u);
  EXPECT_EQ(proxy.Requests()[0].headers.count("proxy-authorization"), 0u);
}

// A proxy's 407 fails the request, over http (the answer to the request
// itself) and over https (the answer to the tunnel), with what the proxy
// asked for, what was tried and what the user can do; never with the
// password, and never read as the page.
TEST_F(HttpClientTest, AProxysRefusalSaysWhatItAskedForAndWhatToDo) {
  HttpServer proxy(AskingProxy({"Basic realm=\"corp\""}, {}));
  const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
  const struct {
    const char* variable;
    std::string proxy;
    std::string url;
    std::string cause;
    std::vector<bool> credentialsSent;
  } cases[] = {
      {"HTTP_PROXY",
       "http://" + at,
       "http://viewer.pano.example/view/k.html",
       "proxy http://" + at +
           " asks for a user name and password (Basic); give them in HTTP_PROXY and "
           "HTTPS_PROXY as http://user:password@" +
           at + ", with @ : / % written %40 %3A %2F %25",
       {false}},
      {"HTTPS_PROXY",
       at,
       "https://viewer.pano.example/view/k.html",
       "proxy http://" + at +
           " asks for a user name and password (Basic); give them in HTTP_PROXY and "
           "HTTPS_PROXY as http://user:password@" +
           at + ", with @ : / % written %40 %3A %2F %25",
       {false}},
      {"HTTP_PROXY",
       "http://user:wrong@" + at,
       "http://viewer.pano.example/view/k.html",
       "proxy http://" + at + " refused the user name and password given in HTTP_PROXY (Basic)",
       {false, true}},
      {"HTTPS_PROXY",
       "http://user:wrong@" + at,
       "https://viewer.pano.example/view/k.html",
       "proxy http://" + at + " refused the user name and password given in HTTPS_PROXY (Basic)",
       {false, true}},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SetUp();
    SetEnvironment(c.variable, c.proxy);
    const Result<HttpResponse> got = NewHttpClient()->Get(c.url);
    EXPECT_EQ(got.error.message(), "Get \"" + c.url + "\": " + c.cause) << c.proxy;
    EXPECT_EQ(got.value.body, "") << c.proxy;
    const std::vector<bool> sent = ProxyCredentialsSent(proxy);
    EXPECT_EQ(std::vector<bool>(sent.begin() + static_cast<long>(seen), sent.end()),
              c.credentialsSent)
        << c.proxy;
    seen = sent.size();
  }
}

// Without a user name and password the user's own logon answers a proxy
// that asks for it; with no Kerberos ticket to be had, the proxy refuses,
// and the user is told what it wanted.
TEST_F(HttpClientTest, AProxyThatAsksForTheLogonIsToldWhatWasTried) {
  const testing::TempDir empty;
  const testing::ScopedEnvironment cache("KRB5CCNAME",
                                         "FILE:" + (empty.path() / "no-tickets").string());
  HttpServer proxy(AskingProxy({"Negotiate"}, {}));
  const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
  SetEnvironment("HTTP_PROXY", "http://" + at);
  const Result<HttpResponse> got = NewHttpClient()->Get("http://viewer.pano.example/view/k.html");
  // Windows' SSPI would run Negotiate with a given user name and password
  // as well; GSS-API only has the ticket.
  const std::string refused =
      ThisHost() == HostKind::kWindows
          ? "refused the Windows logon; or give a user name and password in HTTP_PROXY and "
            "HTTPS_PROXY as http://user:password@" +
                at + ", with @ : / % written %40 %3A %2F %25"
          : "refused the Kerberos ticket (kinit gets one)";
  EXPECT_EQ(got.error.message(), "Get \"http://viewer.pano.example/view/k.html\": proxy http://" +
                                     at + " asks for authentication (Negotiate) and " + refused);
  EXPECT_EQ(ProxyCredentialsSent(proxy).front(), false);
}

// Only a proxy's 407 is a refusal: a server's own is a page like any other.
TEST_F(HttpClientTest, AServersOwn407IsAPage) {
  HttpServer server(AskingProxy({"Basic realm=\"corp\""}, {}));
  const Result<HttpResponse> got = NewHttpClient()->Get(server.BaseUrl() + "/view/k.html");
  ASSERT_TRUE(got.error.ok()) << got.error.message();
  EXPECT_EQ(got.value.status, 407);
  EXPECT_EQ(got.value.body, "<html>407 Proxy Authentication Required</html>");
}

// alice:pw, as Basic sends it.
constexpr const char* kAliceBasic = "Basic YWxpY2U6cHc=";

// The schemes of each request's Proxy-Authorization that `proxy` saw, ""
// for none; `toServer` picks those through its tunnels instead, which are
// to carry neither Proxy-Authorization nor Authorization.
std::vector<std::string> SchemesSeen(const testing::ProxyServer& proxy, bool toServer = false) {
  std::vector<std::string> seen;
  for (const testing::ProxyRequest& r : proxy.Requests()) {
    if (r.toServer != toServer) continue;
    EXPECT_EQ(r.headers.count("authorization"), 0u) << r.target;
    seen.push_back(r.ProxyScheme());
  }
  return seen;
}

// The servers behind a proxy of the test's own, over TLS: their certificate
// names viewer.pano.example and img.pano.example, from a CA that the client
// trusts while the tests run. One CA serves every test of a run, since the
// Windows client's chain engine reads the Root store once, at its first
// check; its name is the run's own, since the store tells certificates
// apart by issuer and serial number.
struct ServersBehind {
  testing::Key caKey = testing::NewKey();
  testing::Certificate ca = testing::NewCertificate(
      {.commonName = "panofetch http test CA " + std::to_string(std::random_device()()),
       .ca = true},
      caKey.get(), nullptr, nullptr);
  testing::Key key = testing::NewKey();
  testing::Certificate certificate =
      testing::NewCertificate({.commonName = "viewer.pano.example",
                               .altNames = "DNS:viewer.pano.example,DNS:img.pano.example"},
                              key.get(), ca.get(), caKey.get());
  testing::TempDir dir;
  testing::TrustedRoot trusted{ca.get(), dir.path()};
};

const ServersBehind& Behind() {
  static const ServersBehind servers;
  return servers;
}

// A proxy that asks for Basic and takes alice's, then fails: it closes, or
// holds the connection without a word, or grants the tunnel and closes it.
// None of that is a refusal: the cause is libcurl's, or the client's own
// limit on a stall (over http) or on the handshake, which the tunnel is part
// of (over https).
TEST_F(HttpClientTest, AProxyThatTookThePasswordAndThenFailedIsNotSaidToRefuse) {
  using Then = testing::ProxyAnswer::Then;
  const struct {
    const char* variable;
    std::string url;
    testing::ProxyAnswer accepted;
    std::string cause;
    std::vector<std::string> seen;
  } cases[] = {
      {"HTTP_PROXY",
       "http://viewer.pano.example/view/k.html",
       {.then = Then::kClose},
       "Empty reply from server",
       // libcurl tries a kept connection that closed once more, on a new one.
       {"", "Basic", "Basic"}},
      {"HTTP_PROXY",
       "http://viewer.pano.example/view/k.html",
       {.then = Then::kHold},
       "no data received for 1 s",
       {"", "Basic"}},
      {"HTTPS_PROXY",
       "https://viewer.pano.example/view/k.html",
       {.then = Then::kClose},
       "Proxy CONNECT aborted",
       {"", "Basic"}},
      {"HTTPS_PROXY",
       "https://viewer.pano.example/view/k.html",
       {.then = Then::kHold},
       "TLS handshake not done within 1 s",
       {"", "Basic"}},
      {"HTTPS_PROXY",
       "https://viewer.pano.example/view/k.html",
       {.status = 200, .then = Then::kClose},
       "OpenSSL SSL_connect: SSL_ERROR_SYSCALL in connection to viewer.pano.example:443 ",
       {"", "Basic"}},
  };
  HttpOptions options;
  options.stallTimeout = std::chrono::milliseconds(1000);
  options.tlsTimeout = std::chrono::milliseconds(1000);
  for (const auto& c : cases) {
    testing::ProxyServer proxy([&c](const testing::ProxyRequest& r) {
      if (r.ProxyScheme().empty()) {
        return testing::ProxyAnswer{.status = 407,
                                    .headers = {{"Proxy-Authenticate", "Basic realm=\"corp\""}},
                                    .body = "<html>407</html>"};
      }
      return c.accepted;
    });
    SetUp();
    SetEnvironment(c.variable, "http://alice:pw@127.0.0.1:" + std::to_string(proxy.port()));
    const Result<HttpResponse> got = NewHttpClient(options)->Get(c.url);
    EXPECT_EQ(got.error.message(), "Get \"" + c.url + "\": " + c.cause);
    EXPECT_EQ(SchemesSeen(proxy), c.seen) << c.cause;
  }
}

// A 407 that comes through a tunnel, or through a SOCKS proxy, is the
// server's own page, returned as any other; there is no proxy to blame.
TEST_F(HttpClientTest, A407FromBehindATunnelOrASocksProxyIsThePage) {
  const ServersBehind& servers = Behind();
  testing::ProxyServer proxy(
      [](const testing::ProxyRequest& r) {
        if (!r.toServer) return testing::ProxyAnswer{.status = 200};  // the tunnel
        return testing::ProxyAnswer{.status = 407,
                                    .headers = {{"Proxy-Authenticate", "Basic realm=\"corp\""}},
                                    .body = "<html>the server's 407</html>"};
      },
      servers.certificate.get(), servers.key.get());
  const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
  const struct {
    const char* variable;
    std::string proxy;
    std::string url;
  } cases[] = {
      {"HTTPS_PROXY", "http://" + at, "https://viewer.pano.example/view/k.html"},
      {"HTTP_PROXY", "socks5h://" + at, "http://viewer.pano.example/view/k.html"},
  };
  HttpOptions options;
  options.caFile = servers.trusted.caFile();
  for (const auto& c : cases) {
    SetUp();
    SetEnvironment(c.variable, c.proxy);
    const Result<HttpResponse> got = NewHttpClient(options)->Get(c.url);
    ASSERT_TRUE(got.error.ok()) << c.proxy << ": " << got.error.message();
    EXPECT_EQ(got.value.status, 407) << c.proxy;
    EXPECT_EQ(got.value.body, "<html>the server's 407</html>") << c.proxy;
    ASSERT_FALSE(proxy.Requests().empty());
    EXPECT_TRUE(proxy.Requests().back().toServer) << c.proxy;
    EXPECT_EQ(proxy.Requests().back().target, "/view/k.html") << c.proxy;
  }
}

// A user name or password with a control character in it, percent-encoded,
// cannot go out whole in a header: the proxy's address is refused, and
// nothing reaches the proxy, rather than a name or password cut short, or
// the logon in their place.
TEST_F(HttpClientTest, ACredentialWithAControlCharacterIsNotSent) {
  HttpServer proxy(AskingProxy({"Basic realm=\"corp\""}, {}));
  const std::string at = "@127.0.0.1:" + std::to_string(proxy.port());
  const struct {
    const char* variable;
    std::string proxy;
    std::string url;
  } cases[] = {
      {"HTTP_PROXY", "http://alice%00:pw" + at, "http://viewer.pano.example/view/k.html"},
      {"HTTP_PROXY", "http://alice:p%0Aw" + at, "http://viewer.pano.example/view/k.html"},
      {"HTTP_PROXY", "http://alice:p%7Fw" + at, "http://viewer.pano.example/view/k.html"},
      {"HTTPS_PROXY", "http://al%0Dice:pw" + at, "https://viewer.pano.example/view/k.html"},
  };
  for (const auto& c : cases) {
    SetUp();
    SetEnvironment(c.variable, c.proxy);
    EXPECT_EQ(NewHttpClient()->Get(c.url).error.message(),
              "Get \"" + c.url + "\": the proxy's address in " + c.variable + " cannot be read");
  }
  EXPECT_EQ(proxy.Requests().size(), 0u);
}

// A proxy that has asked for Basic once, and taken it, gets it at once from
// then on, as browsers give it: over http with each request, and with each
// tunnel's CONNECT. Nothing goes to a proxy before its own first 407, and
// nothing to the servers through a tunnel.
TEST_F(HttpClientTest, AProxyThatTookBasicGetsItAtOnceAndNoOneElseDoes) {
  const ServersBehind& servers = Behind();
  testing::ProxyServer tunnels(
      [](const testing::ProxyRequest& r) {
        if (r.toServer) return testing::ProxyAnswer{.status = 200, .body = "page " + r.target};
        if (r.headers.count("proxy-authorization") != 0 &&
            r.headers.at("proxy-authorization") == kAliceBasic) {
          return testing::ProxyAnswer{.status = 200};
        }
        return testing::ProxyAnswer{.status = 407,
                                    .headers = {{"Proxy-Authenticate", "Basic realm=\"corp\""}}};
      },
      servers.certificate.get(), servers.key.get());
  HttpServer plain(AskingProxy({"Basic realm=\"corp\""}, {kAliceBasic}));
  SetEnvironment("HTTPS_PROXY", "http://alice:pw@127.0.0.1:" + std::to_string(tunnels.port()));
  SetEnvironment("HTTP_PROXY", "http://alice:pw@127.0.0.1:" + std::to_string(plain.port()));
  HttpOptions options;
  options.caFile = servers.trusted.caFile();
  auto http = NewHttpClient(options);
  const std::pair<std::string, std::string> pages[] = {
      {"https://viewer.pano.example/view/k.html", "page /view/k.html"},
      // Another host, another tunnel.
      {"https://img.pano.example/panos/1/f/l1_f_1_1.jpg", "page /panos/1/f/l1_f_1_1.jpg"},
      {"http://viewer.pano.example/view/k.html",
       "via proxy: http://viewer.pano.example/view/k.html"},
      {"http://img.pano.example/panos/1/f/l1_f_1_1.jpg",
       "via proxy: http://img.pano.example/panos/1/f/l1_f_1_1.jpg"},
  };
  for (const auto& [url, body] : pages) {
    const Result<HttpResponse> got = http->Get(url);
    EXPECT_EQ(got.value.body, body) << url << ": " << got.error.message();
  }
  EXPECT_EQ(SchemesSeen(tunnels), (std::vector<std::string>{"", "Basic", "Basic"}));
  EXPECT_EQ(SchemesSeen(tunnels, true), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(ProxyCredentialsSent(plain), (std::vector<bool>{false, true, true}));
}

// A proxy that took Basic and then refuses the Basic sent to it at once is
// asked again from the start, once: without credentials, then with what it
// asks for now. Its refusal then says what was tried, and the next request
// asks afresh.
TEST_F(HttpClientTest, AProxyThatRefusesTheBasicItTookIsAskedAgainOnce) {
  const struct {
    const char* offerLater;  // what the proxy asks for once /first is done
    bool digest;             // Digest, which goes through SSPI's WDigest on Windows
    std::string result;      // the second request's body or error, PORT the proxy's
    // The schemes of what the proxy saw, for the first request, the second
    // and the third.
    std::vector<std::string> seen;
  } cases[] = {
      {.offerLater = "Basic realm=\"corp\"",
       .digest = false,
       .result = "Get \"http://viewer.pano.example/second\": proxy http://127.0.0.1:PORT refused "
                 "the user name and password given in HTTP_PROXY (Basic)",
       .seen = {"", "Basic", "Basic", "", "Basic", "", "Basic"}},
      {.offerLater = "Digest realm=\"corp\", nonce=\"abc\", qop=\"auth\"",
       .digest = true,
       .result = "digest",
       .seen = {"", "Basic", "Basic", "", "Digest", "", "Digest"}},
  };
  for (const auto& c : cases) {
    if (c.digest && ThisHost() == HostKind::kWindows) continue;  // Wine lacks WDigest
    testing::ProxyServer proxy([&c](const testing::ProxyRequest& r) {
      const bool first = r.target == "http://viewer.pano.example/first";
      const auto given = r.headers.find("proxy-authorization");
      if (first && given != r.headers.end() && given->second == kAliceBasic) {
        return testing::ProxyAnswer{.status = 200, .body = "first"};
      }
      if (!first && r.ProxyScheme() == "Digest") {
        return testing::ProxyAnswer{.status = 200, .body = "digest"};
      }
      return testing::ProxyAnswer{
          .status = 407,
          .headers = {{"Proxy-Authenticate", first ? "Basic realm=\"corp\"" : c.offerLater}}};
    });
    SetUp();
    SetEnvironment("HTTP_PROXY", "http://alice:pw@127.0.0.1:" + std::to_string(proxy.port()));
    auto http = NewHttpClient();
    ASSERT_EQ(http->Get("http://viewer.pano.example/first").value.body, "first");
    ASSERT_EQ(SchemesSeen(proxy), (std::vector<std::string>{"", "Basic"}));
    const Result<HttpResponse> second = http->Get("http://viewer.pano.example/second");
    std::string expected = c.result;
    if (const std::size_t port = expected.find("PORT"); port != std::string::npos) {
      expected.replace(port, 4, std::to_string(proxy.port()));
    }
    EXPECT_EQ(second.error.ok() ? second.value.body : second.error.message(), expected);
    http->Get("http://viewer.pano.example/third");
    EXPECT_EQ(SchemesSeen(proxy), c.seen) << c.offerLater;
  }
}

TEST_F(HttpClientTest, OneConnectionServesSeveralRequests) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = "face";
    return reply;
  });
  auto http = NewHttpClient();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(http->Get(server.BaseUrl() + "/f").error.ok());
  EXPECT_EQ(server.Connections(), 1);
}

// What the client's certificate check may take for granted of libcurl: a
// request that the pre-request callback refuses takes its connection along,
// so that the next request for the host opens a new one.
TEST(CurlTest, ARequestRefusedBeforeItGoesOutClosesItsConnection) {
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = "face";
    return reply;
  });
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  const std::string url = server.BaseUrl() + "/f";
  const auto get = [&](bool refuse) {
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION,
        +[](char*, size_t size, size_t count, void*) { return size * count; });
    curl_easy_setopt(
        curl, CURLOPT_PREREQFUNCTION, +[](void* refused, char*, char*, int, int) {
          return *static_cast<bool*>(refused) ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
        });
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &refuse);
    return curl_easy_perform(curl);
  };
  EXPECT_EQ(get(false), CURLE_OK);
  EXPECT_EQ(get(false), CURLE_OK);
  EXPECT_EQ(server.Connections(), 1);  // kept between requests that went out
  EXPECT_EQ(get(true), CURLE_ABORTED_BY_CALLBACK);
  EXPECT_EQ(get(false), CURLE_OK);
  EXPECT_EQ(get(false), CURLE_OK);
  EXPECT_EQ(server.Connections(), 2);
  EXPECT_EQ(server.Requests().size(), 4u);
  curl_easy_cleanup(curl);
}

TEST_F(HttpClientTest, BrokenBodiesFailAsReads) {
  HttpServer server([](const HttpRequest& r) {
    HttpReply reply;
    reply.body = std::string(r.path == "/big" ? 100000 : 10000, 'y');
    if (r.path == "/cut") reply.cutAfter = 1000;
    if (r.path == "/stall") reply.stallAfterHeaders = std::chrono::milliseconds(4000);
    if (r.path == "/big") reply.gzip = true;  // small on the wire, large once inflated
    if (r.path == "/badgzip") {
      reply.headers.emplace_back("Content-Encoding", "gzip");
      reply.body = "definitely not gzip data";
    }
    return reply;
  });
  HttpOptions options;
  options.stallTimeout = std::chrono::milliseconds(1000);
  options.maxBodyBytes = 50000;
  auto http = NewHttpClient(options);
  const std::pair<const char*, const char*> cases[] = {
      {"/cut", "transfer closed"},
      {"/stall", "no data received for 1 s"},
      {"/big", "body larger than 50000 bytes"},
      {"/badgzip", "ontent"},  // curl's words on the bad content encoding
  };
  for (const auto& [path, cause] : cases) {
    const std::string url = server.BaseUrl() + path;
    Result<HttpResponse> got = http->Get(url);
    ASSERT_TRUE(got.error.failed()) << path;
    EXPECT_EQ(got.error.message().rfind("read body of \"" + url + "\": ", 0), 0u)
        << got.error.message();
    EXPECT_NE(got.error.message().find(cause), std::string::npos) << got.error.message();
  }
}

TEST_F(HttpClientTest, ASlowButMovingBodyRunsToItsEnd) {
  // About 20 bytes a second for two seconds, under a one-second stall limit:
  // slow, but never a second without a byte.
  HttpServer server([](const HttpRequest&) {
    HttpReply reply;
    reply.body = std::string(40, 's');
    reply.dripEvery = std::chrono::milliseconds(50);
    return reply;
  });
  HttpOptions options;
  options.stallTimeout = std::chrono::milliseconds(1000);
  Result<HttpResponse> got = NewHttpClient(options)->Get(server.BaseUrl() + "/slow");
  ASSERT_TRUE(got.error.ok()) << got.error.message();
  EXPECT_EQ(got.value.body, std::string(40, 's'));
}

}  // namespace
}  // namespace panofetch
