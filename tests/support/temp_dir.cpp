/*
 * Gives a test a scratch folder of its own and a change of working directory that is undone at the
 * end of the scope. Both destructors pass an error code to the file calls, so that clean-up does
 * not throw.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace panofetch::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  const char* root = std::getenv("PANOFETCH_TEST_TMP");
  // An empty variable counts as unset.
  fs::path base = root != nullptr && *root != '\0' ? fs::path(root) : fs::temp_directory_path();
  fs::create_directories(base);
  std::string pattern = (base / "panofetch-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs a writable buffer, and path_
  // can be set only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "note: kept the scratch folder %s of the failed test\n",
                 path_.string().c_str());
    return;
  }
  std::error_code ignored;
  // Folders a test made unreadable must be opened up again before removal.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

// The old directory is saved before the body changes it.
ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace panofetch::testing
