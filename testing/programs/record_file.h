// Writing a record to a file, for the helper programs that write down how
// they were called.
#pragma once

#include <windows.h>

#include <string>

namespace panofetch::testing {

// Writes `bytes` to `file`, after what it holds when `append`, else in place
// of it; the file is made when missing. False when that failed.
inline bool WriteRecord(const wchar_t* file, const std::string& bytes, bool append) {
  HANDLE handle =
      ::CreateFileW(file, append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote =
      ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(handle);
  return wrote && written == bytes.size();
}

}  // namespace panofetch::testing
