#include "layout/output_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host.h"

namespace panofetch {
namespace {

constexpr HostKind kPosix = HostKind::kPosix;
constexpr HostKind kWindows = HostKind::kWindows;

struct NameCase {
  std::string name;
  std::string date;
  HostKind host;
  std::string folderName;
};

TEST(SceneFolderNameTest, KeepsEveryNameInsideTheOutputRoot) {
  const std::vector<NameCase> cases = {
      {"Garden", "20261214", kPosix, "Garden20261214"},
      {"花园 东门", "20261214", kWindows, "花园 东门20261214"},
      {"", "20261214", kPosix, "20261214"},
      {"../x", "20261214", kPosix, ".._x20261214"},
      {"..\\x", "20261214", kWindows, ".._x20261214"},
      {"a/b", "20261214", kPosix, "a_b20261214"},
      {"a\\b", "20261214", kPosix, "a_b20261214"},
      {"..", "20261214", kPosix, "..20261214"},
      {"tab\tline\nend\x7f", "20261214", kPosix, "tab_line_end_20261214"},
      {"a:b", "20261214", kPosix, "a:b20261214"},
      {"a:b", "20261214", kWindows, "a_b20261214"},
      {"c:\\x", "20261214", kWindows, "c__x20261214"},
      {"<>:\"|?*", "20261214", kWindows, "_______20261214"},
      {"<>\"|?*", "20261214", kPosix, "<>\"|?*20261214"},
      // Without a stamp nothing may name the root itself or its parent.
      {"", "", kPosix, "_"},
      {".", "", kPosix, "_"},
      {"..", "", kPosix, "__"},
      {"...", "", kPosix, "..."},
      {"...", "", kWindows, "___"},
      {". .", "", kWindows, "___"},
      {"x/..", "", kWindows, "x___"},  // Windows would drop the trailing dots
      {"a. ", "", kWindows, "a__"},
      {"a. ", "", kPosix, "a. "},
      // Windows device names open the device instead of a folder.
      {"NUL", "", kWindows, "_NUL"},
      {"aux.1", "", kWindows, "_aux.1"},
      {"CON.", "20261214", kWindows, "_CON.20261214"},
      {"com1 .x", "", kWindows, "_com1 .x"},
      {"NUL", "", kPosix, "NUL"},
      {"NUL", "20261214", kWindows, "NUL20261214"},
      {"Console", "", kWindows, "Console"},
      {"COM10", "", kWindows, "COM10"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SceneFolderName(c.name, c.date, c.host), c.folderName)
        << "name \"" << c.name << "\" date \"" << c.date << "\" windows " << (c.host == kWindows);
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
