// A disk that gets in the way of an export: every face is reported, the
// converter still runs, nothing is made outside the output root, and a good
// face file from an earlier export is never damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "disk_faults.h"
#include "export/scene_export.h"
#include "sample_service.h"
#include "testing/fake_clock.h"
#include "testing/fake_console.h"
#include "testing/fake_process_runner.h"
#include "testing/files.h"
#include "testing/http_server.h"
#include "testing/system_words.h"
#include "testing/temp_dir.h"

namespace panofetch {

namespace fs = std::filesystem;
using testing::FileFailure;
using testing::HttpReply;
using testing::HttpRequest;
using testing::ReadFile;
using testing::SystemWords;

// Defined outside the unnamed namespace because the host files link to it: a host fault can use it
// directly as its `prepare`, whose signature it matches.
void MakeSceneFolder(const fs::path& cwd, const std::string& earlier) {
  fs::create_directories(cwd / kFolder);
  testing::WriteFile(cwd / kFolder / "l1_d_1_1.jpg", earlier);
}

namespace {

// Joins the two faults built here with those of the host. The causes come from SystemWords, so the
// expected text follows the wording of the system the test runs on. The second fault expects no
// folder message, only failed opens beneath the file.
std::vector<DiskFault> DiskFaults() {
  const std::string noFolder = SystemWords(FileFailure::kNoSuchFolder);
  const std::string fileOnTheWay = SystemWords(FileFailure::kFileOnTheWay);
  std::vector<DiskFault> faults = {
      {.name = "the output root is missing",
       .prepare = [](const fs::path&, const std::string&) {},
       .createDirReport = "创建目录异常 -> mkdir ./output/N20261231: " + noFolder + "\n",
       .writeOp = "open",
       .writeCause = noFolder,
       .openCause = noFolder},
      {.name = "a file stands in the scene folder's place",
       .prepare = [](const fs::path& cwd,
                     const std::string&) { testing::WriteFile(cwd / kFolder, "keep"); },
       .writeOp = "open",
       .writeCause = fileOnTheWay,
       .openCause = fileOnTheWay},
  };
  for (DiskFault& fault : HostDiskFaults()) faults.push_back(std::move(fault));
  return faults;
}

class DiskFaultTest : public ::testing::Test {
 protected:
  DiskFaultTest()
      : server_([](const HttpRequest& r) {
          // Both hosts serve the same face, since only the letter in the path counts:
          // "l1_d_1_1.jpg" has 12 characters, so the ninth from the end is the 'd'.
          HttpReply reply;
          reply.body = sample_.Face(0, r.path[r.path.size() - 9]);  // ".../l1_X_1_1.jpg"
          return reply;
        }) {}

  // The reports of one face whose writes fail.
  static std::string Reports(const DiskFault& fault, char letter, bool earlierFacePasses) {
    const std::string fileName = std::string("/l1_") + letter + "_1_1.jpg";
    const std::string failed = "N:" + fileName + "下载失败： " + fault.writeOp + " " + kFolder +
                               fileName + ": " + fault.writeCause + "\n";
    // A good earlier face passes the check after the failed download, so the backup is not tried
    // and one line remains. Otherwise there are three: the primary's failed write, the check's
    // failed open, and the backup's failed write, worded like the first because it names the file
    // and not the address.
    if (earlierFacePasses) return failed;
    return failed + "N:" + fileName + "，文件验证失败，将尝试备用地址下载， 无法打开文件: open " +
           kFolder + fileName + ": " + fault.openCause + "\n" + failed;
  }

  // Static, so the server's handler can use it without capturing the fixture.
  static inline const sample::SampleService sample_{256};
  testing::HttpServer server_;
};

TEST_F(DiskFaultTest, EveryFaceIsReportedAndNothingIsDamaged) {
  // Index 1, while the server hands out index 0, so a replaced face d can be told from a kept one.
  const std::string earlier = sample_.Face(1, 'd');
  ASSERT_GT(sample_.Face(0, 'b').size(), 4096u);  // so that a 4 KiB limit cuts every write
  const ImageHosts hosts{server_.BaseUrl() + "/primary/", server_.BaseUrl() + "/backup/"};
  for (const DiskFault& fault : DiskFaults()) {
    SCOPED_TRACE(fault.name);
    testing::TempDir dir;
    // kFolder is relative, so the export must run inside the temporary folder.
    testing::ScopedCurrentDir cwd(dir.path());
    fault.prepare(dir.path(), earlier);

    testing::FakeConsole console;
    testing::FakeProcessRunner runner;
    testing::FakeClock clock{{2026, 12, 31}};
    auto http = NewHttpClient();
    Runtime runtime{console, *http, clock, runner};
    {
      // Held only for the export: lowered capabilities and the file size limit are undone before
      // the checks below. It must be made on the thread that exports, because capabilities belong
      // to a thread.
      const std::shared_ptr<void> holding = fault.during ? fault.during() : nullptr;
      // Failed faces are only reported on the console; the export itself still returns ok.
      ASSERT_TRUE(ParserData(runtime, hosts, "N", "p/thumb.jpg").ok());
    }

    std::string expected = fault.createDirReport;
    // The order matters, as the whole output is compared: a kept face d gives 5 * 3 + 1 = 16
    // lines, the missing root 1 + 6 * 3 = 19.
    for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
      expected += Reports(fault, letter, letter == 'd' && fault.keepsEarlierFace);
    }
    EXPECT_EQ(console.out, expected);
    EXPECT_EQ(runner.runs.size(), 1u);  // the converter runs all the same

    // Nothing was made but what the fault's layout holds.
    std::set<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      made.insert(fs::relative(entry.path(), dir.path()).generic_string());
    }
    if (fault.keepsEarlierFace) {
      // A write cut off at 4096 bytes must leave no partial file behind either.
      EXPECT_EQ(made, (std::set<std::string>{"output", "output/N20261231",
                                             "output/N20261231/l1_d_1_1.jpg"}));
      EXPECT_EQ(ReadFile(dir.path() / kFolder / "l1_d_1_1.jpg"), earlier);
      // Gives back write permission, without which an ordinary user could not empty the folder
      // when `dir` is removed.
      fs::permissions(dir.path() / kFolder, fs::perms::owner_all);
    } else if (fs::exists(dir.path() / "output")) {
      EXPECT_EQ(made, (std::set<std::string>{"output", "output/N20261231"}));
      EXPECT_EQ(ReadFile(dir.path() / kFolder), "keep");
    } else {
      // The missing output root must not be created by the export.
      EXPECT_TRUE(made.empty());
    }
  }
}

}  // namespace
}  // namespace panofetch
