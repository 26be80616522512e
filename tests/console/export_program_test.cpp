// The real program exporting from the sample service, with stand-ins for the
// converter script and the folder opener that record how they were called
// (export_program.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "export_program.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/system_words.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::CompletionLine;
using testing::Entries;
using testing::HostileName;
using testing::kBanner;
using testing::kChoicePrompt;
using testing::kClosing;
using testing::kHostileNames;
using testing::kListHeading;
using testing::ProgramRun;
using testing::ProgressLine;
using testing::ReadFile;
using testing::Utf8Path;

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
  const fs::path folder = dir_.path() / "work" / "output" / Utf8Path("花园" + date_);
  for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
    EXPECT_EQ(ReadFile(folder / (std::string("l1_") + letter + "_1_1.jpg")),
              service_.Face(1, letter));
  }
  const std::vector<testing::ConverterCall> calls = ConverterCalls();
  ASSERT_EQ(calls.size(), 1u);
  ExpectCall(calls[0], "花园");
  // The opener was started on the folder; it may still be on its way.
  EXPECT_EQ(testing::AwaitFile(OpenedLog()), "[" + ConverterFolder("花园") + "]\n");
}

TEST_F(ExportProgramTest, ExportOfAllFramesEachSubScene) {
  ProgramRun run = Run(kAddress + "\n\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, kBanner + kList + ProgressLine("大厅") + CompletionLine("大厅") +
                         ProgressLine("花园") + CompletionLine("花园") +
                         ProgressLine("Roof terrace") + CompletionLine("Roof terrace") + kClosing);
  EXPECT_EQ(run.out.find("大厅"), std::string::npos);
  EXPECT_NE(run.out.find("花园:/l1_r_1_1.jpg下载成功，备用地址下载成功。\n"), std::string::npos);
  const std::vector<testing::ConverterCall> calls = ConverterCalls();
  ASSERT_EQ(calls.size(), 3u);
  ExpectCall(calls[0], "大厅");
  ExpectCall(calls[1], "花园");
  ExpectCall(calls[2], "Roof terrace");
}

TEST_F(ExportProgramTest, FailedConverterRunStopsTheProgram) {
  testing::WriteFile(dir_.path() / "work" / "fail-on", "花园");
  ProgramRun run = Run(kAddress + "0\n\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.err, kBanner + kList + ProgressLine("大厅") + CompletionLine("大厅") +
                         ProgressLine("花园") + "exit status 1\n");
  for (const std::string& request : Hosts()) {
    EXPECT_EQ(request.find("/panos/1003/"), std::string::npos) << request;
  }
  EXPECT_EQ(ConverterCalls().size(), 2u);
}

// Sub-scene names that a hostile scene page chose: every file stays directly
// in its scene folder directly in output/, the converter receives six literal
// arguments, and nothing else is made or run.
TEST_F(ExportProgramTest, HostileNamesReachTheConverterLiterallyAndStayInOutput) {
  nlohmann::json son = nlohmann::json::array();
  for (const HostileName& row : kHostileNames) {
    son.push_back({{"name", row.name}, {"preview", "panos/1001/thumb.jpg"}});
  }
  // The list's text ends in "}]}]", the front of the end marker.
  page_ = "<script>d={x:[{}],jsonList:" + nlohmann::json::array({{{"son", son}}}).dump() +
          "};</script>";
  // Some eighty exports, each running the converter and the opener: under
  // Wine that takes half a minute.
  ProgramRun run = Run(kAddress + "0\n\n", std::chrono::seconds(100));
  // What stopped the run is at the end of its long dialogue.
  ASSERT_EQ(run.exitCode, 0) << run.err.substr(run.err.size() -
                                               std::min<std::size_t>(run.err.size(), 600));

  // The dialogue shows every name as it came and frames each export.
  std::string list;
  std::string exports;
  for (std::size_t i = 0; i < std::size(kHostileNames); ++i) {
    list += std::to_string(i + 1) + " : " + kHostileNames[i].name + "\n";
    exports += ProgressLine(kHostileNames[i].name) + CompletionLine(kHostileNames[i].name);
  }
  EXPECT_TRUE(run.err == kBanner + kListHeading + list + kChoicePrompt + exports + kClosing)
      << run.err.substr(0, 2000);

  // Every name but the one too long for a file name made its folder, holding
  // the six faces; the converter got the six face paths of each.
  const std::vector<testing::ConverterCall> calls = ConverterCalls();
  ASSERT_EQ(calls.size(), std::size(kHostileNames));
  std::set<std::string> folders;
  std::string reports;
  for (std::size_t i = 0; i < std::size(kHostileNames); ++i) {
    const HostileName& row = kHostileNames[i];
    SCOPED_TRACE(::testing::PrintToString(row.name));
    ExpectCall(calls[i], row.FolderOn(ThisHost()));
    const std::string folder = row.FolderOn(ThisHost()) + date_;
    if (row.Has(testing::kTooLongForAFileName)) {
      // The file system refuses the name, and says so for the folder and
      // each face. POSIX refuses it as too long at the status query already,
      // so no folder is tried; Windows (Wine) finds nothing there, then
      // cannot make the folder, nor a face on a path through it.
      const std::string path = "./output/" + folder;
      const std::string folderReport =
          kWindows ? "创建目录异常 -> mkdir " + path + ": " +
                         testing::SystemWords(testing::FileFailure::kNoSuchFile) + "\n"
                   : "获取文件夹异常 -> stat " + path + ": File name too long\n";
      const std::string faceCause = kWindows
                                        ? testing::SystemWords(testing::FileFailure::kNoSuchFolder)
                                        : "File name too long";
      reports += folderReport;
      for (const char* face : {"/l1_b_1_1.jpg", "/l1_d_1_1.jpg", "/l1_f_1_1.jpg", "/l1_l_1_1.jpg",
                               "/l1_r_1_1.jpg", "/l1_u_1_1.jpg"}) {
        const std::string failed =
            row.name + ":" + face + "下载失败： open " + path + face + ": " + faceCause + "\n";
        reports += failed + row.name + ":" + face +
                   "，文件验证失败，将尝试备用地址下载， 无法打开文件: open " + path + face + ": " +
                   faceCause + "\n" + failed;
      }
      continue;
    }
    folders.insert(folder);
    const fs::path stored = dir_.path() / "work" / "output" / Utf8Path(folder);
    EXPECT_EQ(Entries(stored),
              (std::set<std::string>{"l1_b_1_1.jpg", "l1_d_1_1.jpg", "l1_f_1_1.jpg", "l1_l_1_1.jpg",
                                     "l1_r_1_1.jpg", "l1_u_1_1.jpg"}));
    for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
      const std::string file = std::string("l1_") + letter + "_1_1.jpg";
      EXPECT_TRUE(ReadFile(stored / file) == service_.Face(0, letter)) << file;
    }
  }
  // The only reports are those of the name that the file system refused.
  EXPECT_TRUE(run.out == reports) << "reports:\n" << run.out.substr(0, 2000);

  EXPECT_EQ(Entries(dir_.path() / "work" / "output"), folders);
  EXPECT_EQ(Entries(dir_.path() / "work"),
            (std::set<std::string>{"calls.txt", "module", "output"}));
  EXPECT_EQ(Entries(dir_.path() / "work" / "module"),
            std::set<std::string>{kWindows ? "cube2sphere.bat" : "cube2sphere.sh"});
  testing::AwaitFile(OpenedLog());
  EXPECT_EQ(Entries(dir_.path()), (std::set<std::string>{"bin", "opened.txt", "work"}));
}

// A reader of the output that has gone (a pipeline whose last program ended)
// changes no exit status: an export ends with 0, a failed converter run with 2.
TEST_F(ExportProgramTest, AnExportKeepsItsStatusWhenNobodyReadsTheOutput) {
  outputUnread_ = true;
  EXPECT_EQ(Run(kAddress + "2\n\n").exitCode, 0);
  testing::WriteFile(dir_.path() / "work" / "fail-on", "大厅");
  EXPECT_EQ(Run(kAddress + "0\n\n").exitCode, 2);
  EXPECT_EQ(ConverterCalls().size(), 2u);
}

// Killed while it writes a face, the program leaves no temporary file behind,
// and the face file of an earlier export stays whole. The kill here is the
// file size limit's: its signal ends the program in the middle of the write.
TEST_F(ExportProgramTest, AKillAmidAFaceWriteLeavesNothingBehind) {
  if (kWindows) GTEST_SKIP() << "no file size limit; tests/win32 kills a writer there";
  const fs::path folder =
      dir_.path() / "work" / "output" / Utf8Path("花园" + testing::TodayStamp());
  fs::create_directories(folder);
  testing::WriteFile(folder / "l1_b_1_1.jpg", "earlier face");
  bodies_["/panos/1002/b/l1_b_1_1.jpg"] = std::string(std::size_t{2} << 20, 'b');
  wrapper_ = {"/usr/bin/prlimit", "--fsize=1048576", "--core=0", "--"};
  const ProgramRun run = Run(kAddress + "2\n\n");
  EXPECT_EQ(run.exitCode, -1) << "it was not killed: " << run.err;
  EXPECT_EQ(Entries(folder), std::set<std::string>{"l1_b_1_1.jpg"});
  EXPECT_EQ(ReadFile(folder / "l1_b_1_1.jpg"), "earlier face");
  EXPECT_TRUE(ConverterCalls().empty());
}

// A caller that reads both of the program's output channels sees them end
// when the program ends, though the folder opener that the program started
// stays on: the opener holds none of them. Were it to hold them, the runner,
// which reads until both end, would wait for the opener and time out.
TEST_F(ExportProgramTest, TheOutputEndsWithTheProgramWhileTheOpenerStaysOn) {
  const fs::path pidFile = dir_.path() / "opener.pid";
  env_["PANOFETCH_OPENER_LINGERS"] = pidFile.string();
  const ProgramRun run = Run(kAddress + "1\n\n", std::chrono::seconds(30));
  const bool openerStayed = !testing::AwaitFile(pidFile).empty();
  testing::EndLingeringOpener(pidFile);
  EXPECT_FALSE(run.timedOut) << "the output did not end with the program";
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, kBanner + kList + kClosing);
  EXPECT_TRUE(openerStayed);
  EXPECT_EQ(ReadFile(OpenedLog()), "[" + ConverterFolder("大厅") + "]\n");
}

}  // namespace
}  // namespace panofetch
