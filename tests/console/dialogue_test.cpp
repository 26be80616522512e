// The ends of the dialogue in a console window of the program's own, which
// closes with the program: those without the closing pause wait for Enter
// all the same, with the status they end with; elsewhere nothing changes.
#include "console/dialogue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/fake_console.h"
#include "testing/fake_http_client.h"
#include "testing/fake_process_runner.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

// The fake client serves a case's page for this exact URL alone, so each answer that gives an
// address must repeat it unchanged.
const std::string kPage = "http://viewer.pano.example/view/k.html";

// A page with one scene of one sub-scene, "N".
Result<HttpResponse> OneSubScene() {
  // One sub-scene makes 0 and 1 the valid choices, so the "2" in the cases below is the smallest
  // one that is too large.
  return testing::Response(
      200, R"(x={a:[{}],jsonList:[{"son":[{"name":"N","preview":"p/thumb.jpg"}]}]};)");
}

TEST(DialogueTest, EndsWithoutTheClosingPauseWaitInAWindowOfTheProgramsOwn) {
  const std::string hint = "请按回车键退出。\n";
  const struct {
    const char* what;
    // Typed in order, one line each; "" is Enter alone, which is an empty address at the first
    // prompt and ends the pause at the last.
    std::vector<std::string> answers;
    Result<HttpResponse> page;
    std::uint32_t converterExit;
    int status;
    std::string lastWords;  // the end of standard error, without the hint
    // False where the dialogue already stopped at its closing pause: the user has had time to
    // read, so a second wait would ask for Enter twice.
    bool waits;             // in a window of its own
  } cases[] = {
      {"an empty address", {""}, OneSubScene(), 0, kExitOk, "请输入全景图地址：地址有误！\n", true},
      {"a choice too large", {kPage, "2"}, OneSubScene(), 0, kExitOk, "输入场景编号有误！\n", true},
      {"a choice below 0", {kPage, "-1"}, OneSubScene(), 0, kExitOk, "场景编号不能小于0\n", true},
      {"a page that cannot be fetched",
       {kPage},
       testing::FailedGet(kPage, "Could not resolve host: viewer.pano.example"),
       0,
       kExitStopped,
       "Get \"" + kPage + "\": Could not resolve host: viewer.pano.example\n",
       true},
      {"a converter that fails",
       {kPage, "1"},
       OneSubScene(),
       1,
       kExitStopped,
       "请输入导出方式：exit status 1\n",
       true},
      {"the closing pause, after an export",
       {kPage, "1", ""},
       OneSubScene(),
       0,
       kExitOk,
       "请到如下地址进行全景图预览：\nhttps://preview.pano.example/\n",
       false},
      {"the closing pause, after no scene",
       {kPage, ""},
       testing::Response(404, "<html>no such page</html>"),
       0,
       kExitOk,
       "没有找到场景！\n请到如下地址进行全景图预览：\nhttps://preview.pano.example/\n",
       false},
  };
  // The preview address here is the one that the two closing-pause cases expect at the end of
  // standard error.
  const Settings settings{"http://img.pano.example/", "http://img-backup.pano.example/",
                          "https://viewer.pano.example/view/a1b2c3d4.html",
                          "https://preview.pano.example/", "test"};
  for (const auto& c : cases) {
    for (const bool ownWindow : {true, false}) {
      const std::string what = std::string(c.what) + (ownWindow ? ", own window" : ", shared");
      testing::TempDir dir;
      std::filesystem::create_directory(dir.path() / "output");
      // Declared after `dir`, so it is destroyed before the directory it points into.
      const testing::ScopedCurrentDir inDir(dir.path());
      testing::FakeConsole console;
      console.ownsWindow = ownWindow;
      console.lines.assign(c.answers.begin(), c.answers.end());
      // One line beyond the case's answers, so the input has not run out when the dialogue ends.
      console.lines.push_back("typed ahead");
      // Face requests get a 404, yet the export case still ends with kExitOk: failed faces do not
      // change the status, while a failing converter does.
      testing::FakeHttpClient http([&](const std::string& url) {
        return url == kPage ? c.page : testing::Response(404, "not a face");
      });
      testing::FakeClock clock{{2026, 12, 15}};
      testing::FakeProcessRunner processes;
      processes.runResult.value.exitCode = c.converterExit;
      Runtime runtime{console, http, clock, processes};

      EXPECT_EQ(RunDialogue(settings, runtime), c.status) << what;
      // Both conditions must hold. An empty address in an own window expects the hint and one wait
      // with kExitOk; in a shared window it expects neither.
      const bool waits = ownWindow && c.waits;
      const std::string expected = c.lastWords + (waits ? hint : "");
      EXPECT_TRUE(console.err.ends_with(expected)) << what << ":\n" << console.err;
      // Comparing the whole list checks the number of waits as well as the status handed to the
      // wait.
      EXPECT_EQ(console.closingWaits, waits ? std::vector<int>{c.status} : std::vector<int>{})
          << what;
    }
  }
}

}  // namespace
}  // namespace panofetch
