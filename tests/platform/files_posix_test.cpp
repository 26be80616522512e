// What the POSIX file system adds: permission bits.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "testing/temp_dir.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;

TEST(FilesPosixTest, AFaceFileIsWritableByItsOwnerOnly) {
  testing::TempDir temp;
  const fs::path face = temp.path() / "face.jpg";
  ASSERT_TRUE(WriteFileReplacing(face.string(), "face").ok());
  const fs::perms mode = fs::status(face).permissions();
  // Masks out the bits that may be set and wants nothing left: 0644 and 0600 both pass, while an
  // execute bit or write access for group or others fails the test.
  EXPECT_EQ(mode & ~(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                     fs::perms::others_read),
            fs::perms::none);
}

}  // namespace
}  // namespace panofetch
