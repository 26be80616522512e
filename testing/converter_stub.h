// Stand-ins for the converter script and the desktop's folder opener, for
// tests that run the real program, and the reading of their records. On
// POSIX they are sh scripts (module/cube2sphere.sh, xdg-open); on Windows a
// batch script (module\cube2sphere.bat) that runs a recording program, and a
// recording start.exe.
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace panofetch::testing {

// The converter stand-in: it appends each call to calls.txt in the current
// folder, fails with exit code 1 when its first argument (on Windows: the
// command line of cmd.exe) holds the text of the file "fail-on" there, and
// otherwise names the sphere image, as the real converter does. The folder opener appends its
// arguments, each in brackets on a line of its own, to the file $OPENED_LOG;
// when $PANOFETCH_OPENER_LINGERS names a file, it writes its process id there
// and stays for a minute, as a program that opens a window does.
//
// Puts the converter into `work`/module and the opener into `bin`.
void InstallRecordingTools(const std::filesystem::path& work, const std::filesystem::path& bin);

// The environment changes a run of the program needs for the stand-ins: PATH
// with `bin` first and then only the system's own programs, and OPENED_LOG.
std::map<std::string, std::optional<std::string>> RecordingToolsEnvironment(
    const std::filesystem::path& bin, const std::filesystem::path& openedLog);

struct ConverterCall {
  std::vector<std::string> args;  // POSIX: as the script got them
  // Windows: the command line of the cmd.exe that ran the script, where the
  // script's arguments are checked (testing/cmd_model.h). Empty elsewhere.
  std::string commandLine;
};

// The calls that the converter stand-in recorded in `work`, in order.
std::vector<ConverterCall> ConverterCalls(const std::filesystem::path& work);

// Waits for a lingering opener to write its process id into `pidFile`, then
// ends that process.
void EndLingeringOpener(const std::filesystem::path& pidFile);

// Today's local date as the program stamps it, "YYYYMMDD".
inline std::string TodayStamp() {
  std::time_t now = std::time(nullptr);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d", std::localtime(&now));
  return stamp;
}

}  // namespace panofetch::testing
