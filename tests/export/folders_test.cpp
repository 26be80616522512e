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
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::ScopedCurrentDir;
using testing::TempDir;

class RecordingConsole final : public Console {
 public:
  void Out(std::string_view text) override { out += text; }
  void Err(std::string_view text) override { err += text; }
  std::optional<std::string> ReadLine() override { return std::nullopt; }

  std::string out;
  std::string err;
};

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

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
  std::function<void()> prepare;            // run in the temp cwd
  std::string expectedOut;                  // "" for no message
  std::optional<fs::file_type> expectedAt;  // what stands at the scene folder afterwards
  bool needsRefusal = false;                // the case relies on permissions being enforced
};

TEST(CreateDirTest, MessagesAndResults) {
  const std::string path = SceneFolder("Hall", "20261214");
  const std::string denied = std::generic_category().message(EACCES);
  // The system's own words for a missing parent folder, whatever the system.
  std::error_code noParent;
  fs::create_directory(TempDir().path() / "absent" / "x", noParent);
  const std::string missing = noParent.message();
  const std::vector<FolderCase> cases = {
      {"missing folder is made", [] { fs::create_directory("output"); }, "",
       fs::file_type::directory},
      {"existing folder is kept",
       [] {
         fs::create_directories("output/Hall20261214");
         WriteText("output/Hall20261214/l1_b_1_1.jpg", "old");
       },
       "", fs::file_type::directory},
      {"a file counts as existing",
       [] {
         fs::create_directory("output");
         WriteText("output/Hall20261214", "not a folder");
       },
       "", fs::file_type::regular},
      {"output root missing", [] {},
       "创建目录异常 -> mkdir ./output/Hall20261214: " + missing + "\n", std::nullopt},
      {"status query denied",
       [] {
         fs::create_directory("output");
         fs::permissions("output", fs::perms::owner_read | fs::perms::owner_write);
       },
       "获取文件夹异常 -> stat ./output/Hall20261214: " + denied + "\n", std::nullopt, true},
      {"creation denied",
       [] {
         fs::create_directory("output");
         fs::permissions("output", fs::perms::owner_read | fs::perms::owner_exec);
       },
       "创建目录异常 -> mkdir ./output/Hall20261214: " + denied + "\n", std::nullopt, true},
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
    RecordingConsole console;
    CreateDir(console, path);
    EXPECT_EQ(console.out, c.expectedOut);
    EXPECT_EQ(console.err, "");
    std::error_code error;
    fs::permissions("output", fs::perms::owner_all, fs::perm_options::add, error);
    const fs::file_type at = fs::symlink_status(path, error).type();
    EXPECT_EQ(at, c.expectedAt.value_or(fs::file_type::not_found));
    if (c.expectedAt == fs::file_type::directory &&
        fs::exists("output/Hall20261214/l1_b_1_1.jpg")) {
      std::ifstream kept("output/Hall20261214/l1_b_1_1.jpg");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    }
    EXPECT_EQ(fs::exists("output"), c.what != "output root missing") << "the root is never made";
  }
}

// Whatever the page calls a sub-scene, its folder and files land directly in
// output/, one folder level down, and nowhere else.
TEST(CreateDirTest, HostileNamesStayInTheirSceneFolder) {
  TempDir temp;
  ScopedCurrentDir cwd(temp.path());
  fs::create_directories("top/output");
  fs::current_path("top");
  const std::vector<std::string> names = {"../x", "../../escape", "a/b",  "a\\b",    "..",  ".",
                                          "",     "c:x",          "/abs", "x/../..", "\t\n"};
  for (const std::string& name : names) {
    RecordingConsole console;
    CreateDir(console, SceneFolder(name, ""));
    EXPECT_EQ(console.out, "") << name;
    ASSERT_TRUE(WriteFileReplacing(SceneFolder(name, "") + "/l1_b_1_1.jpg", name).ok()) << name;
  }
  fs::current_path(temp.path());
  std::vector<std::string> files;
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
    files.push_back(relative.string());
  }
  std::set<std::string> folders;
  for (const std::string& name : names) folders.insert(SceneFolder(name, ""));
  EXPECT_EQ(files.size(), folders.size());
}

}  // namespace
}  // namespace panofetch
