/*
 * Runs CreateDir against real folders in two ways. A table of prepared folder states goes through
 * ExpectFolderCases, and a sweep over hostile scene names writes a file into each folder and then
 * walks the whole resulting tree. The paths under test start at ./output, so the current directory
 * decides where they land and has to be set before the first call.
 */
#include "export/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <string>

#include "folder_cases.h"
#include "layout/output_layout.h"
#include "platform/files.h"
#include "testing/fake_console.h"
#include "testing/files.h"
#include "testing/hostile_names.h"
#include "testing/system_words.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::FakeConsole;
using testing::ReadFile;
using testing::ScopedCurrentDir;
using testing::TempDir;
using testing::WriteFile;

TEST(CreateDirTest, MessagesAndResults) {
  // The reason is looked up because its wording belongs to the operating system.
  const std::string missing = testing::SystemWords(testing::FileFailure::kNoSuchFolder);
  ExpectFolderCases({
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
  });
}

// Whatever the page calls a sub-scene, its folder and files land directly in
// output/, one folder level down, and nowhere else: with the date stamp, in
// the folder of its row; without one, still inside the output root.
TEST(CreateDirTest, HostileNamesStayInTheirSceneFolder) {
  TempDir temp;
  ScopedCurrentDir cwd(temp.path());
  // The output root sits one level below the temporary folder, so a name that climbs out of it
  // with ".." still lands inside the tree walked below.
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
      // Writing through the same path proves the folder can be used, not just that CreateDir
      // stayed silent.
      ASSERT_TRUE(WriteFileReplacing(SceneFolder(row.name, date) + "/l1_b_1_1.jpg", row.name).ok());
    }
    // A set, since several names may be turned into the same folder. Undated paths are not listed
    // here; the walk checks only their depth, parents and file name.
    dated.insert("top/output/" + row.FolderOn(ThisHost()) + "20261214/l1_b_1_1.jpg");
  }
  fs::current_path(temp.path());
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    const fs::path relative = fs::relative(entry.path(), temp.path());
    if (entry.is_directory()) {
      // Components are counted from the temporary folder: top is 1, top/output is 2 and a scene
      // folder is 3. A separator surviving in a name would add a fourth.
      EXPECT_LE(std::distance(relative.begin(), relative.end()), 3) << relative;
      continue;
    }
    EXPECT_EQ(std::distance(relative.begin(), relative.end()), 4) << relative;
    EXPECT_EQ(relative.begin()->string(), "top");
    EXPECT_EQ(std::next(relative.begin())->string(), "output");
    EXPECT_EQ(relative.filename().string(), "l1_b_1_1.jpg");
    const std::string text = testing::GenericUtf8Text(relative);
    // Undated files are left out here, so the final comparison fails exactly when an expected
    // dated file was not found.
    if (dated.count(text) != 0) files.insert(text);
  }
  EXPECT_EQ(files, dated);
}

}  // namespace
}  // namespace panofetch
