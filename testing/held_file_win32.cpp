/*
 * Opens the file with only reading shared and lets a thread close the handle after the span. The
 * destructor joins that thread, which exists only when the open succeeded.
 */
#include "testing/held_file.h"

#include <windows.h>

namespace panofetch::testing {

HeldFile::HeldFile(const std::filesystem::path& path, std::chrono::milliseconds span) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  held_ = handle != INVALID_HANDLE_VALUE;
  if (!held_) return;
  releaser_ = std::thread([handle, span] {
    std::this_thread::sleep_for(span);
    CloseHandle(handle);
  });
}

HeldFile::~HeldFile() {
  if (releaser_.joinable()) releaser_.join();
}

}  // namespace panofetch::testing
