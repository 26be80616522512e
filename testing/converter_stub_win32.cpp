#include <windows.h>

#include <sstream>
#include <string>

#include "platform/win32_text.h"
#include "testing/converter_stub.h"
#include "testing/files.h"

namespace panofetch::testing {
namespace {

namespace fs = std::filesystem;

// The batch script runs the recording program, which notes the command line of
// the cmd.exe that runs the script: the script's arguments as cmd.exe was
// given them. The script does not expand them itself: Wine's cmd.exe expands
// % again inside substituted batch arguments, which Windows does not, and
// crashes on some such arguments (a scene folder named "%20261214", for one).
// How the real cmd.exe hands arguments to a script is tested in tests/win32
// and with the real script in tests/tools.
constexpr char kRecordingConverter[] = "@\"%PANOFETCH_CONVERTER_RECORDER%\"\r\n";

std::string Folder(UINT (*get)(LPWSTR, UINT)) {
  std::wstring folder(MAX_PATH, L'\0');
  folder.resize(get(folder.data(), MAX_PATH));
  return win32::Utf8FromWide(folder);
}

UINT SystemFolder(LPWSTR buffer, UINT size) { return ::GetSystemDirectoryW(buffer, size); }
UINT WindowsFolder(LPWSTR buffer, UINT size) { return ::GetWindowsDirectoryW(buffer, size); }

}  // namespace

void InstallRecordingTools(const fs::path& work, const fs::path& bin) {
  WriteFile(work / "module" / "cube2sphere.bat", kRecordingConverter);
  fs::create_directories(bin);
  fs::copy_file(PANOFETCH_START_RECORDER, bin / "start.exe");
}

std::map<std::string, std::optional<std::string>> RecordingToolsEnvironment(
    const fs::path& bin, const fs::path& openedLog) {
  return {{"PATH", Utf8Text(bin) + ";" + Folder(SystemFolder) + ";" + Folder(WindowsFolder)},
          {"OPENED_LOG", Utf8Text(openedLog)},
          {"PANOFETCH_CONVERTER_RECORDER", Utf8Text(fs::absolute(PANOFETCH_CONVERTER_RECORDER))}};
}

// Each call as "cmdline=" and cmd.exe's command line, then "arg=" and each
// argument, a line each, then "--".
std::vector<ConverterCall> ConverterCalls(const fs::path& work) {
  std::vector<ConverterCall> calls(1);
  std::istringstream lines(ReadFile(work / "calls.txt"));
  for (std::string line; std::getline(lines, line);) {
    if (line == "--") {
      calls.emplace_back();
    } else if (line.rfind("cmdline=", 0) == 0) {
      calls.back().commandLine = line.substr(8);
    } else if (line.rfind("arg=", 0) == 0) {
      calls.back().args.push_back(line.substr(4));
    }
  }
  calls.pop_back();
  return calls;
}

void EndLingeringOpener(const fs::path& pidFile) {
  const DWORD pid = static_cast<DWORD>(std::stoul("0" + AwaitFile(pidFile)));
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return;
  ::TerminateProcess(process, 1);
  ::WaitForSingleObject(process, 10000);
  ::CloseHandle(process);
}

}  // namespace panofetch::testing
