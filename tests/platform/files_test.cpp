/*
 * Exercises the file helpers on a real file system: looking up paths, making a folder, replacing a
 * file and reading it in pieces. Each fixture test works with relative paths in a temporary folder
 * of its own, and checks results through the standard library or the testing helpers as well as
 * through the returned error. Expected error texts take the system's part from SystemWords, so
 * only the operation and the path are spelled out here.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/system_words.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;
using testing::Entries;
using testing::FileFailure;
using testing::ReadFile;
using testing::ScopedCurrentDir;
using testing::SystemWords;
using testing::TempDir;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest() : cwd_(temp_.path()) {
    fs::create_directory("dir");
    testing::WriteFile("file", "x");
  }

  TempDir temp_;
  // Has to stay below temp_: members are initialised in the order of declaration and this one
  // needs the folder's path. It is also destroyed first, before the folder.
  ScopedCurrentDir cwd_;
};

TEST_F(FilesTest, PathExistsTellsNotFoundFromThere) {
  struct Case {
    std::string path;
    bool exists;
  };
  // A path that runs through a regular file, as file/below does, counts as not there and gives no
  // error.
  for (const Case& c : std::vector<Case>{{"dir", true},
                                         {"file", true},
                                         {"./dir/", true},
                                         {"missing", false},
                                         {"missing/deeper", false},
                                         {"file/below", false}}) {
    const Result<bool> result = PathExists(c.path);
    EXPECT_EQ(result.value, c.exists) << c.path;
    EXPECT_TRUE(result.error.ok()) << c.path << ": " << result.error.message();
  }
}

TEST_F(FilesTest, MakeDirMakesOneLevelOnly) {
  EXPECT_TRUE(MakeDir("./dir/new").ok());
  EXPECT_TRUE(fs::is_directory("dir/new"));

  EXPECT_EQ(MakeDir("./absent/new").message(),
            "mkdir ./absent/new: " + SystemWords(FileFailure::kNoSuchFolder));
  EXPECT_FALSE(fs::exists("absent"));
  // A folder that already exists is a failure, not a silent success.
  EXPECT_TRUE(MakeDir("dir").failed());
}

TEST_F(FilesTest, WriteReplacesTheWholeContent) {
  // The bodies shrink from 5000 bytes to 5 to none, so bytes left over from a longer earlier
  // content would show.
  for (const std::string& body : {std::string(5000, 'a'), std::string("short"), std::string()}) {
    ASSERT_TRUE(WriteFileReplacing("./dir/face.jpg", body).ok());
    EXPECT_EQ(ReadFile("dir/face.jpg"), body);
  }
  EXPECT_EQ(Entries("dir"), std::set<std::string>{"face.jpg"}) << "no temporary is left";
}

TEST_F(FilesTest, FailedWriteLeavesTheEarlierFile) {
  ASSERT_TRUE(WriteFileReplacing("./dir/face.jpg", "earlier").ok());
  fs::create_directory("dir/folder.jpg");
  testing::WriteFile("dir/folder.jpg/inside", "x");

  // A folder in the way of the rename, and a missing folder.
  EXPECT_TRUE(WriteFileReplacing("./dir/folder.jpg", "new").failed());
  const Error missing = WriteFileReplacing("./absent/face.jpg", "new");
  // The message names the path the caller gave, not that of a temporary.
  EXPECT_EQ(missing.message(),
            "open ./absent/face.jpg: " + SystemWords(FileFailure::kNoSuchFolder));
  EXPECT_TRUE(WriteFileReplacing("./file/face.jpg", "new").failed());

  EXPECT_EQ(ReadFile("dir/face.jpg"), "earlier");
  EXPECT_EQ(fs::directory_entry("dir/folder.jpg").is_directory(), true);
  EXPECT_EQ(Entries("dir"), (std::set<std::string>{"face.jpg", "folder.jpg"}))
      << "no temporary is left";
}

TEST_F(FilesTest, ReadGivesTheBytesThenTheEnd) {
  // The body is 70004 bytes, far more than the buffer: with full reads that makes 17 pieces of
  // 4096 bytes and one of 372.
  const std::string body = std::string(70000, 'z') + "tail";
  ASSERT_TRUE(WriteFileReplacing("dir/data", body).ok());
  Result<std::unique_ptr<InputFile>> file = OpenForReading("dir/data");
  ASSERT_TRUE(file.error.ok()) << file.error.message();
  std::string read;
  char buffer[4096];
  for (;;) {
    Result<std::size_t> n = file.value->Read(buffer, sizeof buffer);
    ASSERT_TRUE(n.error.ok()) << n.error.message();
    // Zero bytes without an error is the end of the file; a shorter read before that is no end, so
    // the loop goes on.
    if (n.value == 0) break;
    read.append(buffer, n.value);
  }
  EXPECT_EQ(read, body);

  const Result<std::unique_ptr<InputFile>> missing = OpenForReading("dir/none");
  EXPECT_EQ(missing.value, nullptr);
  EXPECT_EQ(missing.error.message(), "open dir/none: " + SystemWords(FileFailure::kNoSuchFile));
}

}  // namespace
}  // namespace panofetch
