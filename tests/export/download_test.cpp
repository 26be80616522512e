/*
 * Checks that downloadFile stores the body it receives, whatever the HTTP status, and leaves an
 * earlier face file alone when the request fails. A table of cases runs it on a fake client with a
 * fixed reply; the fixture then repeats it with the real client and a loopback server, which adds
 * a body cut off midway and the reuse of a connection. The paths are relative, so each test enters
 * its own scratch folder before it touches a file.
 */
#include "export/download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "testing/environment.h"
#include "testing/fake_http_client.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/system_words.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::FakeHttpClient;
using testing::HttpReply;
using testing::HttpRequest;
using testing::HttpServer;
using testing::ReadFile;
using testing::Response;
using testing::ScopedCurrentDir;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kDate = "20261214";
// The leading slash is the separator: "Hall", the date and this name join into
// Hall20261214/l1_b_1_1.jpg with nothing added between them.
const std::string kFace = "/l1_b_1_1.jpg";
const std::string kTarget = "output/Hall20261214/l1_b_1_1.jpg";

struct DownloadCase {
  std::string what;
  bool sceneFolder;                    // whether output/Hall20261214 is a folder
  std::optional<std::string> earlier;  // the face file before the download
  Result<HttpResponse> reply;
  std::string error;                 // "" for success
  std::optional<std::string> after;  // the face file afterwards; nullopt for none
};

TEST(DownloadFileTest, StoresTheBodyOrLeavesTheFile) {
  const Error refused = Error::Fail("Get \"https://img/x\": Could not connect to server");
  // The wording for a missing folder depends on the system, so the expected text is obtained at
  // run time.
  const std::string missing = testing::SystemWords(testing::FileFailure::kNoSuchFolder);
  // An empty body still replaces the earlier file, leaving it with no bytes. In the row with the
  // shorter body, 1000 old bytes give way to 3, so a write that did not drop the old content would
  // leave a tail of o's.
  const std::vector<DownloadCase> cases = {
      {"image", true, std::nullopt, Response(200, "\xff\xd8 image \xff\xd9"), "",
       "\xff\xd8 image \xff\xd9"},
      {"error page is stored as is", true, std::nullopt, Response(404, "<html>404</html>"), "",
       "<html>404</html>"},
      {"empty body", true, "earlier", Response(200, ""), "", ""},
      {"shorter body leaves nothing of the old", true, std::string(1000, 'o'), Response(200, "new"),
       "", "new"},
      {"failed request", true, "earlier", {{}, refused}, refused.message(), "earlier"},
      {"scene folder missing", false, std::nullopt, Response(200, "body"),
       "open ./output/Hall20261214/l1_b_1_1.jpg: " + missing, std::nullopt},
  };
  for (const DownloadCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    ScopedCurrentDir cwd(temp.path());
    // The output root exists in every row; the scene folder only where the row asks for it,
    // because downloadFile reports a missing one and does not make it.
    fs::create_directory("output");
    if (c.sceneFolder) fs::create_directory("output/Hall20261214");
    if (c.earlier) WriteFile(kTarget, *c.earlier);

    FakeHttpClient http(c.reply);
    const Error error = downloadFile(http, "Hall", "https://img/x", kFace, kDate);
    EXPECT_EQ(error.message(), c.error);
    EXPECT_EQ(error.failed(), !c.error.empty());
    EXPECT_EQ(fs::exists(kTarget), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(ReadFile(kTarget), *c.after);
    }
    // Holds for the failing rows too: a failed request is not repeated, and the missing folder
    // does not keep the request from being made.
    EXPECT_EQ(http.urls, std::vector<std::string>{"https://img/x"}) << "fetched once";
    if (c.sceneFolder) {
      // The empty braces become a default directory_iterator, which is the end of a listing, so
      // the distance is the number of entries.
      EXPECT_EQ(std::distance(fs::directory_iterator("output/Hall20261214"), {}), c.after ? 1 : 0)
          << "no temporary file is left";
    }
  }
}

TEST(DownloadFileTest, FileWhereTheSceneFolderShouldBeFailsTheWrite) {
  TempDir temp;
  ScopedCurrentDir cwd(temp.path());
  fs::create_directory("output");
  WriteFile("output/Hall20261214", "a file");
  FakeHttpClient http(Response(200, "body"));
  EXPECT_TRUE(downloadFile(http, "Hall", "https://img/x", kFace, kDate).failed());
  // The plain file standing in the folder's place must survive the failed write.
  EXPECT_EQ(ReadFile("output/Hall20261214"), "a file");
}

// The same through the real client and a loopback server.
class DownloadOverHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set on the host could draw the requests away from the loopback server, so both
    // spellings of each variable are unset.
    for (const char* name :
         {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"}) {
      testing::SetEnvironment(name, std::nullopt);
    }
    fs::create_directories(temp_.path() / "output/Hall20261214");
  }

  TempDir temp_;
  ScopedCurrentDir cwd_{temp_.path()};
  // The path picks the reply. Other paths are echoed in the body, so a face stored under the wrong
  // name shows in its content.
  HttpServer server_{[](const HttpRequest& request) {
    HttpReply reply;
    if (request.path == "/missing") {
      reply.status = 404;
      reply.body = "<html><body>Not Found</body></html>";
    } else if (request.path == "/cut") {
      reply.body = std::string(100000, 'n');
      // The connection ends after 30000 of the 100000 bytes, so the client has part of a body when
      // the transfer fails.
      reply.cutAfter = 30000;
    } else {
      reply.body = "face " + request.path;
    }
    return reply;
  }};
  // One client serves all calls of a test, which is what lets a connection be kept between
  // downloads.
  std::unique_ptr<HttpClient> http_ = NewHttpClient();
};

TEST_F(DownloadOverHttpTest, NotFoundPageIsStoredAsIs) {
  EXPECT_TRUE(downloadFile(*http_, "Hall", server_.BaseUrl() + "/missing", kFace, kDate).ok());
  EXPECT_EQ(ReadFile(kTarget), "<html><body>Not Found</body></html>");
}

TEST_F(DownloadOverHttpTest, BodyCutOffLeavesTheEarlierFile) {
  WriteFile(kTarget, "earlier face");
  const Error error = downloadFile(*http_, "Hall", server_.BaseUrl() + "/cut", kFace, kDate);
  EXPECT_TRUE(error.failed());
  EXPECT_EQ(ReadFile(kTarget), "earlier face");
  // The single entry is the earlier face: the part already received leaves no file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator("output/Hall20261214"), {}), 1);
}

TEST_F(DownloadOverHttpTest, SixFacesShareOneConnection) {
  // The loop variable is a std::string, not a pointer to characters, so that the literals below
  // can be joined to it with +.
  for (const std::string fileName : {"/l1_b_1_1.jpg", "/l1_d_1_1.jpg", "/l1_f_1_1.jpg",
                                     "/l1_l_1_1.jpg", "/l1_r_1_1.jpg", "/l1_u_1_1.jpg"}) {
    ASSERT_TRUE(downloadFile(*http_, "Hall", server_.BaseUrl() + fileName, fileName, kDate).ok());
    EXPECT_EQ(ReadFile("output/Hall20261214" + fileName), "face " + fileName);
  }
  // Counted after all six downloads: a client that connected anew for each face would give 6.
  EXPECT_EQ(server_.Connections(), 1);
}

}  // namespace
}  // namespace panofetch
