// The folder opener stand-in on Windows, built as start.exe: appends its
// arguments, each in brackets on a line of its own, to the file named by
// OPENED_LOG, as UTF-8; when PANOFETCH_OPENER_LINGERS names a file, writes its
// process id there (whole, by a rename) and stays for a minute, as a program
// that opens a window does.
#include <windows.h>

#include <string>

#include "platform/win32_text.h"
#include "testing/programs/record_file.h"

namespace {

using panofetch::win32::Utf8FromWide;

bool Variable(const wchar_t* name, std::wstring& value) {
  value.assign(32768, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), 32768);
  if (length == 0) return false;
  value.resize(length);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring log;
  if (Variable(L"OPENED_LOG", log)) {
    std::string record;
    for (int i = 1; i < argc; ++i) record += "[" + Utf8FromWide(argv[i]) + "]\n";
    if (!panofetch::testing::WriteRecord(log.c_str(), record, true)) return 100;
  }
  std::wstring pidFile;
  if (Variable(L"PANOFETCH_OPENER_LINGERS", pidFile)) {
    const std::wstring partial = pidFile + L".partial";
    if (!panofetch::testing::WriteRecord(partial.c_str(), std::to_string(::GetCurrentProcessId()),
                                         false) ||
        !::MoveFileExW(partial.c_str(), pidFile.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      return 101;
    }
    ::Sleep(60000);
  }
  return 0;
}
