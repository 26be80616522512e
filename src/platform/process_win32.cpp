// Processes on Windows. Command lines go to CreateProcessW
// as UTF-16, together with the full path found along PATH, so that Windows
// does no search of its own (its own search would look in the program's and
// the current directory first).
#include "platform/process.h"

#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_line.h"
#include "platform/program_search.h"
#include "platform/win32_handle.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace {

using win32::ScopedHandle;
using win32::SystemErrorText;

Error StartFailure(const std::string& program, const std::string& reason) {
  return Error::Fail("cannot start " + Quoted(program) + ": " + reason);
}

std::string Environment(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) {
      value.resize(length);
      return win32::Utf8FromWide(value);
    }
    value.resize(length);
  }
}

std::string CurrentDirectory() {
  std::wstring dir(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
    if (length == 0) return {};
    if (length < dir.size()) {
      dir.resize(length);
      return win32::Utf8FromWide(dir);
    }
    dir.resize(length);
  }
}

bool IsProgram(const std::string& file) {
  std::wstring wide;
  if (!win32::StrictWideFromUtf8(file, wide)) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::wstring wideA, wideB;
  if (!win32::StrictWideFromUtf8(a, wideA) || !win32::StrictWideFromUtf8(b, wideB)) return false;
  std::error_code ignored;
  return std::filesystem::equivalent(wideA, wideB, ignored);
}

Result<std::string> Find(const std::string& name) {
  std::string pathExt = Environment(L"PATHEXT");
  if (pathExt.empty()) pathExt = ".COM;.EXE;.BAT;.CMD";
  ProgramSearch search{
      Environment(L"PATH"), pathExt, CurrentDirectory(), true, IsProgram, SameFile};
  Result<std::string> found = FindProgram(name, search);
  // CreateProcessW would quietly run a batch file through cmd.exe, handing it
  // the line meant for the program asked for: quoted for the C runtime, or
  // for the cmd.exe that the caller meant to run, and either way open to
  // cmd.exe acting on & | < > ^ and expanding % in it. A batch file runs only
  // where the caller names cmd.exe itself and gives it a line of cmd.exe's
  // rules.
  if (found.error.ok() && IsBatchFile(found.value)) {
    return {{},
            Error::Fail("refusing to run " + Quoted(name) + ": " + Quoted(found.value) +
                        " is a batch file, which would run through cmd.exe")};
  }
  return found;
}

// The null device, inheritable, for a child's standard streams.
HANDLE OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return ::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                       OPEN_EXISTING, 0, nullptr);
}

// Creates the process of `path` with `args` and the given standard streams,
// which are the only handles it inherits. The caller owns the handles in
// `info` afterwards.
Error Launch(const std::string& path, const Command& command, HANDLE in, HANDLE out, DWORD flags,
             PROCESS_INFORMATION& info) {
  Result<std::string> line = WindowsCommandLine(path, command.args, command.windowsArgs);
  if (line.error.failed()) return StartFailure(path, line.error.message());
  std::wstring widePath, wideLine;
  if (!win32::StrictWideFromUtf8(path, widePath) ||
      !win32::StrictWideFromUtf8(line.value, wideLine)) {
    return StartFailure(path, "the command line is not valid UTF-8");
  }
  const win32::InheritedHandles inherited(in == out ? std::vector<HANDLE>{in}
                                                    : std::vector<HANDLE>{in, out});
  if (!inherited.ok()) return StartFailure(path, SystemErrorText(::GetLastError()));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = out;
  startup.lpAttributeList = inherited.get();
  if (!::CreateProcessW(widePath.c_str(), wideLine.data(), nullptr, nullptr, TRUE,
                        flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &info)) {
    const DWORD code = ::GetLastError();
    return StartFailure(path, SystemErrorText(code, Quoted(path)));
  }
  return {};
}

class WindowsProcessRunner : public ProcessRunner {
 public:
  Result<ProcessRun> Run(const Command& command) override {
    Result<std::string> found = Find(command.program);
    if (found.error.failed()) return {{}, found.error};
    const std::string& path = found.value;

    // One pipe for both output streams; only its write end is inherited.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readHandle = nullptr, writeHandle = nullptr;
    if (!::CreatePipe(&readHandle, &writeHandle, &inheritable, 0)) {
      return {{}, StartFailure(path, SystemErrorText(::GetLastError()))};
    }
    ScopedHandle readEnd(readHandle), writeEnd(writeHandle);
    ScopedHandle nul(OpenNul(GENERIC_READ));
    if (!nul.valid() || !::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
      return {{}, StartFailure(path, SystemErrorText(::GetLastError()))};
    }
    PROCESS_INFORMATION info{};
    Error launched = Launch(path, command, nul.get(), writeEnd.get(), 0, info);
    writeEnd.Reset();  // so that the read below ends when the child's copies close
    nul.Reset();
    if (launched.failed()) return {{}, launched};
    ScopedHandle process(info.hProcess), thread(info.hThread);

    // Read while the program runs, so that it never blocks on a full pipe.
    ProcessRun run;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr)) {
      run.output.append(buffer, got);
    }
    const DWORD readError = ::GetLastError();
    readEnd.Reset();
    ::WaitForSingleObject(process.get(), INFINITE);
    if (readError != ERROR_BROKEN_PIPE) {
      return {
          {},
          Error::Fail("reading the output of " + Quoted(path) + ": " + SystemErrorText(readError))};
    }
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process.get(), &exitCode)) {
      return {{},
              Error::Fail("reading the exit code of " + Quoted(path) + ": " +
                          SystemErrorText(::GetLastError()))};
    }
    run.exitCode = exitCode;
    return {run, {}};
  }

  Error Start(const Command& command) override {
    Result<std::string> found = Find(command.program);
    if (found.error.failed()) return found.error;
    ScopedHandle nulIn(OpenNul(GENERIC_READ)), nulOut(OpenNul(GENERIC_WRITE));
    if (!nulIn.valid() || !nulOut.valid()) {
      return StartFailure(found.value, SystemErrorText(::GetLastError()));
    }
    PROCESS_INFORMATION info{};
    Error launched = Launch(found.value, command, nulIn.get(), nulOut.get(),
                            DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, info);
    if (launched.failed()) return launched;
    // Not waited for: the handles go, the program stays.
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
  }
};

}  // namespace

std::unique_ptr<ProcessRunner> NewSystemProcessRunner() {
  return std::make_unique<WindowsProcessRunner>();
}

}  // namespace panofetch
