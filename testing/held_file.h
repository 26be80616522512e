// A file held open for a while by another party, as a virus scanner, the
// search indexer or an image viewer holds a fresh file on Windows: for
// reading, sharing only reading, so that it can be neither written, nor
// replaced, nor deleted until it is let go. Windows only.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

namespace panofetch::testing {

class HeldFile {
 public:
  // Holds `path` from now on, and lets it go after `span` on a thread of its
  // own. Check held() before relying on it.
  HeldFile(const std::filesystem::path& path, std::chrono::milliseconds span);
  ~HeldFile();  // waits until the file is let go
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return held_; }

 private:
  bool held_ = false;
  std::thread releaser_;
};

}  // namespace panofetch::testing
