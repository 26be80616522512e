/*
 * Makes a uniquely named folder for a test and removes or keeps it by the test's result; a second
 * guard swaps the process-wide current directory and puts it back. A ScopedCurrentDir inside a
 * TempDir must end first, since Windows does not remove a process's current folder.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>

namespace panofetch::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const char* root = std::getenv("PANOFETCH_TEST_TMP");
  const fs::path base =
      root != nullptr && *root != '\0' ? fs::path(root) : fs::temp_directory_path();
  fs::create_directories(base);
  const std::string tag = std::to_string(std::random_device{}());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path candidate = base / ("panofetch-" + tag + "-" + std::to_string(counter++));
    // False means that the name is taken, and the next counter value is tried; other errors throw.
    if (fs::create_directory(candidate)) {
      // Kept absolute, so a later change of current directory does not alter what it names.
      path_ = fs::absolute(candidate);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder under " + base.string());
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
    // A folder is visited before its contents, so it is opened up before increment() tries to
    // enter it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

ScopedCurrentDir::ScopedCurrentDir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

}  // namespace panofetch::testing
