/*
 * Pins the strings from which an export builds its folders and file names. A table turns scene
 * names into folder names, with the Windows rules chosen by a flag so that both rule sets run on
 * any host. The other tests follow a name and date into the scene folder, the face path and the
 * converter's folder, and fix the order of the faces.
 */
#include "export/layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace panofetch {
namespace {

struct NameCase {
  std::string name;
  std::string date;
  bool windowsRules;
  std::string folderName;
};

// Both kinds of slash become "_" under either rule set, one for one. With the Windows rules "x/.."
// first gives "x_.." and its two trailing dots then give "x___". A device name is judged by the
// part before the first dot, so "CON." still needs its prefix after the stamp is added, while
// "NUL20261214" is an ordinary name.
TEST(SceneFolderNameTest, KeepsEveryNameInsideTheOutputRoot) {
  const std::vector<NameCase> cases = {
      {"Garden", "20261214", false, "Garden20261214"},
      {"花园 东门", "20261214", true, "花园 东门20261214"},
      {"", "20261214", false, "20261214"},
      {"../x", "20261214", false, ".._x20261214"},
      {"..\\x", "20261214", true, ".._x20261214"},
      {"a/b", "20261214", false, "a_b20261214"},
      {"a\\b", "20261214", false, "a_b20261214"},
      {"..", "20261214", false, "..20261214"},
      {"tab\tline\nend\x7f", "20261214", false, "tab_line_end_20261214"},
      {"a:b", "20261214", false, "a:b20261214"},
      {"a:b", "20261214", true, "a_b20261214"},
      {"c:\\x", "20261214", true, "c__x20261214"},
      {"<>:\"|?*", "20261214", true, "_______20261214"},
      {"<>\"|?*", "20261214", false, "<>\"|?*20261214"},
      // Without a stamp nothing may name the root itself or its parent.
      {"", "", false, "_"},
      {".", "", false, "_"},
      {"..", "", false, "__"},
      {"...", "", false, "..."},
      {"...", "", true, "___"},
      {". .", "", true, "___"},
      {"x/..", "", true, "x___"},  // Windows would drop the trailing dots
      {"a. ", "", true, "a__"},
      {"a. ", "", false, "a. "},
      // Windows device names open the device instead of a folder.
      {"NUL", "", true, "_NUL"},
      {"aux.1", "", true, "_aux.1"},
      {"CON.", "20261214", true, "_CON.20261214"},
      {"com1 .x", "", true, "_com1 .x"},
      {"NUL", "", false, "NUL"},
      {"NUL", "20261214", true, "NUL20261214"},
      {"Console", "", true, "Console"},
      {"COM10", "", true, "COM10"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(SceneFolderName(c.name, c.date, c.windowsRules), c.folderName)
        << "name \"" << c.name << "\" date \"" << c.date << "\" windows " << c.windowsRules;
  }
}

TEST(LayoutTest, PathFormsOfOneExport) {
  EXPECT_EQ(DateStamp({2026, 1, 5}), "20260105");
  // The year is padded to four digits, which keeps each stamp eight characters long.
  EXPECT_EQ(DateStamp({987, 12, 31}), "09871231");
  EXPECT_EQ(SceneFolder("Hall", "20261214"), "./output/Hall20261214");
  // The face file name brings its own leading slash, so the folder is joined to it without
  // another.
  EXPECT_EQ(FacePath("Hall", "20261214", FaceFileName("d")), "./output/Hall20261214/l1_d_1_1.jpg");
  const std::string sep(1, NativeSeparator());
  // Unlike SceneFolder, this form uses the host's separator and ends with one.
  EXPECT_EQ(ConverterFolder("Hall", "20261214"), "." + sep + "output" + sep + "Hall20261214" + sep);
  // The converter gets the same folder, safe name included.
  EXPECT_EQ(ConverterFolder("a/b", "20261214"), "." + sep + "output" + sep + "a_b20261214" + sep);
}

TEST(LayoutTest, SixFaceFileNamesInOrder) {
  std::vector<std::string> names;
  for (std::string_view letter : locations) names.push_back(FaceFileName(letter));
  // The export fetches the faces and passes them to the converter in this order, so reordering the
  // letters changes the meaning of the converter's arguments.
  EXPECT_EQ(names, (std::vector<std::string>{"/l1_b_1_1.jpg", "/l1_d_1_1.jpg", "/l1_f_1_1.jpg",
                                             "/l1_l_1_1.jpg", "/l1_r_1_1.jpg", "/l1_u_1_1.jpg"}));
}

}  // namespace
}  // namespace panofetch
