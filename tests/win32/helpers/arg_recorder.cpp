// Records how it was started, for the process tests: its command line as the
// system gave it, the arguments as the C runtime splits them, and the
// variables a1..a7 that the test batch script sets from %~1..%~6 and %7. The
// record goes, as UTF-8 lines, to the file named by PANOFETCH_RECORD; it is
// written beside it first and renamed into place, so that it appears whole.
#include <windows.h>

#include <string>

#include "platform/win32_text.h"

namespace {

using panofetch::win32::Utf8FromWide;

bool Variable(const wchar_t* name, std::wstring& value) {
  value.assign(32768, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), 32768);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  value.resize(length);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring target;
  if (!Variable(L"PANOFETCH_RECORD", target) || target.empty()) return 100;
  std::string record = "cmdline=" + Utf8FromWide(GetCommandLineW()) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg=" + Utf8FromWide(argv[i]) + "\n";
  for (int i = 1; i <= 7; ++i) {
    const std::wstring name = L"a" + std::to_wstring(i);
    std::wstring value;
    if (Variable(name.c_str(), value))
      record += Utf8FromWide(name) + "=" + Utf8FromWide(value) + "\n";
  }
  const std::wstring partial = target + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 101;
  DWORD written = 0;
  const BOOL wrote =
      WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
  if (!wrote || written != record.size()) return 102;
  return MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 103;
}
