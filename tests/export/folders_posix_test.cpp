// CreateDir where POSIX permission bits refuse the status query or the
// creation.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "folder_cases.h"

namespace panofetch {
namespace {

namespace fs = std::filesystem;

TEST(CreateDirPosixTest, RefusedFoldersAreReported) {
  // The expected lines take the reason from the C++ library's own message for EACCES, so they
  // match the running system's wording.
  const std::string denied = std::generic_category().message(EACCES);
  ExpectFolderCases({
      {.what = "status query denied",
       .prepare =
           [] {
             fs::create_directory("output");
             // Without execute permission on output, nothing below it can be looked up, so the
             // status query fails before any creation is tried.
             fs::permissions("output", fs::perms::owner_read | fs::perms::owner_write);
           },
       .expectedOut = "获取文件夹异常 -> stat ./output/Hall20261214: " + denied + "\n",
       .needsRefusal = true},
      {.what = "creation denied",
       .prepare =
           [] {
             fs::create_directory("output");
             // Execute permission lets the lookup run and find nothing. Without write permission,
             // mkdir is then refused.
             fs::permissions("output", fs::perms::owner_read | fs::perms::owner_exec);
           },
       .expectedOut = "创建目录异常 -> mkdir ./output/Hall20261214: " + denied + "\n",
       .needsRefusal = true},
  });
}

}  // namespace
}  // namespace panofetch
