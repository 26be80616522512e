// Ownership of Win32 handles. Include only from *_win32.cpp.
#pragma once

#include <windows.h>

namespace panofetch::win32 {

// Owns a handle; null and INVALID_HANDLE_VALUE both mean none.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Closes the handle now and owns `handle` instead.
  void Reset(HANDLE handle = nullptr) {
    Close();
    handle_ = handle;
  }

  // Closes the handle now; false when closing failed.
  bool Close() {
    if (!valid()) return true;
    const BOOL closed = ::CloseHandle(handle_);
    handle_ = nullptr;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

}  // namespace panofetch::win32
