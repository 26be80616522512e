// The converter stand-in on Windows, run by the batch script that stands in
// for module\cube2sphere.bat: appends the command line of the cmd.exe that
// runs the script, which holds the script's arguments, and its own arguments
// to calls.txt in the current folder, as UTF-8 lines "cmdline=...",
// "arg=..." and "--"; fails with exit code 1 when that command line holds the
// text of the file "fail-on" there; and otherwise names the sphere image.
#include <windows.h>

// After windows.h, which they need.
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <string>

#include "platform/win32_text.h"
#include "testing/programs/record_file.h"

namespace {

using panofetch::win32::Utf8FromWide;

DWORD ParentProcessId() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == ::GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  }
  ::CloseHandle(snapshot);
  return parent;
}

// The command line that process `pid` was started with, read from its
// process parameters.
std::wstring CommandLineOf(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) return L"(cannot open the parent process)";
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  std::wstring line;
  if (NT_SUCCESS(::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic,
                                             nullptr)) &&
      ::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
      ::ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters,
                          nullptr)) {
    line.resize(parameters.CommandLine.Length / sizeof(wchar_t));
    if (!::ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                             parameters.CommandLine.Length, nullptr)) {
      line = L"(cannot read the parent's command line)";
    }
  }
  ::CloseHandle(process);
  return line;
}

std::string ReadAll(const wchar_t* file) {
  HANDLE handle = ::CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  ::CloseHandle(handle);
  return bytes;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::string line = Utf8FromWide(CommandLineOf(ParentProcessId()));
  std::string record = "cmdline=" + line + "\n";
  for (int i = 1; i < argc; ++i) record += "arg=" + Utf8FromWide(argv[i]) + "\n";
  if (!panofetch::testing::WriteRecord(L"calls.txt", record + "--\n", true)) return 100;

  const std::string failOn = ReadAll(L"fail-on");
  if (!failOn.empty() && line.find(failOn) != std::string::npos) {
    std::fputs("cannot convert\n", stderr);
    return 1;
  }
  std::puts("wrote l1_sphere.jpg");
  return 0;
}
