// The fixture of the tests that run the real program exporting from the
// sample service, with stand-ins for the converter script and the folder
// opener that record how they were called: sh scripts on POSIX; on Windows a
// batch script run by the real cmd.exe, and a start.exe first on PATH.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialogue_texts.h"
#include "platform/host.h"
#include "sample_service.h"
#include "testing/cmd_model.h"
#include "testing/converter_stub.h"
#include "testing/face_paths.h"
#include "testing/http_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace panofetch {

inline const std::string kList =
    testing::kListHeading + "1 : 大厅\n2 : 花园\n3 : Roof terrace\n" + testing::kChoicePrompt;
inline const std::string kAddress = "http://viewer.pano.example/view/sample.html\n";

inline const bool kWindows = ThisHost() == HostKind::kWindows;

class ExportProgramTest : public ::testing::Test {
 protected:
  ExportProgramTest() : server_([this](const testing::HttpRequest& r) { return Serve(r); }) {
    std::filesystem::create_directories(dir_.path() / "work" / "output");
    testing::InstallRecordingTools(dir_.path() / "work", dir_.path() / "bin");
  }

  testing::HttpReply Serve(const testing::HttpRequest& r) {
    if (!page_.empty() && r.path == sample::kScenePath) {
      testing::HttpReply reply;
      reply.body = page_;
      return reply;
    }
    if (const auto body = bodies_.find(r.path); body != bodies_.end()) {
      testing::HttpReply reply;
      reply.body = body->second;
      return reply;
    }
    return service_.Handle(r);
  }

  testing::ProgramRun Run(const std::string& input,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    testing::ProgramSpec spec;
    spec.program = PANOFETCH_TEST_PROGRAM;
    spec.input = input;
    spec.cwd = dir_.path() / "work";
    spec.env = testing::RecordingToolsEnvironment(dir_.path() / "bin", OpenedLog());
    spec.env.insert({{"HTTP_PROXY", server_.ProxyAddress()},
                     {"http_proxy", std::nullopt},
                     {"NO_PROXY", std::nullopt},
                     {"no_proxy", std::nullopt}});
    spec.env.insert(env_.begin(), env_.end());
    spec.timeout = timeout;
    spec.outputUnread = outputUnread_;
    if (!wrapper_.empty()) {
      spec.args = wrapper_;
      spec.args.push_back(spec.program.string());
      spec.program = spec.args.front();
      spec.args.erase(spec.args.begin());
    }
    date_ = testing::TodayStamp();
    testing::ProgramRun run = testing::RunProgram(spec);
    EXPECT_EQ(date_, testing::TodayStamp()) << "the run crossed midnight; run the test again";
    return run;
  }

  std::filesystem::path OpenedLog() const { return dir_.path() / "opened.txt"; }

  std::vector<testing::ConverterCall> ConverterCalls() {
    return testing::ConverterCalls(dir_.path() / "work");
  }

  std::vector<std::string> Hosts() {
    std::vector<std::string> hosts;
    for (const testing::HttpRequest& r : server_.Requests()) hosts.push_back(r.host + r.path);
    return hosts;
  }

  // The scene folder as the converter and the opener get it, for a scene
  // folder name less its date stamp.
  std::string ConverterFolder(const std::string& folder) const {
    return kWindows ? ".\\output\\" + folder + date_ + "\\" : "./output/" + folder + date_ + "/";
  }

  // The six face paths the converter gets for a scene folder name, less its
  // date stamp.
  std::vector<std::string> Faces(const std::string& folder) const {
    return testing::FacePathsIn(ConverterFolder(folder));
  }

  // Checks that a converter call got the six faces of `folder`: as the
  // script's arguments on POSIX; on Windows in the command line on which
  // cmd.exe runs the script, as cmd.exe reads it.
  void ExpectCall(const testing::ConverterCall& call, const std::string& folder) const {
    const std::vector<std::string> faces = Faces(folder);
    if (!kWindows) {
      EXPECT_EQ(call.args, faces);
      return;
    }
    const testing::BatchCall batch = testing::CmdRunsBatch(call.commandLine);
    EXPECT_EQ(batch.trouble, "") << call.commandLine;
    EXPECT_EQ(batch.script, "module\\cube2sphere.bat");
    EXPECT_EQ(batch.args, faces) << call.commandLine;
  }

  const sample::SampleService service_{64};
  std::string page_;                                       // replaces the sample page when set
  std::map<std::string, std::string> bodies_;              // replace the service's, by path
  std::map<std::string, std::optional<std::string>> env_;  // more environment changes
  std::vector<std::string> wrapper_;  // runs the program as its last argument when set
  bool outputUnread_ = false;
  testing::HttpServer server_;
  testing::TempDir dir_;
  std::string date_;
};

}  // namespace panofetch
