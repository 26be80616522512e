// The real program exporting from the sample service, with a stand-in
// converter script that records how it was called.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "dialogue_texts.h"
#include "sample_service.h"
#include "testing/converter_stub.h"
#include "testing/http_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::Downloaded;
using testing::Downloading;
using testing::HttpReply;
using testing::HttpRequest;
using testing::kBanner;
using testing::kClosing;
using testing::ProgramRun;
using testing::ReadFile;

const std::string kList =
    "共找到以下几个场景：\n1 : 大厅\n2 : 花园\n3 : Roof terrace\n" + testing::kChoicePrompt;
const std::string kAddress = "http://viewer.pano.example/view/sample.html\n";

class ExportProgramTest : public ::testing::Test {
 protected:
  ExportProgramTest() : server_([this](const HttpRequest& r) { return Serve(r); }) {
    fs::create_directories(dir_.path() / "work" / "output");
    fs::create_directories(dir_.path() / "work" / "module");
    fs::create_directories(dir_.path() / "bin");
    testing::WriteFile(dir_.path() / "work" / "module" / "cube2sphere.sh",
                       testing::kRecordingConverter, true);
    testing::WriteFile(dir_.path() / "bin" / "xdg-open", testing::kRecordingOpener, true);
  }

  HttpReply Serve(const HttpRequest& r) {
    if (!page_.empty() && r.path == sample::kScenePath) {
      HttpReply reply;
      reply.body = page_;
      return reply;
    }
    return service_.Handle(r);
  }

  ProgramRun Run(const std::string& input) {
    testing::ProgramSpec spec;
    spec.program = PANOFETCH_TEST_PROGRAM;
    spec.input = input;
    spec.cwd = dir_.path() / "work";
    spec.env = {{"HTTP_PROXY", server_.ProxyAddress()},
                {"http_proxy", std::nullopt},
                {"NO_PROXY", std::nullopt},
                {"no_proxy", std::nullopt},
                {"OPENED_LOG", (dir_.path() / "opened.txt").string()},
                {"PATH", (dir_.path() / "bin").string() + ":/usr/bin:/bin"}};
    date_ = testing::TodayStamp();
    ProgramRun run = testing::RunProgram(spec);
    EXPECT_EQ(date_, testing::TodayStamp()) << "the run crossed midnight; run the test again";
    return run;
  }

  std::vector<std::vector<std::string>> ConverterCalls() {
    return testing::ConverterCalls(dir_.path() / "work" / "calls.txt");
  }

  std::vector<std::string> Hosts() {
    std::vector<std::string> hosts;
    for (const HttpRequest& r : server_.Requests()) hosts.push_back(r.host + r.path);
    return hosts;
  }

  // The six face paths the converter gets for a scene folder name.
  std::vector<std::string> Faces(const std::string& folder) {
    std::vector<std::string> faces;
    for (const char* letter : {"b", "d", "f", "l", "r", "u"}) {
      faces.push_back("./output/" + folder + date_ + "/l1_" + letter + "_1_1.jpg");
    }
    return faces;
  }

  const sample::SampleService service_{64};
  std::string page_;  // replaces the sample page when set
  testing::HttpServer server_;
  testing::TempDir dir_;
  std::string date_;
};

TEST_F(ExportProgramTest, SingleExportFetchesABadFaceFromTheBackup) {
  ProgramRun run = Run(kAddress + "2\n\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, kBanner + kList + kClosing);
  EXPECT_EQ(run.out,
            "花园:/l1_r_1_1.jpg，文件验证失败，将尝试备用地址下载， JPEG文件损坏或格式不正确: "
            "Not a JPEG file: starts with 0x3c 0x68\n"
            "花园:/l1_r_1_1.jpg下载成功，备用地址下载成功。\n");
  EXPECT_EQ(Hosts(), (std::vector<std::string>{"viewer.pano.example/view/sample.html",
                                               "img.pano.example/panos/1002/b/l1_b_1_1.jpg",
                                               "img.pano.example/panos/1002/d/l1_d_1_1.jpg",
                                               "img.pano.example/panos/1002/f/l1_f_1_1.jpg",
                                               "img.pano.example/panos/1002/l/l1_l_1_1.jpg",
                                               "img.pano.example/panos/1002/r/l1_r_1_1.jpg",
                                               "img-backup.pano.example/panos/1002/r/l1_r_1_1.jpg",
                                               "img.pano.example/panos/1002/u/l1_u_1_1.jpg"}));
  const fs::path folder = dir_.path() / "work" / "output" / ("花园" + date_);
  for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
    EXPECT_EQ(ReadFile(folder / (std::string("l1_") + letter + "_1_1.jpg")),
              service_.Face(1, letter));
  }
  EXPECT_EQ(ConverterCalls(), (std::vector<std::vector<std::string>>{Faces("花园")}));
  // The opener was started on the folder; it may still be on its way.
  for (int i = 0; i < 200 && !fs::exists(dir_.path() / "opened.txt"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadFile(dir_.path() / "opened.txt"), "[./output/花园" + date_ + "/]\n");
}

TEST_F(ExportProgramTest, ExportOfAllFramesEachSubScene) {
  ProgramRun run = Run(kAddress + "\n\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, kBanner + kList + Downloading("大厅") + Downloaded("大厅") +
                         Downloading("花园") + Downloaded("花园") + Downloading("Roof terrace") +
                         Downloaded("Roof terrace") + kClosing);
  EXPECT_EQ(run.out.find("大厅"), std::string::npos);
  EXPECT_NE(run.out.find("花园:/l1_r_1_1.jpg下载成功，备用地址下载成功。\n"), std::string::npos);
  EXPECT_EQ(ConverterCalls(), (std::vector<std::vector<std::string>>{Faces("大厅"), Faces("花园"),
                                                                     Faces("Roof terrace")}));
}

TEST_F(ExportProgramTest, FailedConverterRunStopsTheProgram) {
  std::ofstream(dir_.path() / "work" / "fail-on") << "花园";
  ProgramRun run = Run(kAddress + "0\n\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, kBanner + kList + Downloading("大厅") + Downloaded("大厅") +
                         Downloading("花园") + "exit status 1\n");
  for (const std::string& request : Hosts()) {
    EXPECT_EQ(request.find("/panos/1003/"), std::string::npos) << request;
  }
  EXPECT_EQ(ConverterCalls().size(), 2u);
}

TEST_F(ExportProgramTest, HostileNamesReachTheConverterLiterallyAndStayInOutput) {
  const std::vector<std::string> names = {"../../etc", "a\\\\b", "x & y | z > w",
                                          "$(touch pwned) `id` ;", "%PATH% !x! ^ ( )"};
  std::string son;
  for (const std::string& name : names) {
    son += std::string(son.empty() ? "" : ",") + "{\"name\":\"" + name +
           "\",\"preview\":\"panos/1001/thumb.jpg\"}";
  }
  page_ = "<script>d={x:[{}],jsonList:[{\"son\":[" + son + "]}]};</script>";
  ProgramRun run = Run(kAddress + "0\n\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");

  const std::vector<std::string> folders = {".._.._etc", "a_b", "x & y | z > w",
                                            "$(touch pwned) `id` ;", "%PATH% !x! ^ ( )"};
  std::vector<std::vector<std::string>> expected;
  for (const std::string& folder : folders) expected.push_back(Faces(folder));
  EXPECT_EQ(ConverterCalls(), expected);

  std::set<std::string> inOutput;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "work" / "output")) {
    inOutput.insert(entry.path().filename().string());
  }
  std::set<std::string> stamped;
  for (const std::string& folder : folders) stamped.insert(folder + date_);
  EXPECT_EQ(inOutput, stamped);
  std::set<std::string> inWork;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "work")) {
    inWork.insert(entry.path().filename().string());
  }
  EXPECT_EQ(inWork, (std::set<std::string>{"calls.txt", "module", "output"}));
}

}  // namespace
}  // namespace panofetch
