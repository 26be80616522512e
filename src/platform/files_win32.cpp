#include <windows.h>

#include <atomic>
#include <string>
#include <utility>

#include "platform/files.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace {

using win32::ScopedHandle;

Error SystemError(std::string_view op, const std::string& path, DWORD code) {
  return Error::Fail(std::string(op) + " " + path + ": " + win32::SystemErrorText(code));
}

std::wstring TemporaryName(const std::wstring& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = path.find_last_of(L"/\\");
  const std::size_t base = slash == std::wstring::npos ? 0 : slash + 1;
  return path.substr(0, base) + L"." + path.substr(base) + L".tmp" +
         std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
         std::to_wstring(attempt);
}

Error WriteAll(HANDLE file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return SystemError("write", path, GetLastError());
    }
    bytes.remove_prefix(written);
  }
  return {};
}

class Win32InputFile final : public InputFile {
 public:
  Win32InputFile(HANDLE file, std::string path) : file_(file), path_(std::move(path)) {}

  Result<std::size_t> Read(void* buffer, std::size_t size) override {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!ReadFile(file_.get(), buffer, chunk, &read, nullptr)) {
      return {0, SystemError("read", path_, GetLastError())};
    }
    return {read, {}};
  }

 private:
  ScopedHandle file_;
  std::string path_;
};

}  // namespace

Result<bool> PathExists(const std::string& path) {
  std::wstring wide;
  if (!win32::StrictWideFromUtf8(path, wide))
    return {false, SystemError("stat", path, GetLastError())};
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info)) return {true, {}};
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH) {
    return {false, {}};
  }
  return {false, SystemError("stat", path, code)};
}

Error MakeDir(const std::string& path) {
  std::wstring wide;
  if (!win32::StrictWideFromUtf8(path, wide)) return SystemError("mkdir", path, GetLastError());
  if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
  return SystemError("mkdir", path, GetLastError());
}

Error WriteFileReplacing(const std::string& path, std::string_view bytes) {
  std::wstring wide;
  if (!win32::StrictWideFromUtf8(path, wide)) return SystemError("open", path, GetLastError());
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; handle == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = TemporaryName(wide, attempt);
    handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_EXISTS || attempt == 100) return SystemError("open", path, code);
    }
  }
  ScopedHandle file(handle);
  Error error = WriteAll(file.get(), bytes, path);
  if (!file.Close() && error.ok()) error = SystemError("close", path, GetLastError());
  if (error.ok() && !MoveFileExW(temporary.c_str(), wide.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = SystemError("rename", path, GetLastError());
  }
  if (error.failed()) DeleteFileW(temporary.c_str());
  return error;
}

Result<std::unique_ptr<InputFile>> OpenForReading(const std::string& path) {
  std::wstring wide;
  if (!win32::StrictWideFromUtf8(path, wide))
    return {nullptr, SystemError("open", path, GetLastError())};
  HANDLE file = CreateFileW(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {nullptr, SystemError("open", path, GetLastError())};
  return {std::make_unique<Win32InputFile>(file, path), {}};
}

}  // namespace panofetch
