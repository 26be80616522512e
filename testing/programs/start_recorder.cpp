// The folder opener stand-in on Windows, built as start.exe: appends its
// arguments, each in brackets on a line of its own, to the file named by
// OPENED_LOG, as UTF-8; when PANOFETCH_OPENER_LINGERS names a file, writes its
// process id there (whole, by a rename) and stays for a minute, as a program
// that opens a window does.
#include <windows.h>

#include <string>

#include "platform/win32_text.h"

namespace {

using panofetch::win32::Utf8FromWide;

bool Variable(const wchar_t* name, std::wstring& value) {
  value.assign(32768, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), 32768);
  if (length == 0) return false;
  value.resize(length);
  return true;
}

bool Write(const std::wstring& file, const std::string& bytes, DWORD access, DWORD disposition) {
  HANDLE handle = ::CreateFileW(file.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote =
      ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(handle);
  return wrote && written == bytes.size();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring log;
  if (Variable(L"OPENED_LOG", log)) {
    std::string record;
    for (int i = 1; i < argc; ++i) record += "[" + Utf8FromWide(argv[i]) + "]\n";
    if (!Write(log, record, FILE_APPEND_DATA, OPEN_ALWAYS)) return 100;
  }
  std::wstring pidFile;
  if (Variable(L"PANOFETCH_OPENER_LINGERS", pidFile)) {
    const std::wstring partial = pidFile + L".partial";
    if (!Write(partial, std::to_string(::GetCurrentProcessId()), GENERIC_WRITE, CREATE_ALWAYS) ||
        !::MoveFileExW(partial.c_str(), pidFile.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return 101;
    }
    ::Sleep(60000);
  }
  return 0;
}
