// The sample service's request log, which the proxy lanes read to show that
// no proxy credentials reached the origin: the header names that a request
// carried, never their values.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sample_service.h"

namespace panofetch::sample {
namespace {

TEST(RequestLogLineTest, NamesTheAuthorizationHeadersARequestCarried) {
  const struct {
    std::string host;
    std::map<std::string, std::string> headers;
    const char* line;
  } cases[] = {
      {"viewer.pano.example", {{"accept", "*/*"}}, "GET /view/sample.html viewer.pano.example -"},
      {"viewer.pano.example",
       {{"proxy-authorization", "Basic YWxpY2U6eA=="}},
       "GET /view/sample.html viewer.pano.example Proxy-Authorization"},
      {"viewer.pano.example",
       {{"authorization", "Basic YWxpY2U6eA=="}},
       "GET /view/sample.html viewer.pano.example Authorization"},
      {"viewer.pano.example",
       {{"authorization", "Basic YWxpY2U6eA=="}, {"proxy-authorization", "Negotiate YII="}},
       "GET /view/sample.html viewer.pano.example Proxy-Authorization,Authorization"},
      {"", {}, "GET /view/sample.html - -"},
  };
  for (const auto& c : cases) {
    testing::HttpRequest request;
    request.method = "GET";
    request.target = "/view/sample.html";
    request.host = c.host;
    request.headers = c.headers;
    EXPECT_EQ(RequestLogLine(request), c.line);
  }
}

}  // namespace
}  // namespace panofetch::sample
