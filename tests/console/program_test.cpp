// The real program, driven through its console as a user would drive it.
#include <gtest/gtest.h>

#include <string>

#include "dialogue_texts.h"
#include "testing/http_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;
using testing::kBadAddress;
using testing::kBanner;
using testing::kChoiceOutOfRange;
using testing::kChoicePrompt;
using testing::kClosing;
using testing::kListHeading;
using testing::kNegativeChoice;
using testing::kNoSceneFound;
using testing::kSeveralScenes;
using testing::ProgramRun;
using testing::ProgramSpec;
using testing::TempDir;

// `json` becomes the value of jsonList and must be the whole array, its brackets included.
std::string Page(const std::string& json) {
  return "<html><script>window.data={x:[{}],jsonList:" + json + "};</script></html>";
}

// Scene pages on a fake viewer host, reached through the proxy variables.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest()
      : server_([this](const HttpRequest& r) {
          // Looks the path up at each request, so a test can fill `pages_` after the server has
          // started. The count checks matter: `pages_[r.path]` on an unknown path would insert an
          // empty page, and the status line after it would then answer 200.
          HttpReply reply;
          reply.body = pages_.count(r.path) ? pages_[r.path] : "<html>404</html>";
          reply.status = pages_.count(r.path) ? 200 : 404;
          return reply;
        }) {}

  ProgramRun Run(const std::string& input) { return testing::RunProgram(Spec(input)); }

  ProgramSpec Spec(const std::string& input) {
    ProgramSpec spec;
    spec.program = PANOFETCH_TEST_PROGRAM;
    spec.input = input;
    spec.cwd = dir_.path();
    // The proxy variable brings requests for the made-up viewer host to `server_`. The others are
    // cleared so that settings of the machine running the test cannot divert them.
    spec.env = {{"HTTP_PROXY", server_.ProxyAddress()},
                {"HTTPS_PROXY", std::nullopt},
                {"http_proxy", std::nullopt},
                {"https_proxy", std::nullopt},
                {"NO_PROXY", std::nullopt},
                {"no_proxy", std::nullopt}};
    spec.timeout = std::chrono::seconds(30);
    return spec;
  }

  // Declared before `server_`, whose handler reads it: the map exists before the server starts and
  // is destroyed after it.
  std::map<std::string, std::string> pages_;
  HttpServer server_;
  TempDir dir_;
};

TEST_F(ProgramTest, EmptyAddressEndsAtOnceWithoutARequest) {
  // Four inputs without a word: no line at all, an empty line, ASCII white space with a carriage
  // return, and U+3000.
  for (const char* input : {"", "\n", "   \t \r\n", "\xE3\x80\x80\n"}) {
    ProgramRun run = Run(input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, kBanner + kBadAddress);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ProgramTest, ListsSubScenesAndRefusesChoicesOutOfRange) {
  std::string son;
  // Ten entries take the numbering to two digits and make 11 the first choice out of range.
  for (int i = 1; i <= 10; ++i) {
    son += std::string(i > 1 ? "," : "") + "{\"name\":\"场景" + std::to_string(i) +
           "\",\"preview\":\"/p/" + std::to_string(i) + "/thumb.jpg\"}";
  }
  pages_["/view/k.html"] = Page("[{\"id\":1,\"name\":\"馆\",\"son\":[" + son + "]}]");
  std::string list = kListHeading;
  for (int i = 1; i <= 10; ++i) list += std::to_string(i) + " : 场景" + std::to_string(i) + "\n";

  // Leading spaces and a second word surround the address; the URL checked at the end shows that
  // only the first word was requested.
  const std::string url = "  http://viewer.pano.example/view/k.html  second-word\n";
  ProgramRun tooBig = Run(url + "11\n");
  EXPECT_EQ(tooBig.exitCode, 0);
  EXPECT_EQ(tooBig.err, kBanner + list + kChoicePrompt + kChoiceOutOfRange);

  ProgramRun negative = Run(url + "-1\n");
  EXPECT_EQ(negative.exitCode, 0);
  EXPECT_EQ(negative.err, kBanner + list + kChoicePrompt + kNegativeChoice);

  // One page request for each of the two runs: a refused choice fetches no face. The assertion
  // also guards the index below.
  ASSERT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(server_.Requests()[0].Url(), "http://viewer.pano.example/view/k.html");
}

TEST_F(ProgramTest, PagesWithoutExactlyOneSceneGoToTheClosingHint) {
  pages_["/none.html"] = "<html>no list</html>";
  // Two entries in the outer list are two scenes, whatever their sub-scenes hold.
  pages_["/two.html"] = Page("[{\"son\":[{}]},{\"son\":[{}]}]");
  const struct {
    const char* path;
    std::string message;
  } cases[] = {
      {"/none.html", kNoSceneFound},
      {"/two.html", kSeveralScenes},
      {"/missing.html", kNoSceneFound},  // a 404 page is read like any other
  };
  for (const auto& c : cases) {
    // The second line end answers the closing pause; no choice is asked for on these pages.
    ProgramRun run = Run(std::string("http://viewer.pano.example") + c.path + "\n\n");
    EXPECT_EQ(run.exitCode, 0) << c.path;
    EXPECT_EQ(run.err, kBanner + c.message + kClosing) << c.path;
  }
}

TEST_F(ProgramTest, EmptySubSceneList) {
  // The `tags` array makes the list's text end in "}]}]", the front of the end marker, as a list
  // with sub-scenes does. With the empty `son` last it would end in "[]}]".
  pages_["/empty.html"] = Page("[{\"id\":1,\"son\":[],\"tags\":[{}]}]");
  // 0 exports all of nothing and goes on to the closing hint, where the input has already ended; 1
  // is above the count of 0 and is refused.
  ProgramRun all = Run("http://viewer.pano.example/empty.html\n0\n");
  EXPECT_EQ(all.exitCode, 0);
  EXPECT_EQ(all.err, kBanner + kListHeading + kChoicePrompt + kClosing);
  ProgramRun one = Run("http://viewer.pano.example/empty.html\n1\n");
  EXPECT_EQ(one.err, kBanner + kListHeading + kChoicePrompt + kChoiceOutOfRange);
}

TEST_F(ProgramTest, FailedPageRequestStopsWithStatusTwo) {
  int closedPort;
  {
    // The server lives only for this block, which yields a port number that was just in use and
    // now has no listener.
    HttpServer gone([](const HttpRequest&) { return HttpReply{}; });
    closedPort = gone.port();
  }
  ProgramSpec spec;
  spec.program = PANOFETCH_TEST_PROGRAM;
  const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/view/k.html";
  // The lines after the address would answer the choice and the closing pause if the dialogue
  // wrongly went on.
  spec.input = url + "\n0\n\n";
  spec.cwd = dir_.path();
  // Without a proxy the request goes straight to the closed port.
  spec.env = {{"HTTP_PROXY", std::nullopt}, {"http_proxy", std::nullopt}};
  ProgramRun run = testing::RunProgram(spec);
  EXPECT_EQ(run.exitCode, 2);
  // Only the start is compared, since the cause after it is worded by the system. Stopping here on
  // a mismatch also keeps `back()` below from an empty string.
  ASSERT_EQ(run.err.rfind(kBanner + "Get \"" + url + "\": ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.back(), '\n');
  EXPECT_EQ(run.err.find("请到如下地址"), std::string::npos);
  EXPECT_EQ(run.out, "");
}

// A reader of the output that has gone (a pipeline whose last program ended)
// changes no exit status: the writes fail and are dropped.
TEST_F(ProgramTest, EveryEndKeepsItsStatusWhenNobodyReadsTheOutput) {
  pages_["/none.html"] = "<html>no list</html>";
  pages_["/one.html"] = Page("[{\"son\":[{\"name\":\"a\",\"preview\":\"/p/thumb.jpg\"}]}]");
  int closedPort;
  {
    HttpServer gone([](const HttpRequest&) { return HttpReply{}; });
    closedPort = gone.port();
  }
  // One input for each way to end: bad address, no scene, choice too large, negative choice and
  // failed request.
  const struct {
    std::string input;
    int exitCode;
  } cases[] = {
      {"\n", 0},
      {"http://viewer.pano.example/none.html\n\n", 0},
      {"http://viewer.pano.example/one.html\n2\n", 0},
      {"http://viewer.pano.example/one.html\n-1\n", 0},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/view/k.html\n", 2},
  };
  for (const auto& c : cases) {
    ProgramSpec spec = Spec(c.input);
    // Keeps the last case away from the fixture's proxy, which would answer with its 404 page;
    // that reads as no scene found and ends with 0 instead of 2.
    spec.env["NO_PROXY"] = "127.0.0.1";
    spec.outputUnread = true;
    EXPECT_EQ(testing::RunProgram(spec).exitCode, c.exitCode) << c.input;
  }
}

}  // namespace
}  // namespace panofetch
