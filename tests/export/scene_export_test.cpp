#include "export/scene_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "convert/cube_to_sphere.h"
#include "layout/output_layout.h"
#include "sample_service.h"
#include "testing/fake_console.h"
#include "testing/fake_process_runner.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ReadFile;

TEST(FaceAddressTest, ReplacesEveryPreviewFileNameByTheFacePath) {
  const struct {
    std::string panoUrl;
    std::string letter;
    std::string address;
  } cases[] = {
      {"panos/1/thumb.jpg", "b", "https://img/panos/1/b/l1_b_1_1.jpg"},
      {"panos/1/thumb.jpg", "r", "https://img/panos/1/r/l1_r_1_1.jpg"},
      {"/panos/1/thumb.jpg", "u", "https://img//panos/1/u/l1_u_1_1.jpg"},  // nothing joined away
      {"a/thumb.jpg/thumb.jpg", "d", "https://img/a/d/l1_d_1_1.jpg/d/l1_d_1_1.jpg"},
      {"thumb.jpgthumb.jpg", "f", "https://img/f/l1_f_1_1.jpgf/l1_f_1_1.jpg"},
      {"panos/1/preview.jpg", "l", "https://img/panos/1/preview.jpg"},
      {"panos/1/THUMB.JPG", "l", "https://img/panos/1/THUMB.JPG"},  // exact case only
      {"", "b", "https://img/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FaceAddress("https://img/", c.panoUrl, c.letter), c.address) << c.panoUrl;
  }
}

// New Year's Eve at the first reading, New Year's Day at every later one: an
// export that reads the clock twice would notice.
class SteppingClock : public Clock {
 public:
  LocalDate Today() override {
    return calls_++ == 0 ? LocalDate{2026, 12, 31} : LocalDate{2027, 1, 1};
  }

 private:
  int calls_ = 0;
};

// One sub-scene "N" whose faces lie under /p/ on a primary and a backup host,
// both served from one loopback server. Each face's answer can be replaced.
class ParserDataTest : public ::testing::Test {
 protected:
  ParserDataTest()
      : server_([this](const HttpRequest& r) { return Serve(r); }),
        hosts_{server_.BaseUrl() + "/primary/", server_.BaseUrl() + "/backup/"},
        cwd_(dir_.path()) {
    fs::create_directory(dir_.path() / "output");
    runner_.runResult.value.output = "wrote .\\output\\N20261231\\l1_sphere.jpg\n";
  }

  HttpReply Serve(const HttpRequest& r) {
    auto special = replies_.find(r.path);
    if (special != replies_.end()) return special->second;
    HttpReply reply;
    const char letter = r.path[r.path.size() - 9];  // ".../l1_X_1_1.jpg"
    reply.body = sample_.Face(0, letter);
    return reply;
  }

  Error Export(const std::string& name = "N") {
    auto http = NewHttpClient();
    SteppingClock clock;
    Runtime runtime{console_, *http, clock, runner_};
    return ParserData(runtime, hosts_, name, "p/thumb.jpg");
  }

  static inline const sample::SampleService sample_{64};
  std::map<std::string, HttpReply> replies_;
  testing::HttpServer server_;
  ImageHosts hosts_;
  testing::TempDir dir_;
  testing::ScopedCurrentDir cwd_;
  testing::FakeConsole console_;
  testing::FakeProcessRunner runner_;
};

TEST_F(ParserDataTest, GoodFacesPrintNothingAndReachTheConverter) {
  ASSERT_TRUE(Export().ok());
  EXPECT_EQ(console_.out, "");
  EXPECT_EQ(console_.err, "");
  for (const char* letter : {"b", "d", "f", "l", "r", "u"}) {
    const std::string file = std::string("l1_") + letter + "_1_1.jpg";
    EXPECT_EQ(ReadFile(dir_.path() / "output" / "N20261231" / file), sample_.Face(0, letter[0]));
  }
  std::vector<std::string> paths;
  for (const HttpRequest& r : server_.Requests()) paths.push_back(r.path);
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/primary/p/b/l1_b_1_1.jpg", "/primary/p/d/l1_d_1_1.jpg",
                                      "/primary/p/f/l1_f_1_1.jpg", "/primary/p/l/l1_l_1_1.jpg",
                                      "/primary/p/r/l1_r_1_1.jpg", "/primary/p/u/l1_u_1_1.jpg"}));
  ASSERT_EQ(runner_.runs.size(), 1u);
  // The converter's folder carries the stamp taken when the export began.
  const std::vector<std::string>& args = runner_.runs[0].args;
  ASSERT_GE(args.size(), 6u);
  const std::string dir = ConverterFolder("N", "20261231");
  EXPECT_EQ(
      std::vector<std::string>(args.end() - 6, args.end()),
      (std::vector<std::string>{dir + "l1_b_1_1.jpg", dir + "l1_d_1_1.jpg", dir + "l1_f_1_1.jpg",
                                dir + "l1_l_1_1.jpg", dir + "l1_r_1_1.jpg", dir + "l1_u_1_1.jpg"}));
  ASSERT_EQ(runner_.starts.size(), 1u);
}

TEST_F(ParserDataTest, BadFacesAreReportedAndFetchedFromTheBackup) {
  HttpReply errorPage;
  errorPage.status = 404;
  errorPage.body = "<html>404</html>";
  HttpReply empty;
  HttpReply truncated;
  truncated.body = sample_.Face(0, 'f').substr(0, 300);
  replies_["/primary/p/d/l1_d_1_1.jpg"] = errorPage;
  replies_["/primary/p/f/l1_f_1_1.jpg"] = truncated;
  replies_["/primary/p/r/l1_r_1_1.jpg"] = empty;
  replies_["/backup/p/r/l1_r_1_1.jpg"] = errorPage;  // the backup's file is not checked again

  ASSERT_TRUE(Export().ok());
  const std::string verify = "，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: ";
  const std::string backupOk = "下载成功，备用地址下载成功。\n";
  std::istringstream lines(console_.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 6u) << console_.out;
  EXPECT_EQ(got[0].rfind("N:/l1_d_1_1.jpg" + verify, 0), 0u) << got[0];
  EXPECT_EQ(got[1] + "\n", "N:/l1_d_1_1.jpg" + backupOk);
  EXPECT_EQ(got[2].rfind("N:/l1_f_1_1.jpg" + verify, 0), 0u) << got[2];
  EXPECT_EQ(got[3] + "\n", "N:/l1_f_1_1.jpg" + backupOk);
  EXPECT_EQ(got[4].rfind("N:/l1_r_1_1.jpg" + verify, 0), 0u) << got[4];
  EXPECT_EQ(got[5] + "\n", "N:/l1_r_1_1.jpg" + backupOk);

  const fs::path folder = dir_.path() / "output" / "N20261231";
  EXPECT_EQ(ReadFile(folder / "l1_f_1_1.jpg"), sample_.Face(0, 'f'));
  EXPECT_EQ(ReadFile(folder / "l1_r_1_1.jpg"), "<html>404</html>");
  EXPECT_EQ(server_.Requests().size(), 9u);
  EXPECT_EQ(runner_.runs.size(), 1u);
}

TEST_F(ParserDataTest, FailedDownloadKeepsAGoodFaceFromEarlierThatDay) {
  ASSERT_TRUE(Export().ok());
  // The primary host goes away: every download fails, yet the faces stored by
  // the first export pass their check, so no backup request is made.
  hosts_.imageBaseUrl = "http://127.0.0.1:1/";
  console_.out.clear();
  ASSERT_TRUE(Export().ok());
  std::istringstream lines(console_.out);
  int reports = 0;
  for (std::string line; std::getline(lines, line); ++reports) {
    EXPECT_NE(line.find("下载失败： Get \"http://127.0.0.1:1/p/"), std::string::npos) << line;
  }
  EXPECT_EQ(reports, 6);
  EXPECT_EQ(server_.Requests().size(), 6u);
  EXPECT_EQ(runner_.runs.size(), 2u);
}

TEST_F(ParserDataTest, MissingOutputRootIsReportedAndTheConverterStillRuns) {
  fs::remove(dir_.path() / "output");
  ASSERT_TRUE(Export().ok());
  std::istringstream lines(console_.out);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 1u + 6u * 3u) << console_.out;
  EXPECT_EQ(got[0].rfind("创建目录异常 -> ", 0), 0u) << got[0];
  EXPECT_EQ(got[1].rfind("N:/l1_b_1_1.jpg下载失败： ", 0), 0u) << got[1];
  EXPECT_EQ(got[2].rfind("N:/l1_b_1_1.jpg，文件验证失败，将尝试备用地址下载， 无法打开文件: ", 0),
            0u)
      << got[2];
  EXPECT_EQ(got[3].rfind("N:/l1_b_1_1.jpg下载失败： ", 0), 0u) << got[3];
  EXPECT_FALSE(fs::exists(dir_.path() / "output"));
  EXPECT_EQ(runner_.runs.size(), 1u);
}

TEST_F(ParserDataTest, FailedConverterRunIsReturned) {
  runner_.runResult.value.exitCode = 1;
  Error stop = Export();
  EXPECT_EQ(stop.message(), "exit status 1");
  EXPECT_TRUE(runner_.starts.empty());
}

TEST_F(ParserDataTest, HostileNamesStayInsideTheOutputRoot) {
  for (const std::string name : {"../../escape", "a/b", "a\\b", "..", "", "x\ny"}) {
    ASSERT_TRUE(Export(name).ok()) << name;
    EXPECT_EQ(console_.out, "") << name;  // every face stored and checked
  }
  std::set<std::string> folders;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "output")) {
    EXPECT_TRUE(entry.is_directory());
    folders.insert(entry.path().filename().string());
  }
  EXPECT_EQ(folders, (std::set<std::string>{".._.._escape20261231", "a_b20261231", "..20261231",
                                            "20261231", "x_y20261231"}));
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename(), "output");
  }
}

}  // namespace
}  // namespace panofetch
