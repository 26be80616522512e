#include "layout/output_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"
#include "testing/hostile_names.h"

namespace panofetch {
namespace {

using testing::HostileName;
using testing::kHostileNames;

constexpr HostKind kPosix = HostKind::kPosix;
constexpr HostKind kWindows = HostKind::kWindows;

// Every name of the table lies directly in the output root, one folder
// level down, under the rules of either host.
TEST(SceneFolderNameTest, HostileNamesGetTheFolderOfTheirRow) {
  for (const HostileName& row : kHostileNames) {
    SCOPED_TRACE(::testing::PrintToString(row.name));
    EXPECT_EQ(SceneFolderName(row.name, "20261214", kPosix), row.posixFolder + "20261214");
    EXPECT_EQ(SceneFolderName(row.name, "20261214", kWindows), row.windowsFolder + "20261214");
  }
}

struct NameCase {
  std::string name;
  HostKind host;
  std::string folderName;
};

// Without a stamp behind the name, the guards alone keep the folder inside
// the output root.
TEST(SceneFolderNameTest, WithoutADateNothingNamesTheRootOrLeavesIt) {
  const std::vector<NameCase> cases = {
      {"", kPosix, "_"},
      {".", kPosix, "_"},
      {"..", kPosix, "__"},
      {"...", kPosix, "..."},
      {"...", kWindows, "___"},
      {". .", kWindows, "___"},
      {"x/..", kWindows, "x___"},  // Windows would drop the trailing dots
      {"a. ", kWindows, "a__"},
      {"a. ", kPosix, "a. "},
      // Windows device names open the device instead of a folder.
      {"NUL", kWindows, "_NUL"},
      {"aux.1", kWindows, "_aux.1"},
      {"com1 .x", kWindows, "_com1 .x"},
      {"NUL", kPosix, "NUL"},
      {"Console", kWindows, "Console"},
      {"COM10", kWindows, "COM10"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SceneFolderName(c.name, "", c.host), c.folderName)
        << "name \"" << c.name << "\" windows " << (c.host == kWindows);
  }
}

TEST(LayoutTest, PathFormsOfOneExport) {
  EXPECT_EQ(DateStamp({2026, 1, 5}), "20260105");
  EXPECT_EQ(DateStamp({987, 12, 31}), "09871231");
  EXPECT_EQ(SceneFolder("Hall", "20261214", kPosix), "./output/Hall20261214");
  EXPECT_EQ(SceneFolder("Hall", "20261214", kWindows), "./output/Hall20261214");
  EXPECT_EQ(SceneFolder("a:b", "20261214", kWindows), "./output/a_b20261214");
  EXPECT_EQ(ConverterFolder("Hall", "20261214", kPosix), "./output/Hall20261214/");
  EXPECT_EQ(ConverterFolder("Hall", "20261214", kWindows), ".\\output\\Hall20261214\\");
  // The converter gets the same folder, safe name included.
  EXPECT_EQ(ConverterFolder("a/b", "20261214", kPosix), "./output/a_b20261214/");
  EXPECT_EQ(ConverterFolder("a:b", "20261214", kWindows), ".\\output\\a_b20261214\\");
}

TEST(LayoutTest, SixFaceFileNamesInOrder) {
  std::vector<std::string> names;
  for (std::string_view letter : locations) names.push_back(FaceFileName(letter));
  EXPECT_EQ(names, (std::vector<std::string>{"l1_b_1_1.jpg", "l1_d_1_1.jpg", "l1_f_1_1.jpg",
                                             "l1_l_1_1.jpg", "l1_r_1_1.jpg", "l1_u_1_1.jpg"}));
}

}  // namespace
}  // namespace panofetch
