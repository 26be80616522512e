// A disk that gets in the way of an export: every face is reported, the
// converter still runs, nothing is made outside the output root, and a good
// face file from an earlier export is never damaged.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "export/scene_export.h"
#include "sample_service.h"
#include "testing/fake_clock.h"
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

// Makes file permissions bind the calling thread even when it runs as root,
// by lowering the two capabilities that override them. Capabilities belong to
// a thread, so the rest of the process keeps them.
class PermissionsBind {
 public:
  PermissionsBind() {
    syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct lowered[2];
    std::memcpy(lowered, saved_, sizeof lowered);
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    syscall(SYS_capset, &header_, lowered);
  }
  ~PermissionsBind() { syscall(SYS_capset, &header_, saved_); }
  PermissionsBind(const PermissionsBind&) = delete;
  PermissionsBind& operator=(const PermissionsBind&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

// Files of this process can grow to `bytes` and no further; a write past it
// fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previousHandler_)(int);
};

const std::string kFolder = "./output/N20261231";

struct DiskFault {
  const char* name;
  // Lays out the working folder; `earlier` is a good face d to leave in the
  // scene folder, or empty.
  std::function<void(const fs::path& cwd, const std::string& earlier)> prepare;
  bool keepsEarlierFace = false;
  const char* createDirReport = "";  // the folder message, or ""
  // Every face write fails: "<writeOp> <face file>: <writeCause>".
  const char* writeOp = "";
  const char* writeCause = "";
  const char* openCause = "";  // why the check cannot open a missing face
  rlim_t fileSizeLimit = 0;    // files may grow this far during the export; 0 for no limit
};

void MakeSceneFolder(const fs::path& cwd, const std::string& earlier) {
  fs::create_directories(cwd / kFolder);
  testing::WriteFile(cwd / kFolder / "l1_d_1_1.jpg", earlier);
}

const DiskFault kDiskFaults[] = {
    {.name = "the output root is missing",
     .prepare = [](const fs::path&, const std::string&) {},
     .createDirReport = "创建目录异常 -> mkdir ./output/N20261231: No such file or directory\n",
     .writeOp = "open",
     .writeCause = "No such file or directory",
     .openCause = "No such file or directory"},
    {.name = "a file stands in the scene folder's place",
     .prepare = [](const fs::path& cwd,
                   const std::string&) { testing::WriteFile(cwd / kFolder, "keep"); },
     .writeOp = "open",
     .writeCause = "Not a directory",
     .openCause = "Not a directory"},
    {.name = "the scene folder is read-only",
     .prepare =
         [](const fs::path& cwd, const std::string& earlier) {
           MakeSceneFolder(cwd, earlier);
           fs::permissions(cwd / kFolder, fs::perms::owner_read | fs::perms::owner_exec);
         },
     .keepsEarlierFace = true,
     .writeOp = "open",
     .writeCause = "Permission denied",
     .openCause = "No such file or directory"},
    {.name = "a write fails half-way",
     .prepare = MakeSceneFolder,
     .keepsEarlierFace = true,
     .writeOp = "write",
     .writeCause = "File too large",
     .openCause = "No such file or directory",
     .fileSizeLimit = 4096},
};

class DiskFaultTest : public ::testing::Test {
 protected:
  DiskFaultTest()
      : server_([](const HttpRequest& r) {
          HttpReply reply;
          reply.body = sample_.Face(0, r.path[r.path.size() - 9]);  // ".../l1_X_1_1.jpg"
          return reply;
        }) {}

  // The reports of one face whose writes fail.
  static std::string Reports(const DiskFault& fault, char letter, bool earlierFacePasses) {
    const std::string fileName = std::string("/l1_") + letter + "_1_1.jpg";
    const std::string failed = "N:" + fileName + "下载失败： " + fault.writeOp + " " + kFolder +
                               fileName + ": " + fault.writeCause + "\n";
    if (earlierFacePasses) return failed;
    return failed + "N:" + fileName + "，文件验证失败，将尝试备用地址下载， 无法打开文件: open " +
           kFolder + fileName + ": " + fault.openCause + "\n" + failed;
  }

  static inline const sample::SampleService sample_{256};
  testing::HttpServer server_;
};

TEST_F(DiskFaultTest, EveryFaceIsReportedAndNothingIsDamaged) {
  const std::string earlier = sample_.Face(1, 'd');
  ASSERT_GT(sample_.Face(0, 'b').size(), 4096u);  // so that a 4 KiB limit cuts every write
  const ImageHosts hosts{server_.BaseUrl() + "/primary/", server_.BaseUrl() + "/backup/"};
  for (const DiskFault& fault : kDiskFaults) {
    SCOPED_TRACE(fault.name);
    testing::TempDir dir;
    testing::ScopedCurrentDir cwd(dir.path());
    fault.prepare(dir.path(), earlier);

    testing::FakeConsole console;
    testing::FakeProcessRunner runner;
    testing::FakeClock clock{{2026, 12, 31}};
    auto http = NewHttpClient();
    Runtime runtime{console, *http, clock, runner};
    {
      PermissionsBind permissionsBind;
      std::optional<FileSizeLimit> limit;
      if (fault.fileSizeLimit != 0) limit.emplace(fault.fileSizeLimit);
      ASSERT_TRUE(ParserData(runtime, hosts, "N", "p/thumb.jpg").ok());
    }

    std::string expected = fault.createDirReport;
    for (char letter : {'b', 'd', 'f', 'l', 'r', 'u'}) {
      expected += Reports(fault, letter, letter == 'd' && fault.keepsEarlierFace);
    }
    EXPECT_EQ(console.out, expected);
    EXPECT_EQ(runner.runs.size(), 1u);  // the converter runs all the same

    // Nothing was made but what the fault's layout holds.
    std::set<std::string> made;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      made.insert(fs::relative(entry.path(), dir.path()).string());
    }
    if (fault.keepsEarlierFace) {
      EXPECT_EQ(made, (std::set<std::string>{"output", "output/N20261231",
                                             "output/N20261231/l1_d_1_1.jpg"}));
      EXPECT_EQ(ReadFile(dir.path() / kFolder / "l1_d_1_1.jpg"), earlier);
      fs::permissions(dir.path() / kFolder, fs::perms::owner_all);
    } else if (fs::exists(dir.path() / "output")) {
      EXPECT_EQ(made, (std::set<std::string>{"output", "output/N20261231"}));
      EXPECT_EQ(ReadFile(dir.path() / kFolder), "keep");
    } else {
      EXPECT_TRUE(made.empty());
    }
  }
}

}  // namespace
}  // namespace panofetch
