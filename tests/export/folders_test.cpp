#include "export/folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "layout/output_layout.h"
#include "platform/files.h"
#include "testing/fake_console.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::FakeConsole;
using testing::ReadFile;
using testing::ScopedCurrentDir;
using testing::TempDir;
using testing::WriteFile;

// Whether the file system refuses this process what `perms` forbid; root, for
// one, may search and write anywhere.
bool Refused(const fs::path& folder) {
  std::error_code error;
  if (fs::symlink_status(folder / "probe", error).type() == fs::file_type::none) return true;
  std::ofstream probe(folder / "probe");
  return !probe.is_open();
}

struct FolderCase {
  std::string what;
  std::function<void()> prepare;  // run in the temp cwd
  std::string expectedOut = "";   // "" for no message
  // What stands at the scene folder afterwards; nothing when empty.
  std::optional<fs::file_type> expectedAt = std::nullopt;
  bool hasRoot = true;  // whether `prepare` makes the output root
  // What output/Hall20261214/l1_b_1_1.jpg holds before and after; "" for none.
  std::string keptFace = "";
  bool needsRefusal = false;  // the case relies on permissions being enforced
};

TEST(CreateDirTest, MessagesAndResults) {
  const std::string denied = std::generic_category().message(EACCES);
  // The system's own words for a missing parent folder, whatever the system.
  std::error_code noParent;
  fs::create_directory(TempDir().path() / "absent" / "x", noParent);
  const std::string missing = noParent.message();
  const std::vector<FolderCase> cases = {
      {.what = "missing folder is made",
       .prepare = [] { fs::create_directory("output"); },
       .expectedAt = fs::file_type::directory},
      {.what = "existing folder is kept",
       .prepare = [] { WriteFile("output/Hall20261214/l1_b_1_1.jpg", "old"); },
       .expectedAt = fs::file_type::directory,
       .keptFace = "old"},
      {.what = "a file counts as existing",
       .prepare = [] { WriteFile("output/Hall20261214", "not a folder"); },
       .expectedAt = fs::file_type::regular},
      {.what = "output root missing",
       .prepare = [] {},
       .expectedOut = "创建目录异常 -> mkdir ./output/Hall20261214: " + missing + "\n",
       .hasRoot = false},
      {.what = "status query denied",
       .prepare =
           [] {
             fs::create_directory("output");
             fs::permissions("output", fs::perms::owner_read | fs::perms::owner_write);
           },
       .expectedOut = "获取文件夹异常 -> stat ./output/Hall20261214: " + denied + "\n",
       .needsRefusal = true},
      {.what = "creation denied",
       .prepare =
           [] {
             fs::create_directory("output");
             fs::permissions("output", fs::perms::owner_read | fs::perms::owner_exec);
           },
       .expectedOut = "创建目录异常 -> mkdir ./output/Hall20261214: " + denied + "\n",
       .needsRefusal = true},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    ScopedCurrentDir cwd(temp.path());
    c.prepare();
    if (c.needsRefusal && !Refused("output")) {
      std::printf("skipped \"%s\": permissions are not enforced for this user\n", c.what.c_str());
      continue;
    }
    FakeConsole console;
    CreateDir(console, "./output/Hall20261214");
    EXPECT_EQ(console.out, c.expectedOut);
    EXPECT_EQ(console.err, "");
    std::error_code error;
    fs::permissions("output", fs::perms::owner_all, fs::perm_options::add, error);
    const fs::file_type at = fs::symlink_status("./output/Hall20261214", error).type();
    EXPECT_EQ(at, c.expectedAt.value_or(fs::file_type::not_found));
    if (!c.keptFace.empty()) {
      EXPECT_EQ(ReadFile("output/Hall20261214/l1_b_1_1.jpg"), c.keptFace);
    }
    EXPECT_EQ(fs::exists("output"), c.hasRoot) << "the root is never made";
  }
}

// Whatever the page calls a sub-scene, its folder and files land directly in
// output/, one folder level down, and nowhere else: with the date stamp, in
// the folder of its row; without one, still inside the output root.
TEST(CreateDirTest, HostileNamesStayInTheirSceneFolder) {
  TempDir temp;
  ScopedCurrentDir cwd(temp.path());
  fs::create_directories("top/output");
  fs::current_path("top");
  std::set<std::string> dated;
  for (const testing::HostileName& row : testing::kHostileNames) {
    if (row.Has(testing::kTooLongForAFileName)) continue;
    SCOPED_TRACE(::testing::PrintToString(row.name));
    for (const std::string date : {"20261214", ""}) {
      FakeConsole console;
      CreateDir(console, SceneFolder(row.name, date));
      EXPECT_EQ(console.out, "");
      ASSERT_TRUE(WriteFileReplacing(SceneFolder(row.name, date) + "/l1_b_1_1.jpg", row.name).ok());
    }
    dated.insert("top/output/" + row.posixFolder + "20261214/l1_b_1_1.jpg");
  }
  fs::current_path(temp.path());
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    const fs::path relative = fs::relative(entry.path(), temp.path());
    if (entry.is_directory()) {
      EXPECT_LE(std::distance(relative.begin(), relative.end()), 3) << relative;
      continue;
    }
    EXPECT_EQ(std::distance(relative.begin(), relative.end()), 4) << relative;
    EXPECT_EQ(relative.begin()->string(), "top");
    EXPECT_EQ(std::next(relative.begin())->string(), "output");
    EXPECT_EQ(relative.filename().string(), "l1_b_1_1.jpg");
    if (dated.count(relative.string()) != 0) files.insert(relative.string());
  }
  EXPECT_EQ(files, dated);
}

}  // namespace
}  // namespace panofetch
