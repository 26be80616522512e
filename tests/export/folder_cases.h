// Cases of CreateDir, as rows of a table, and their check; folders_test.cpp
// holds those of every host, folders_posix_test.cpp those of permission bits.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "export/folders.h"
#include "testing/fake_console.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace panofetch {

struct FolderCase {
  std::string what;
  std::function<void()> prepare;  // run in the temp cwd
  std::string expectedOut = "";   // "" for no message
  // What stands at the scene folder afterwards; nothing when empty.
  std::optional<std::filesystem::file_type> expectedAt = std::nullopt;
  bool hasRoot = true;  // whether `prepare` makes the output root
  // What output/Hall20261214/l1_b_1_1.jpg holds before and after; "" for none.
  std::string keptFace = "";
  bool needsRefusal = false;  // the case relies on permissions being enforced
};

// Whether the file system refuses this process what `perms` forbid; root, for
// one, may search and write anywhere.
inline bool Refused(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::symlink_status(folder / "probe", error).type() ==
      std::filesystem::file_type::none) {
    return true;
  }
  std::ofstream probe(folder / "probe");
  return !probe.is_open();
}

// Runs CreateDir on ./output/Hall20261214 in a scratch folder laid out by each
// case, and checks its message and what stands there afterwards.
inline void ExpectFolderCases(const std::vector<FolderCase>& cases) {
  namespace fs = std::filesystem;
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir temp;
    testing::ScopedCurrentDir cwd(temp.path());
    c.prepare();
    if (c.needsRefusal && !Refused("output")) {
      std::printf("skipped \"%s\": permissions are not enforced for this user\n", c.what.c_str());
      continue;
    }
    testing::FakeConsole console;
    CreateDir(console, "./output/Hall20261214");
    EXPECT_EQ(console.out, c.expectedOut);
    EXPECT_EQ(console.err, "");
    std::error_code error;
    fs::permissions("output", fs::perms::owner_all, fs::perm_options::add, error);
    const fs::file_type at = fs::symlink_status("./output/Hall20261214", error).type();
    EXPECT_EQ(at, c.expectedAt.value_or(fs::file_type::not_found));
    if (!c.keptFace.empty()) {
      EXPECT_EQ(testing::ReadFile("output/Hall20261214/l1_b_1_1.jpg"), c.keptFace);
    }
    EXPECT_EQ(fs::exists("output"), c.hasRoot) << "the root is never made";
  }
}

}  // namespace panofetch
