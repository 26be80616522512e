// Helpers for tests that run real programs on POSIX hosts.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/files.h"

namespace panofetch::testing {

// A file written by a program that runs detached shows up some time after
// the start returns; waits for it. The writer should move it into place when
// complete. Gives up after a minute with what is there (nothing).
inline std::string AwaitFile(const std::filesystem::path& file) {
  for (int i = 0; i < 6000 && !std::filesystem::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadFile(file);
}

// Sets PATH for the scope.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) {
    const char* old = std::getenv("PATH");
    if (old != nullptr) old_ = old;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

  // PATH with `dir` in front of the current value.
  static std::string Prefixed(const std::filesystem::path& dir) {
    const char* old = std::getenv("PATH");
    return dir.string() + ":" + (old != nullptr ? old : "");
  }

 private:
  std::string old_;
};

}  // namespace panofetch::testing
