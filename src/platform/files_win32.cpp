#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// With `remove`, the system deletes the file when its last handle closes,
// also when the process dies with it open.
bool SetRemoval(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

// Gives the open file `file` the name `target`, replacing what stood there.
// Through the handle, so that the file keeps being ours all along.
bool RenameTo(HANDLE file, const std::wstring& target) {
  // Rename information takes a full path in the system's own form.
  const DWORD size = GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
  if (size == 0) return false;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(target.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return false;
  full.resize(length);
  full = full.starts_with(L"\\\\") ? L"\\??\\UNC" + full.substr(1) : L"\\??\\" + full;

  const std::size_t bytes = full.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, full.data(), bytes);
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size()));
}

// Whether `code` may come from another program that holds the file open for
// a moment without letting it be replaced: a scanner, an indexer, a viewer.
bool HeldByAnother(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A temporary file beside the target, marked for deletion from the start, so
// that the system removes it however the process ends; the mark is lifted
// only for the moment of the rename.
class Win32Replacement final : public FileReplacement {
 public:
  Win32Replacement(HANDLE file, std::wstring temporary, std::wstring target, std::string path)
      : file_(file),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        path_(std::move(path)) {
    marked_ = SetRemoval(file_.get(), true);
  }
  // Not put in place: gone with its handle, or by name where the file system
  // took no mark.
  ~Win32Replacement() override {
    if (file_.valid() && file_.Close() && !marked_) DeleteFileW(temporary_.c_str());
  }
  Win32Replacement(const Win32Replacement&) = delete;
  Win32Replacement& operator=(const Win32Replacement&) = delete;

  Error Write(std::string_view bytes) override { return WriteAll(file_.get(), bytes, path_); }

  // A target that another program holds open is tried again for about two
  // seconds before the failure counts.
  Error Commit() override {
    const ULONGLONG deadline = GetTickCount64() + 2000;
    for (;;) {
      if (marked_) SetRemoval(file_.get(), false);
      if (RenameTo(file_.get(), target_)) break;
      const DWORD code = GetLastError();
      if (marked_) SetRemoval(file_.get(), true);
      if (!HeldByAnother(code) || IsFolder(target_) || GetTickCount64() >= deadline) {
        return SystemError("rename", path_, code);
      }
      Sleep(50);
    }
    if (!file_.Close()) return SystemError("close", path_, GetLastError());
    return {};
  }

 private:
  ScopedHandle file_;
  std::wstring temporary_;
  std::wstring target_;
  std::string path_;
  bool marked_ = false;
};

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

Result<std::unique_ptr<FileReplacement>> BeginReplacing(const std::string& path) {
  std::wstring wide;
  if (!win32::StrictWideFromUtf8(path, wide)) {
    return {nullptr, SystemError("open", path, GetLastError())};
  }
  for (unsigned attempt = 0;; ++attempt) {
    std::wstring temporary = TemporaryName(wide, attempt);
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      return {
          std::make_unique<Win32Replacement>(handle, std::move(temporary), std::move(wide), path),
          {}};
    }
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS || attempt == 100)
      return {nullptr, SystemError("open", path, code)};
  }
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
