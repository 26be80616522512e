// The real program exporting sub-scenes whose names a hostile scene page
// chose: every file stays directly in its scene folder directly in output/,
// the converter receives six literal arguments, and nothing else is made or
// run.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sample_service.h"
#include "testing/converter_stub.h"
#include "testing/http_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ReadFile;

const std::string kLong(300, 'n');

// Each name and the scene folder it gets (before the date stamp), with the
// path rules of this host: separators and control characters become '_',
// everything else is kept as it comes.
const struct {
  std::string name;
  std::string folder;
} kNames[] = {
    {"../../etc", ".._.._etc"},
    {"a/b", "a_b"},
    {"a\\c", "a_c"},
    {"..", ".."},
    {"", ""},
    {"con", "con"},
    {"x:y", "x:y"},
    {"amp&pipe|lt<gt>caret^", "amp&pipe|lt<gt>caret^"},
    {"%PATH% %% !HOME! (paren)", "%PATH% %% !HOME! (paren)"},
    {"quote\"semi;comma,eq=", "quote\"semi;comma,eq="},
    {"tab\tafter", "tab_after"},
    {"new\nline\r", "new_line_"},
    {"$(touch pwned) `touch pwned` ;touch pwned", "$(touch pwned) `touch pwned` ;touch pwned"},
    {"-rf --help", "-rf --help"},
    {"\xF0\x9F\x8C\x85 dawn", "\xF0\x9F\x8C\x85 dawn"},
    {kLong, kLong},  // longer than a file name may be: refused by the file system
};

std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(HostileNamesTest, EveryFileStaysInItsFolderAndTheConverterGetsSixLiteralArguments) {
  const sample::SampleService service(32);
  testing::HttpServer server([&](const HttpRequest& r) {
    if (r.path != sample::kScenePath) return service.Handle(r);
    nlohmann::json son = nlohmann::json::array();
    for (const auto& c : kNames)
      son.push_back({{"name", c.name}, {"preview", "panos/1001/thumb.jpg"}});
    HttpReply reply;
    // The list's text ends in "}]}]", the front of the end marker.
    reply.body = "<script>d={x:[{}],jsonList:" + nlohmann::json::array({{{"son", son}}}).dump() +
                 "};</script>";
    return reply;
  });

  testing::TempDir dir;
  const fs::path work = dir.path() / "work";
  fs::create_directories(work / "output");
  fs::create_directories(work / "module");
  fs::create_directories(dir.path() / "bin");
  testing::WriteFile(work / "module" / "cube2sphere.sh", testing::kRecordingConverter, true);
  testing::WriteFile(dir.path() / "bin" / "xdg-open", testing::kRecordingOpener, true);

  testing::ProgramSpec spec;
  spec.program = PANOFETCH_TEST_PROGRAM;
  spec.input = "http://viewer.pano.example/view/sample.html\n0\n\n";
  spec.cwd = work;
  spec.env = {{"HTTP_PROXY", server.ProxyAddress()},
              {"http_proxy", std::nullopt},
              {"NO_PROXY", std::nullopt},
              {"no_proxy", std::nullopt},
              {"OPENED_LOG", (dir.path() / "opened.txt").string()},
              {"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"}};
  const std::string date = testing::TodayStamp();
  const testing::ProgramRun run = testing::RunProgram(spec);
  ASSERT_EQ(date, testing::TodayStamp()) << "the run crossed midnight; run the test again";
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // Every name but the long one made its folder, holding the six faces.
  const std::vector<std::vector<std::string>> calls = testing::ConverterCalls(work / "calls.txt");
  ASSERT_EQ(calls.size(), std::size(kNames));
  std::set<std::string> folders;
  for (std::size_t i = 0; i < std::size(kNames); ++i) {
    SCOPED_TRACE(::testing::PrintToString(kNames[i].name));
    const std::string folder = kNames[i].folder + date;
    std::vector<std::string> faces;
    for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
      const std::string file = std::string("l1_") + letter + "_1_1.jpg";
      faces.push_back("./output/" + folder + "/" + file);
      if (kNames[i].name != kLong) {
        EXPECT_TRUE(ReadFile(work / "output" / folder / file) == service.Face(0, letter)) << file;
      }
    }
    EXPECT_EQ(calls[i], faces);
    if (kNames[i].name == kLong) continue;
    folders.insert(folder);
    EXPECT_EQ(Entries(work / "output" / folder).size(), 6u);
  }
  EXPECT_EQ(Entries(work / "output"), folders);
  EXPECT_EQ(Entries(work), (std::set<std::string>{"calls.txt", "module", "output"}));
  EXPECT_EQ(Entries(work / "module"), std::set<std::string>{"cube2sphere.sh"});
  EXPECT_EQ(Entries(dir.path()), (std::set<std::string>{"bin", "opened.txt", "work"}));

  // The only reports are those of the name that the file system refused.
  const std::string longFolder = "./output/" + kLong + date;
  const std::string tooLong = ": File name too long";
  // The status query already fails, so no folder is tried.
  std::string expected = "获取文件夹异常 -> stat " + longFolder + tooLong + "\n";
  for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
    const std::string fileName = std::string("/l1_") + letter + "_1_1.jpg";
    const std::string failed =
        kLong + ":" + fileName + "下载失败： open " + longFolder + fileName + tooLong + "\n";
    expected += failed + kLong + ":" + fileName +
                "，文件验证失败，将尝试备用地址下载， 无法打开文件: open " + longFolder + fileName +
                tooLong + "\n" + failed;
  }
  EXPECT_TRUE(run.out == expected) << "reports:\n" << run.out.substr(0, 2000);
}

}  // namespace
}  // namespace panofetch
