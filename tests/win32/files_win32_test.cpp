// The Windows file system: which failures mean "does not exist", UTF-8 names,
// and a face file replaced atomically or not at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "testing/files.h"
#include "testing/held_file.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "win32_test_support.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ScopedCurrentDir;
using testing::TempDir;

class FilesWin32Test : public ::testing::Test {
 protected:
  FilesWin32Test() : cwd_(temp_.path()) {
    fs::create_directory("dir");
    testing::WriteFile("file", "x");
  }

  // The system's own words for `code`.
  static std::string Words(DWORD code) { return std::system_category().message(code); }

  TempDir temp_;
  ScopedCurrentDir cwd_;
};

TEST_F(FilesWin32Test, MissingFileAndMissingParentDoNotExist) {
  struct Case {
    std::string path;
    bool exists;
  };
  for (const Case& c : std::vector<Case>{{"dir", true},
                                         {".\\dir\\", true},
                                         {"./file", true},
                                         {"missing", false},
                                         {"./missing/deeper/face.jpg", false},
                                         {".\\missing\\deeper", false},
                                         {"全景🌄", false}}) {
    const Result<bool> result = PathExists(c.path);
    EXPECT_EQ(result.value, c.exists) << c.path;
    EXPECT_TRUE(result.error.ok()) << c.path << ": " << result.error.message();
  }
}

TEST_F(FilesWin32Test, MissingParentComesBackInTheSystemsWords) {
  const Error made = MakeDir("./absent/new");
  EXPECT_EQ(made.message().rfind("mkdir ./absent/new: " + Words(ERROR_PATH_NOT_FOUND), 0), 0u)
      << made.message();
  const Error written = WriteFileReplacing("./absent/face.jpg", "new");
  EXPECT_EQ(written.message().rfind("open ./absent/face.jpg: " + Words(ERROR_PATH_NOT_FOUND), 0),
            0u)
      << written.message();
  const Result<std::unique_ptr<InputFile>> opened = OpenForReading("dir/none");
  EXPECT_EQ(opened.error.message().rfind("open dir/none: " + Words(ERROR_FILE_NOT_FOUND), 0), 0u)
      << opened.error.message();
  EXPECT_FALSE(fs::exists("absent"));
}

TEST_F(FilesWin32Test, Utf8NamesAreTheSystemsUnicodeNames) {
  const std::string folder = "./全景 🌄";
  ASSERT_TRUE(MakeDir(folder).ok());
  ASSERT_TRUE(WriteFileReplacing(folder + "/l1_b_1_1.jpg", "face").ok());
  const fs::path wide = fs::path(L"\u5168\u666F \U0001F304") / L"l1_b_1_1.jpg";
  EXPECT_EQ(ReadFile(wide), "face");
  EXPECT_TRUE(PathExists(folder + "/l1_b_1_1.jpg").value);
}

// Another program holding the face file open without sharing its deletion,
// as an image viewer may, makes the replacement fail: the old content stays
// and no temporary is left behind.
TEST_F(FilesWin32Test, FailedReplaceKeepsTheOldContent) {
  ASSERT_TRUE(WriteFileReplacing("dir/l1_b_1_1.jpg", "old face").ok());
  HANDLE held = CreateFileW(L"dir\\l1_b_1_1.jpg", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const Error error = WriteFileReplacing("dir/l1_b_1_1.jpg", "new face");
  CloseHandle(held);
  EXPECT_EQ(error.message().rfind("rename dir/l1_b_1_1.jpg: ", 0), 0u) << error.message();
  EXPECT_EQ(ReadFile("dir/l1_b_1_1.jpg"), "old face");

  // A folder in the way fails the same way.
  fs::create_directory("dir/l1_d_1_1.jpg");
  EXPECT_TRUE(WriteFileReplacing("dir/l1_d_1_1.jpg", "new face").failed());
  EXPECT_TRUE(fs::is_directory("dir/l1_d_1_1.jpg"));

  EXPECT_EQ(testing::Entries("dir"), (std::set<std::string>{"l1_b_1_1.jpg", "l1_d_1_1.jpg"}))
      << "no temporary is left";

  ASSERT_TRUE(WriteFileReplacing("dir/l1_b_1_1.jpg", "new face").ok());
  EXPECT_EQ(ReadFile("dir/l1_b_1_1.jpg"), "new face");
}

// A scanner or a viewer that lets go within a moment does not fail the
// replacement; one that holds on does, with one error, after about two
// seconds (above).
TEST_F(FilesWin32Test, AReplaceWaitsForAFileHeldForAMoment) {
  ASSERT_TRUE(WriteFileReplacing("dir/l1_b_1_1.jpg", "old face").ok());
  {
    const testing::HeldFile scanner("dir/l1_b_1_1.jpg", std::chrono::milliseconds(500));
    ASSERT_TRUE(scanner.held());
    const Error error = WriteFileReplacing("dir/l1_b_1_1.jpg", "new face");
    EXPECT_TRUE(error.ok()) << error.message();
  }
  EXPECT_EQ(ReadFile("dir/l1_b_1_1.jpg"), "new face");
  EXPECT_EQ(testing::Entries("dir"), std::set<std::string>{"l1_b_1_1.jpg"});
}

// Killed amid a replacement, the writer leaves no temporary file, and the
// face file holds one whole content: the old one, or a new one.
TEST_F(FilesWin32Test, AWriterKilledMidWriteLeavesNoTemporaryBehind) {
  ASSERT_TRUE(WriteFileReplacing("dir/l1_b_1_1.jpg", "old face").ok());
  testing::ProgramSpec spec;
  spec.program = testing::HelperProgram(L"replace_and_die.exe");
  spec.args = {fs::absolute("dir").string(), "l1_b_1_1.jpg"};
  ASSERT_EQ(testing::RunProgram(spec).exitCode, 3) << "it did not die amid a write";
  // The system removes the file once the dead process's handles are closed.
  std::set<std::string> entries;
  for (int i = 0; i < 100; ++i) {
    entries = testing::Entries("dir");
    if (entries.size() == 1) break;
    Sleep(50);
  }
  EXPECT_EQ(entries, std::set<std::string>{"l1_b_1_1.jpg"});
  const std::string face = ReadFile("dir/l1_b_1_1.jpg");
  EXPECT_TRUE(face == "old face" || face == std::string(std::size_t{64} << 20, 'n'))
      << face.size() << " bytes";
}

}  // namespace
}  // namespace panofetch
